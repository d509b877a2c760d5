// Numeric evaluation of expressions: the three double evaluators, exact
// summation, Taylor jets, and derivatives at a point (directional, mixed and
// by Ridders' extrapolation).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/diff_at.h"
#include "sym/eval.h"
#include "sym/jets.h"
#include "sym_test_util.h"

using namespace symtest;
using ko::ErrKind;
using ko::PyErr;
using ko::sym::ConstEvalFailure;
using ko::sym::EvalIssue;
using ko::sym::Jet;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Three evaluators at one binding of x (and optionally y, z).
struct Binding {
  double x = 0, y = 0, z = 0;
  std::optional<double> operator()(std::string_view n) const {
    if (n == "x") return x;
    if (n == "y") return y;
    if (n == "z") return z;
    return std::nullopt;
  }
};

// "v:<value>" or "!<issue>" for each evaluator, so one table row shows all
// three answers side by side.
std::string plain(const X& e, Binding b) {
  auto r = ko::sym::sym_eval_f64(e.e, b);
  return r.ok() ? "v" : "!" + std::to_string(int(r.issue()));
}
std::string args(const X& e, Binding b) {
  auto r = ko::sym::sym_eval_args_f64(e.e, b, false);
  return r.ok() ? "v" : "!" + std::to_string(int(r.issue()));
}
std::string cnst(const X& e) {
  auto r = ko::sym::sym_to_f64(e.e, ko::sym::no_symbol_lookup);
  return r.ok() ? "v" : r.issue() == ConstEvalFailure::NotReal ? "!NotReal" : "!NoValue";
}
double plain_value(const X& e, Binding b = {}) {
  auto r = ko::sym::sym_eval_f64(e.e, b);
  EXPECT_TRUE(r.ok()) << e.str();
  return r.ok() ? r.value() : std::nan("");
}
double args_value(const X& e, Binding b = {}) {
  auto r = ko::sym::sym_eval_args_f64(e.e, b, false);
  EXPECT_TRUE(r.ok()) << e.str();
  return r.ok() ? r.value() : std::nan("");
}

X big_int(const char* digits) { return X(ko::sym::sym_integer(mpz_class(digits))); }

}  // namespace

// ---- The three evaluators ----------------------------------------------------

TEST(SymEval, IssuesOfTheThreeEvaluators) {
  X x = sym("x");
  struct Row {
    X e;
    double at;
    const char* plain;
    const char* args;
  };
  // Issue codes: 0 Pole, 1 Infinite, 2 Undefined, 3 NotReal.
  std::vector<Row> rows = {
      {log(x), 0, "v", "!2"},          {log(x), -1, "!3", "!2"},         {sqrt(x), -4, "!3", "!2"},
      {pw(x, -1), 0, "!0", "!0"},      {fn(FuncKind::Csc, x), 0, "!0", "!0"},
      {fn(FuncKind::Cot, x), 0, "!0", "!0"},
      {exp(x), 1000, "v", "!1"},       {fn(FuncKind::Sinh, x), 1000, "v", "!1"},
      {fn(FuncKind::Asin, x), 2, "!3", "!2"},
      {sin(x), kInf, "v", "!2"},       {fn(FuncKind::Sec, x), kInf, "v", "!2"},
      {pw(x, frac(3, 2)), -1, "!3", "!2"},
      {pw(x, frac(-3, 2)), 0, "!0", "!0"},
      {pw(x, 3), 1e200, "v", "!1"},    {pw(x, sym("w")), 0, "!2", "!2"},  // w has no value
      {zoo() + x, 1, "!2", "!2"},      {sym("w"), 1, "!2", "!2"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(plain(rows[i].e, {rows[i].at}), rows[i].plain) << "row " << i << " " << rows[i].e.str();
    EXPECT_EQ(args(rows[i].e, {rows[i].at}), rows[i].args) << "row " << i << " " << rows[i].e.str();
  }
  EXPECT_EQ(plain_value(log(x), {0}), -kInf);
  EXPECT_EQ(plain_value(exp(x), {1000}), kInf);
  EXPECT_TRUE(std::isnan(plain_value(sin(x), {kInf})));
  EXPECT_EQ(plain_value(pw(x, 3), {-2}), -8.0);
  // A NaN exponent is not an issue: pow gives NaN.
  EXPECT_TRUE(std::isnan(plain_value(pw(X(2), x), {std::nan("")})));
  // The double nearest pi has a sine that is not 0, so csc is merely huge.
  EXPECT_DOUBLE_EQ(plain_value(fn(FuncKind::Csc, x), {M_PI}), 8165619676597685.0);
  EXPECT_DOUBLE_EQ(plain_value(tan(x), {M_PI / 2}), 1.633123935319537e+16);
}

// Each double evaluation counts its work by the kinds of its nodes (a leaf
// one unit, a root or a C-library function three, an integer power six; a
// step for every five units, and at least one), the same whether or not it
// fails part way; past the work limit it has no value, and the limit's
// guard learns that it ran out.
TEST(SymEval, EachEvaluationCountsItsNodesAndStopsPastTheLimit) {
  X x = sym("x");
  X roots = x;
  X chain = x;
  for (int i = 0; i < 8; ++i) {
    roots = sqrt(roots);
    chain = i % 2 == 0 ? log(chain) : fn(FuncKind::Cosh, chain);
  }
  struct Case {
    X e;
    double x;
    uint64_t units, steps;
  } cases[] = {
      {x, 2, 1, 1},
      {roots, 2, 8 * 3 + 1, 5},
      {roots, -2, 8 * 3 + 1, 5},  // not real at the first root
      {chain, 0.5, 8 * 3 + 1, 5},
      {pw(x, 3) + 2 * x, 2, 2 + 6 + 1 + 2 + 1 + 1, 2},
      // A fraction's division counts one unit more.
      {pw(x, 3) + frac(2, 5) * x, 2, 2 + 6 + 1 + 2 + 1 + 1 + 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e.str() + " at " + std::to_string(c.x));
    const uint64_t before = ko::work_budget().counter;
    (void)ko::sym::sym_eval_f64(c.e.e, Binding{c.x});
    EXPECT_EQ(ko::work_budget().counter - before, c.steps);
    EXPECT_EQ(ko::sym::sym_f64_eval_units(c.e.e), c.units);
  }
  ko::WorkLimitGuard guard(3);
  auto r = ko::sym::sym_eval_args_f64(chain.e, Binding{0.5}, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.issue(), EvalIssue::Undefined);
  EXPECT_TRUE(ko::work_exhausted());
  EXPECT_TRUE(guard.exhausted());
}

TEST(SymEval, ConstantValues) {
  struct Row {
    X e;
    const char* result;
  };
  std::vector<Row> rows = {
      {pi() * 2, "v"},
      {pw(X(-8), frac(1, 3)), "!NotReal"},  // not folded by the power builder
      {fn(FuncKind::Asin, X(2)), "!NotReal"},
      {log(X(-1)), "!NotReal"},
      {exp(X(1000)), "!NoValue"},
      {sym("x"), "!NoValue"},
      {pw(pi(), frac(2001, 2)), "!NoValue"},     // infinite, not exempt
      {pw(pi(), 1000), "v"},                     // +inf: integer powers keep it
      {pw(pi(), 1000) + 1, "!NoValue"},          // the sum is checked
      {pw(pi(), big_int("1000000000000")), "!NoValue"},  // exponent beyond 32 bits
      {fn(FuncKind::Cot, X(1)) + tan(X(1)), "v"},
      {zoo(), "!NoValue"},
      {nan(), "!NoValue"},
      {X(ko::sym::sym_rational(mpq_class(mpz_class(1) << 1100))), "!NoValue"},
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(cnst(rows[i].e), rows[i].result) << "row " << i << " " << rows[i].e.str();
  auto inf = ko::sym::sym_to_f64(pw(pi(), 1000).e, ko::sym::no_symbol_lookup);
  ASSERT_TRUE(inf.ok());
  EXPECT_EQ(inf.value(), kInf);
  auto v = ko::sym::sym_to_f64((pi() / 4 + sqrt(X(2))).e, ko::sym::no_symbol_lookup);
  ASSERT_TRUE(v.ok());
  EXPECT_DOUBLE_EQ(v.value(), M_PI / 4 + std::sqrt(2.0));
}

TEST(SymEval, RationalsRoundToNearest) {
  // 1/3 and 2**-1074 * 3/4 (rounds to the smallest subnormal).
  EXPECT_EQ(plain_value(frac(1, 3)), 1.0 / 3.0);
  mpq_class tiny(mpz_class(3), mpz_class(1) << 1076);
  EXPECT_EQ(plain_value(X(ko::sym::sym_rational(tiny))), std::ldexp(1.0, -1074));
  mpq_class huge(mpz_class(1) << 1100, mpz_class(3));
  EXPECT_EQ(plain_value(X(ko::sym::sym_rational(-huge))), -kInf);
}

// Exponents beyond 32 bits keep their parity: a clamped exponent would turn
// (-1)**(10**12) into -1 and (-2)**(10**12) into -inf.
TEST(SymEval, HugeIntegerExponentsKeepTheirParity) {
  X x = sym("x");
  X even = pw(x, big_int("1000000000000"));
  X odd = pw(x, big_int("1000000000001"));
  X neg_even = pw(x, big_int("-1000000000000"));
  X neg_odd = pw(x, big_int("-1000000000001"));
  X huge_odd = pw(x, big_int("100000000000000000000000000001"));
  for (bool use_args : {false, true}) {
    auto val = [&](const X& e, double at) { return use_args ? args_value(e, {at}) : plain_value(e, {at}); };
    EXPECT_EQ(val(even, -1), 1.0);
    EXPECT_EQ(val(odd, -1), -1.0);
    EXPECT_EQ(val(neg_even, -1), 1.0);
    EXPECT_EQ(val(neg_odd, -1), -1.0);
    EXPECT_EQ(val(huge_odd, -1), -1.0);
    EXPECT_EQ(val(even, 1), 1.0);
    EXPECT_EQ(val(odd, -0.5), 0.0);
    EXPECT_TRUE(std::signbit(val(odd, -0.5)));
    EXPECT_FALSE(std::signbit(val(even, -0.5)));
  }
  EXPECT_EQ(plain_value(even, {-2}), kInf);
  EXPECT_EQ(plain_value(odd, {-2}), -kInf);
  EXPECT_EQ(plain_value(even, {2}), kInf);
  EXPECT_EQ(args(even, {2}), "!1");
  EXPECT_EQ(args(odd, {-2}), "!1");
  // Not clamped to 2**31 - 1: (1 + 2**-52)**(10**12) is about 1.000222.
  EXPECT_NEAR(plain_value(even, {1.0 + std::ldexp(1.0, -52)}), std::exp(1e12 * std::ldexp(1.0, -52)), 1e-9);
  EXPECT_EQ(plain(neg_even, {0}), "!0");
}

TEST(SymEval, PreciseSumsRoundOnce) {
  X e = sym("x") + sym("y") + sym("z");
  Binding b{1e16, 1, -1e16};
  auto sloppy = ko::sym::sym_eval_args_f64(e.e, b, false);
  auto exact = ko::sym::sym_eval_args_f64(e.e, b, true);
  ASSERT_TRUE(sloppy.ok() && exact.ok());
  EXPECT_EQ(sloppy.value(), 0.0);
  EXPECT_EQ(exact.value(), 1.0);
  // Overflowing partials and inf - inf are failures of the exact sum.
  EXPECT_EQ(ko::sym::sym_eval_args_f64(e.e, Binding{1e308, 1e308, 0}, true).issue(), EvalIssue::Infinite);
  EXPECT_EQ(ko::sym::sym_eval_args_f64(e.e, Binding{kInf, -kInf, 0}, true).issue(), EvalIssue::Infinite);
}

TEST(SymEval, FsumMatchesPython) {
  struct Row {
    std::vector<double> xs;
    double sum;
  };
  // Sums from Python's math.fsum.
  std::vector<Row> rows = {
      {{}, 0.0},
      {std::vector<double>(10, 0.1), 1.0},
      {{1e16, 1.0, 1e-16}, 1.0000000000000002e+16},  // the half-way correction
      {{1.0, 1e100, 1.0, -1e100}, 2.0},
      {{kInf, 1.0}, kInf},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    auto s = ko::sym::fsum_f64(rows[i].xs.data(), rows[i].xs.size());
    ASSERT_TRUE(s.has_value()) << i;
    EXPECT_EQ(*s, rows[i].sum) << i;
  }
  double with_nan[] = {1.0, std::nan("")};
  EXPECT_TRUE(std::isnan(*ko::sym::fsum_f64(with_nan, 2)));
  double overflow[] = {1e308, 1e308, -1e308};
  EXPECT_FALSE(ko::sym::fsum_f64(overflow, 3).has_value());
}

TEST(SymEval, ErrorsFromIssues) {
  using ko::sym::err_from_eval_outcome;
  EXPECT_EQ(err_from_eval_outcome(EvalIssue::Pole), PyErr::zero_division());
  EXPECT_EQ(err_from_eval_outcome(EvalIssue::NotReal), PyErr::value("the expression is not real there"));
  EXPECT_EQ(err_from_eval_outcome(EvalIssue::Infinite),
            PyErr::value("the expression is not defined there (OverflowError)"));
  EXPECT_EQ(err_from_eval_outcome(EvalIssue::Undefined), PyErr::value("the expression is not defined there (ValueError)"));
  EXPECT_EQ(err_from_eval_outcome(EvalIssue::TooLarge).kind, ErrKind::Value);
  auto f = ko::sym::float_consume(ko::PyObj::integer(3));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, 3.0);
  EXPECT_EQ(ko::sym::float_consume(ko::py_str_new("3")).err(), PyErr::type("a number is required"));
}

// ---- Taylor jets ---------------------------------------------------------------

namespace {

struct Seed {
  double x, dx, y = 0, dy = 0;
  std::optional<std::pair<double, double>> operator()(std::string_view n) const {
    if (n == "x") return std::make_pair(x, dx);
    if (n == "y") return std::make_pair(y, dy);
    return std::nullopt;
  }
};

Jet jet(const X& e, Seed s, uint64_t order) {
  auto r = ko::sym::sym_taylor_jet_f64(e.e, s, order);
  EXPECT_TRUE(r.ok()) << e.str() << " issue " << int(r.ok() ? -1 : int(r.issue()));
  return r.ok() ? r.value() : Jet{};
}

int jet_issue(const X& e, Seed s, uint64_t order = 2) {
  auto r = ko::sym::sym_taylor_jet_f64(e.e, s, order);
  return r.ok() ? -1 : int(r.issue());
}

void expect_jet(const Jet& got, const std::vector<double>& want, double tol = 1e-15) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol * std::fmax(1.0, std::fabs(want[i]))) << "c" << i;
}

}  // namespace

TEST(SymJet, Coefficients) {
  X x = sym("x"), y = sym("y");
  EXPECT_EQ(jet(sin(x), {1, 1}, 0), Jet{std::sin(1.0)});
  EXPECT_EQ(jet(pw(x, 2), {3, 1}, 3), (Jet{9, 6, 1, 0}));
  expect_jet(jet(exp(x), {0, 1}, 4), {1, 1, 0.5, 1.0 / 6, 1.0 / 24});
  expect_jet(jet(log(x), {1, 1}, 3), {0, 1, -0.5, 1.0 / 3});
  expect_jet(jet(tan(x), {0, 1}, 3), {0, 1, 0, 1.0 / 3});
  // atan at 0.5: the derivatives 1/(1+x^2), -2x/(1+x^2)^2, (6x^2-2)/(1+x^2)^3 over k!.
  expect_jet(jet(fn(FuncKind::Atan, x), {0.5, 1}, 3), {0.4636476090008061, 0.8, -0.32, -0.042666666666666665});
  Jet xx = jet(pw(x, x), {2, 1}, 1);
  expect_jet(xx, {4, 4 * (std::log(2.0) + 1)});
  // A slope of 0 makes a constant.
  expect_jet(jet(sin(y), {0, 0, 0.5, 0}, 3), {std::sin(0.5), 0, 0, 0});
  // Two symbols moving together: (x*y) along (1, 2) from (1, 1) is 1 + 3t + 2t^2.
  expect_jet(jet(x * y, {1, 1, 1, 2}, 3), {1, 3, 2, 0});
  // acos is minus asin, with its own constant term.
  Jet as = jet(fn(FuncKind::Asin, x), {0.3, 1}, 3), ac = jet(fn(FuncKind::Acos, x), {0.3, 1}, 3);
  EXPECT_EQ(ac[0], std::acos(0.3));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(ac[i], -as[i]);
  expect_jet(jet(Abs(x), {-2, 1}, 2), {2, -1, 0});
  expect_jet(jet(pw(x, -2), {2, 1}, 2), {0.25, -0.25, 0.1875});
}

TEST(SymJet, Issues) {
  X x = sym("x");
  // 0 Pole, 1 Infinite, 2 Undefined, 3 NotReal.
  EXPECT_EQ(jet_issue(sqrt(x), {0, 1}), 0);
  EXPECT_EQ(jet_issue(Abs(x), {0, 1}), 2);
  EXPECT_EQ(jet_issue(fn(FuncKind::Asin, x), {1, 1}), 3);  // the plain evaluator gives pi/2 there
  EXPECT_EQ(jet_issue(fn(FuncKind::Acos, x), {-1, 1}), 3);
  EXPECT_EQ(jet_issue(log(x), {0, 1}), 0);
  EXPECT_EQ(jet_issue(log(x), {-1, 1}), 3);
  EXPECT_EQ(jet_issue(fn(FuncKind::Csc, x), {0, 1}), 0);
  EXPECT_EQ(jet_issue(fn(FuncKind::Cot, x), {0, 1}), 0);
  EXPECT_EQ(jet_issue(pw(x, -1), {0, 1}), 0);
  EXPECT_EQ(jet_issue(pw(x, frac(1, 3)), {-1, 1}), 3);
  EXPECT_EQ(jet_issue(pw(X(2), x), {-1, 1}), -1);  // log(2) is a constant
  EXPECT_EQ(jet_issue(pw(x, x), {-1, 1}), 3);      // through log(x)
  EXPECT_EQ(jet_issue(pw(x, x), {0, 1}), 0);
  EXPECT_EQ(jet_issue(sym("w"), {0, 1}), 2);
  EXPECT_EQ(jet_issue(x + zoo(), {0, 1}), 2);
  EXPECT_EQ(jet_issue(pw(x, big_int("4294967296")), {1, 1}), 1);  // beyond 32 bits
}

// An integer power is that many jet products; the order is unbounded by the
// callers. Both have a ceiling with an orderly refusal instead of a freeze.
TEST(SymJet, PowerAndOrderBounds) {
  X x = sym("x");
  using ko::sym::kMaxJetIntPower;
  using ko::sym::kMaxJetOrder;
  static_assert(kMaxJetIntPower >= 512);
  // The largest power that is multiplied out agrees with pow.
  Jet p = jet(pw(x, long(kMaxJetIntPower)), {1.0001, 1}, 1);
  EXPECT_NEAR(p[0], std::pow(1.0001, double(kMaxJetIntPower)), 1e-12 * p[0]);
  EXPECT_NEAR(p[1], kMaxJetIntPower * std::pow(1.0001, double(kMaxJetIntPower - 1)), 1e-12 * p[1]);
  EXPECT_EQ(jet_issue(pw(x, long(kMaxJetIntPower) + 1), {1, 1}), int(EvalIssue::TooLarge));
  EXPECT_EQ(jet_issue(pw(x, -long(kMaxJetIntPower) - 1), {1, 1}), int(EvalIssue::TooLarge));
  EXPECT_EQ(jet_issue(pw(x, big_int("4294967295")), {1, 1}), int(EvalIssue::TooLarge));
  EXPECT_EQ(jet(sin(x), {0, 1}, kMaxJetOrder).size(), kMaxJetOrder + 1);
  EXPECT_EQ(jet_issue(sin(x), {0, 1}, kMaxJetOrder + 1), int(EvalIssue::TooLarge));
  EXPECT_EQ(jet_issue(sin(x), {0, 1}, std::numeric_limits<uint64_t>::max()), int(EvalIssue::TooLarge));
}

TEST(SymJet, TaylorSeedAndFloats) {
  std::vector<std::string> vars = {"t", "s"};
  ko::sym::TaylorSeed seed = ko::sym::taylor_seed_lookup(vars, 0.0);
  auto r = ko::sym::sym_taylor_jet_f64(exp(sym("t") * 2).e, seed, 2);
  ASSERT_TRUE(r.ok());
  std::vector<ko::PyObj> vals = ko::sym::values_from_f64s(Jet(r.value()));
  ASSERT_EQ(vals.size(), 3u);
  EXPECT_TRUE(vals[2].is(ko::Kind::Float));
  EXPECT_EQ(vals[2].as_float(), 2.0);
  EXPECT_FALSE(ko::sym::sym_taylor_jet_f64(sym("s").e, seed, 1).ok());  // only the first variable moves
}

// ---- Taylor jets in balls --------------------------------------------------------

namespace {

using ko::sym::BallIssue;

ko::sym::EvalResult<double, BallIssue> settled(const X& e, double x0, uint64_t order) {
  return ko::sym::sym_settled_derivative(e.e, ko::sym::BallTaylorSeed{"x", x0}, order);
}

}  // namespace

// Where the double jets lose the digits to cancellation, to overflow inside or
// to a large argument, the ball jets keep them. Expected values: mpmath at 60
// digits.
TEST(SymBallJet, SettledDerivativesKeepTheDigitsDoublesLose) {
  X x = sym("x");
  struct Case {
    X f;
    double x0;
    uint64_t order;
    double expected;
  } cases[] = {
      {(X(1) - cos(x)) / pw(x, 2), 1e-6, 2, -0.08333333333331666},
      {(exp(x) - X(1)) / x, 1e-6, 1, 0.5000003333334583},
      {fn(FuncKind::Tanh, x), 300, 1, 1.0601586212017243e-260},
      {fn(FuncKind::Tanh, x), 711, 1, 0.0},
      {X(1) / (X(1) + exp(x)), 800, 1, -0.0},
      {sin(pw(x, x)), 9, 1, 899905285.6377591},
      {fn(FuncKind::Asin, x), 0.999999, 1, 707.1069579531425},
      {fn(FuncKind::Atan, x) * log(x), 3, 3, 0.056316414743945734},
      {tan(x) + fn(FuncKind::Sec, x) + fn(FuncKind::Csc, x) + fn(FuncKind::Cot, x), 0.7, 2, 17.69198701161339},
      {fn(FuncKind::Acos, x / X(2)) + fn(FuncKind::Sinh, x) * fn(FuncKind::Cosh, x) + pw(X(2), x) +
           pi() * E() * pw(x, frac(3, 2)) + Abs(x - X(5)),
       1.25, 2, 18.643285108930147},
      // Exact arithmetic stays exact: x^2 - 2x at 1.
      {pw(x, 2) - X(2) * x, 1, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f.str() + " at " + std::to_string(c.x0));
    auto r = settled(c.f, c.x0, c.order);
    ASSERT_TRUE(r.ok()) << int(r.issue());
    EXPECT_NEAR(r.value(), c.expected, 2e-16 * std::fabs(c.expected));
  }
}

TEST(SymBallJet, IssuesAndWhatThePrecisionCannotDecide) {
  X x = sym("x");
  struct Case {
    X f;
    double x0;
    uint64_t order;
    BallIssue issue;
  } cases[] = {
      {sqrt(x), 0, 1, BallIssue::Pole},
      {log(x), -1, 1, BallIssue::NotReal},
      {fn(FuncKind::Asin, x), 1, 1, BallIssue::NotReal},
      {Abs(x), 0, 1, BallIssue::Undefined},
      {pw(x, -1), 0, 0, BallIssue::Pole},
      {sym("w"), 0, 0, BallIssue::Undefined},
      {pw(x, big_int("4294967296")), 1, 1, BallIssue::Infinite},
      {sin(x), 0, ko::sym::kMaxJetOrder + 1, BallIssue::TooLarge},
      // cosh^2 - sinh^2 = 1 cancels some 290000 bits at 1e5: beyond the cap.
      {pw(fn(FuncKind::Cosh, x), 2) - pw(fn(FuncKind::Sinh, x), 2), 1e5, 1, BallIssue::Imprecise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f.str() + " at " + std::to_string(c.x0));
    auto r = settled(c.f, c.x0, c.order);
    ASSERT_FALSE(r.ok()) << r.value();
    EXPECT_EQ(r.issue(), c.issue);
  }
  // A value alone is defined where its derivatives are not.
  EXPECT_EQ(settled(sqrt(x), 0, 0).value(), 0.0);
  EXPECT_EQ(settled(Abs(x), 0, 0).value(), 0.0);
  // ... and 10^4 bits settle a cancellation of that size (cosh^2 - sinh^2 at 3000).
  X one = pw(fn(FuncKind::Cosh, x), 2) - pw(fn(FuncKind::Sinh, x), 2);
  EXPECT_EQ(settled(x * one, 3000, 1).value(), 1.0);
}

// A combination of ball values settles past the cancellation of its terms:
// the Laplacian of e^x cos y + x^2 at (40, 1) is 2 although each second
// partial is about 1.27e17; a harmonic function's Laplacian settles to 0.
TEST(SymBallJet, SettledCombinationsOfPointSeeds) {
  X x = sym("x"), y = sym("y");
  const std::vector<std::string> names = {"x", "y"};
  const std::vector<double> point = {40, 1};
  const std::vector<double> along_x = {1, 0}, along_y = {0, 1};
  auto laplacian = [&](const X& f) {
    return ko::sym::sym_settle([&](uint64_t p) -> ko::sym::EvalResult<ko::Ball, BallIssue> {
      ko::Ball sum = ko::ball_of_si(0, p);
      for (const auto* dir : {&along_x, &along_y}) {
        auto jet = ko::sym::sym_taylor_jet_ball(f.e, ko::sym::BallPointSeed{names, point, *dir}, 2, p);
        if (!jet.ok()) return jet.issue();
        sum = ko::ball_add(sum, ko::ball_mul_si(jet.value()[2], 2, p), p);
      }
      return sum;
    });
  };
  auto two = laplacian(exp(x) * cos(y) + pw(x, 2));
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two.value(), 2.0);
  auto zero = laplacian(exp(x) * cos(y));
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero.value(), 0.0);
  // Without a direction every slope is 0: the seed gives the value itself.
  auto value = ko::sym::sym_settle([&](uint64_t p) -> ko::sym::EvalResult<ko::Ball, BallIssue> {
    auto jet = ko::sym::sym_taylor_jet_ball((x * y).e, ko::sym::BallPointSeed{names, point, {}}, 1, p);
    if (!jet.ok()) return jet.issue();
    return ko::ball_add(jet.value()[0], jet.value()[1], p);
  });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 40.0);
  // An issue other than Imprecise ends the loop at once.
  auto pole = ko::sym::sym_settle([](uint64_t) -> ko::sym::EvalResult<ko::Ball, BallIssue> { return BallIssue::Pole; });
  ASSERT_FALSE(pole.ok());
  EXPECT_EQ(pole.issue(), BallIssue::Pole);
}

// ---- Derivatives at a point --------------------------------------------------------

namespace {

struct AtRow {
  X f;
  std::vector<std::string> names;
  std::vector<double> point;
  std::vector<uint64_t> orders;
  double expected;  // from python3's math module and hand-derived formulas
};

ko::Result<double> derivative(const AtRow& r) {
  return ko::sym::sym_derivatives_at(r.f.e, r.names, r.point, r.orders);
}

}  // namespace

TEST(SymDerivativeAt, AgreesWithIndependentValues) {
  X x = sym("x"), y = sym("y"), z = sym("z");
  std::vector<std::string> vx = {"x"}, vxy = {"x", "y"}, vxyz = {"x", "y", "z"};
  std::vector<AtRow> rows = {
      {sin(x) * exp(x), vx, {0.7}, {1}, 2.8374981373070494},
      {sin(x) * exp(x), vx, {0.7}, {2}, 3.08040605086356},
      {sin(x) * exp(x), vx, {0.7}, {3}, 0.4858158271130221},
      {log(x), vx, {2}, {4}, -0.375},
      {fn(FuncKind::Atan, x), vx, {0.5}, {2}, -0.64},
      {sqrt(x), vx, {4}, {3}, 0.01171875},
      {tan(x), vx, {0.3}, {2}, 0.6778725996094256},
      {X(1) / (X(1) + pw(x, 2)), vx, {0.5}, {2}, -0.256},
      {pw(x, x), vx, {2}, {2}, 13.46698950015237},
      {fn(FuncKind::Asin, x), vx, {0.3}, {1}, 1.0482848367219182},
      {fn(FuncKind::Acos, x), vx, {0.3}, {2}, -0.34558840771052246},
      {fn(FuncKind::Cosh, x), vx, {0.4}, {2}, 1.081072371838455},
      {fn(FuncKind::Tanh, x), vx, {0.5}, {1}, 0.7864477329659274},
      {fn(FuncKind::Sec, x), vx, {0.3}, {1}, 0.3237982146926582},
      {fn(FuncKind::Csc, x), vx, {0.7}, {1}, -1.842920266932432},
      {fn(FuncKind::Cot, x), vx, {0.7}, {1}, -2.4095431679515147},
      {pw(X(2), x), vx, {1.5}, {2}, 1.3589263367322997},
      {x * log(x), vx, {3}, {2}, 0.3333333333333333},
      {exp(sin(x)), vx, {0.4}, {3}, -1.794536132143695},
      {Abs(x), vx, {-1.5}, {1}, -1.0},
      {pw(x, 3) * y, vxy, {2, 5}, {1, 0}, 60.0},
      {pw(x, 3) * y, vxy, {2, 5}, {0, 0}, 40.0},
      {pw(x, 2) * pw(y, 2), vxy, {1, 1}, {1, 1}, 4.0},
      {sin(x) * exp(y), vxy, {0, 0}, {2, 1}, 0.0},
      {sin(x) * exp(y), vxy, {0.3, 0.2}, {2, 1}, -0.3609491955082235},
      {sin(x) * exp(y), vxy, {0.3, 0.2}, {1, 2}, 1.1668506227890683},
      {exp(x * y), vxy, {1, 2}, {1, 1}, 22.16716829679195},
      {exp(x * y), vxy, {1, 2}, {2, 2}, 103.4467853850291},
      {sin(x + X(2) * y), vxy, {0.1, 0.2}, {1, 2}, -3.510330247561491},
      {log(pw(x, 2) + pw(y, 2)), vxy, {1, 2}, {1, 1}, -0.32},
      {exp(x + y + z), vxyz, {0.1, 0.2, 0.3}, {1, 1, 1}, 1.8221188003905089},
      {pw(x, 2) * pw(y, 3) * z, vxyz, {1.5, -0.5, 2}, {2, 1, 1}, 1.5},
      // A name the expression does not use, and an inactive variable.
      {pw(x, 3) * y, vxyz, {2, 5, 9}, {1, 0, 3}, 0.0},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    auto r = derivative(rows[i]);
    ASSERT_TRUE(r.ok()) << "row " << i << ": " << ko::err_diagnostic(r.err());
    EXPECT_NEAR(*r, rows[i].expected, 1e-12 * std::fmax(1.0, std::fabs(rows[i].expected))) << "row " << i;
  }
}

TEST(SymDerivativeAt, ErrorsOfTheJet) {
  X x = sym("x");
  std::vector<std::string> vx = {"x"};
  EXPECT_EQ(derivative({sqrt(x), vx, {0}, {1}, 0}).err(), PyErr::zero_division());
  EXPECT_EQ(derivative({log(x), vx, {-1}, {1}, 0}).err(), PyErr::value("the expression is not real there"));
  EXPECT_EQ(derivative({sym("w"), vx, {1}, {0}, 0}).err(), PyErr::value("the expression is not defined there (ValueError)"));
  EXPECT_EQ(derivative({sin(x), vx, {1}, {ko::sym::kMaxJetOrder + 1}, 0}).err().kind, ErrKind::Value);
}

// With two active variables the directions show only seven ratios, so a
// total order above 6 has more unknowns than the fit can separate; in three
// variables the count alone does not see it, and the pivot test must.
TEST(SymDerivativeAt, RefusesMixedOrdersTheDirectionsCannotSeparate) {
  X x = sym("x"), y = sym("y"), z = sym("z");
  std::vector<std::string> vxy = {"x", "y"}, vxyz = {"x", "y", "z"};
  X f = exp(x + X(2) * y);
  // Order 6 still fits: d^6/dx^3dy^3 of exp(x + 2y) is 8*exp(x + 2y).
  auto ok6 = derivative({f, vxy, {0, 0}, {3, 3}, 0});
  ASSERT_TRUE(ok6.ok());
  EXPECT_NEAR(*ok6, 8.0, 1e-9);
  std::string msg2 = "cannot separate a mixed derivative of total order 7 in 2 variables";
  EXPECT_EQ(derivative({f, vxy, {0, 0}, {4, 3}, 0}).err(), PyErr::value(msg2));
  EXPECT_EQ(derivative({f, vxy, {0, 0}, {1, 6}, 0}).err(), PyErr::value(msg2));
  // 36 unknowns against 41 distinct directions: singular all the same.
  X g = exp(x + y + z);
  auto ok3 = derivative({g, vxyz, {0, 0, 0}, {2, 2, 2}, 0});
  ASSERT_TRUE(ok3.ok());
  EXPECT_NEAR(*ok3, 1.0, 1e-9);
  EXPECT_EQ(derivative({g, vxyz, {0, 0, 0}, {3, 2, 2}, 0}).err(),
            PyErr::value("cannot separate a mixed derivative of total order 7 in 3 variables"));
  // 45 unknowns against 41 directions: refused by the count.
  EXPECT_EQ(derivative({g, vxyz, {0, 0, 0}, {4, 2, 2}, 0}).err(),
            PyErr::value("cannot separate a mixed derivative of total order 8 in 3 variables"));
  std::vector<std::string> four = {"a", "b", "c", "d"};
  X q = exp(sym("a") + sym("b") + sym("c") + sym("d"));
  EXPECT_EQ(derivative({q, four, {0, 0, 0, 0}, {3, 2, 2, 2}, 0}).err(),
            PyErr::value("cannot separate a mixed derivative of total order 9 in 4 variables"));
  auto ok4 = derivative({q, four, {0, 0, 0, 0}, {1, 2, 2, 1}, 0});
  ASSERT_TRUE(ok4.ok());
  EXPECT_NEAR(*ok4, 1.0, 1e-9);
  // Orders that would overflow a sum or a count are refused, not wrapped.
  uint64_t max = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(derivative({f, vxy, {0, 0}, {max, max}, 0}).err().kind, ErrKind::Value);
  std::vector<std::string> six = {"a", "b", "c", "d", "e", "f"};
  X h = sym("a") * sym("b") * sym("c") * sym("d") * sym("e") * sym("f");
  EXPECT_EQ(derivative({h, six, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 0}).err().kind, ErrKind::Value);
}

TEST(SymDerivativeAt, DirectionalDerivative) {
  X x = sym("x"), y = sym("y");
  std::vector<std::string> vxy = {"x", "y"};
  std::vector<double> point = {1, 2}, dir = {3, -1};
  // x*y**2 from (1, 2) along (3, -1) is g(t) = (1 + 3t)(2 - t)**2 = 4 + 8t - 11t**2 + 3t**3,
  // so g''(0) = -22 and g'''(0) = 18.
  auto r = ko::sym::sym_directional_derivative((x * pw(y, 2)).e, vxy, point, dir, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_NEAR(*r, -22.0, 1e-12);
  auto r3 = ko::sym::sym_directional_derivative((x * pw(y, 2)).e, vxy, point, dir, 3);
  ASSERT_TRUE(r3.ok());
  EXPECT_NEAR(*r3, 18.0, 1e-12);
}

TEST(SymDerivativeAt, RiddersOnCallables) {
  ko::PyObj sine = ko::py_function_new([](ko::PyArgs a) -> ko::PyResult {
    auto x = ko::py_to_float(a[0]);
    if (!x.ok()) return x.err();
    return ko::PyObj::flt(std::sin(*x));
  });
  auto d = ko::sym::numeric_diff_callable(sine, 0.0);
  ASSERT_TRUE(d.ok());
  EXPECT_NEAR(*d, 1.0, 1e-12);
  // The first step, 0.1 * 100, passes sin's period: that tableau's answer is
  // 0.2356 with an error estimate of 0.28, and smaller steps settle it.
  auto d2 = ko::sym::numeric_diff_callable(sine, 100.0);
  ASSERT_TRUE(d2.ok());
  EXPECT_NEAR(*d2, std::cos(100.0), 1e-10);
  ko::PyObj fast = ko::py_function_new([](ko::PyArgs a) -> ko::PyResult {
    return ko::PyObj::flt(std::sin(1e9 * a[0].as_float()));
  });
  EXPECT_EQ(ko::sym::numeric_diff_callable(fast, 0.3).err(), PyErr::value("the numerical derivative does not settle there"));
  int calls = 0;
  ko::PyObj failing = ko::py_function_new([&](ko::PyArgs) -> ko::PyResult {
    ++calls;
    return PyErr::value("boom");
  });
  EXPECT_EQ(ko::sym::numeric_diff_callable(failing, 1.0).err(), PyErr::value("boom"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ko::sym::numeric_diff_callable(ko::PyObj::integer(1), 1.0).err(), PyErr::type("object is not callable"));
}

TEST(SymDerivativeAt, OrdersFromValues) {
  using ko::PyObj;
  using ko::sym::order_from_value;
  EXPECT_EQ(*order_from_value(PyObj::flt(2.7)), 2u);
  EXPECT_EQ(*order_from_value(PyObj::integer(-1)), 0u);
  EXPECT_EQ(*order_from_value(PyObj::flt(std::nan(""))), 0u);
  EXPECT_EQ(*order_from_value(PyObj::flt(1e30)), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(*order_from_value(PyObj::flt(18446744073709549568.0)), 18446744073709549568ull);
  EXPECT_EQ(*order_from_value(PyObj::boolean(true)), 1u);
  EXPECT_EQ(order_from_value(ko::py_str_new("2")).err(), PyErr::type("a number is required"));
  // An order list such as (2.7, -1) converts to (2, 0); a bad item ends it.
  std::vector<PyObj> items = {PyObj::flt(2.7), PyObj::integer(-1), ko::py_str_new("x"), PyObj::integer(5)};
  std::span<const PyObj> rest(items);
  EXPECT_EQ(**ko::sym::orders_iter_next(rest), 2u);
  EXPECT_EQ(**ko::sym::orders_iter_next(rest), 0u);
  EXPECT_FALSE(ko::sym::orders_iter_next(rest)->ok());
  EXPECT_EQ(**ko::sym::orders_iter_next(rest), 5u);
  EXPECT_FALSE(ko::sym::orders_iter_next(rest).has_value());
}
