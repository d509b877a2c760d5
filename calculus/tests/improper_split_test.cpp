// Improper integrals cut at the last kink of an absolute value beside which
// the integrand has not faded: up to it by the definite integral's road,
// and past it with each |u| written u or -u and the parts 0 as written
// dropped. Each answer is the double nearest the exact integral (mpmath at
// 50 digits split at the same kinks, or the closed form), well within the
// work ceiling, and the check judges the same split: a value that misses
// the stretch before the kink, or keeps only a dropped part's rounding,
// fails it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "procedures/abs_signs.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/zero_parts.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "solve_request_util.h"
#include "sym/read/parse_expr.h"

using namespace ko;
using namespace ko::calculus;

namespace {

// A tenth of the work ceiling: each side of a cut settles at a low degree. The
// typed forms of the first cases took 20 to 28 million steps, or were
// withheld.
constexpr uint64_t kStepBound = 3'000'000;

struct Case {
  const char* inputs;
  double value;  // the double nearest the exact integral
};

void expect_integrals(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs);
    const solvetest::Solved s = solvetest::solve("improper_integral", c.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, "integral"), c.value);
    EXPECT_LT(s.steps, kStepBound);
  }
}

TEST(ImproperSplit, KinksInsideAreCutAndSignsSettledPastThem) {
  expect_integrals({
      // |x| - x is 2|x| left of 0 and 0 right of it: 1 + e, 4, e^-1.
      {R"j({"f": "sqrt(x^2) - x + exp(-x)", "a": -1})j", 3.718281828459045},
      {R"j({"f": "sqrt(x^2) - x", "a": -2})j", 4.0},
      {R"j({"f": "sqrt(x^2) - x + exp(-x)", "a": 1})j", 0.36787944117144233},
      // Two kinks, a kink at sqrt(2) that no double holds, one at a typed
      // decimal, a start at the kink and one past it.
      {R"j({"f": "sqrt((x^2-5*x+4)^2)*exp(-x)", "a": 0})j", 1.9189152712302264},
      {R"j({"f": "sqrt((x^2-2)^2)*exp(-x)", "a": 0})j", 2.347742870043752},
      {R"j({"f": "sqrt((x - 0.1)^2)*exp(-x)", "a": 0})j", 0.9096748360719191},
      {R"j({"f": "sqrt((x-2)^2)*exp(-x)", "a": 2})j", 0.1353352832366127},
      {R"j({"f": "sqrt((x-2)^2)*exp(-x)", "a": 2.5})j", 0.12312749793584819},
      // An absolute value under a power, whose continuity from a the typed
      // form does not decide, and a tail that is 0 past the kink where the
      // typed integrand does not decay.
      {R"j({"f": "1/(1+sqrt((x-2)^2))^2", "a": -3})j", 1.8333333333333333},
      {R"j({"f": "(sqrt(x^2) - x)*exp(x)", "a": -3})j", 1.6017034530570884},
      {R"j({"f": "sqrt((x-3)^2) - (x - 3) + exp(-x)", "a": 0})j", 10.0},
      // Kinks at the zeros of quotients, whose signs past them a sum of a
      // reciprocal and a constant does not tell by its terms: 2 (log 4 -
      // 3/4) + 1/e, 2 log 5 - 0.6, 4 log 2 - 2 + pi/4, and an irrational
      // zero (10/3) at its place.
      {R"j({"f": "sqrt((1/x - 0.25)^2) + 1/x - 0.25 + exp(-x)", "a": 1})j", 1.6404681634112235},
      {R"j({"f": "sqrt((x/(1 + x) - 0.8)^2) - x/(1 + x) + 0.8 + exp(-x)", "a": 0})j", 2.618875824868201},
      {R"j({"f": "sqrt((2/x - 1)^2) + 2/x - 1 + 1/(1 + x^2)", "a": 1})j", 1.5579868856372296},
      {R"j({"f": "sqrt(((x - 1)/(x + 1) - 0.5)^2) - (x - 1)/(x + 1) + 0.5 + exp(-x)", "a": 0})j",
       3.5451774444795623},
      {R"j({"f": "sqrt((1/x - 0.3)^2) + 1/x - 0.3 + exp(-x)", "a": 1})j", 1.3758250498233142},
  });
}

// A kink far out, past where the integrand has faded, is no cut: the
// improper road takes the integrand as typed, as it takes a kink beside
// nothing a double holds (c e + 2 e^-c, c (I0 - 2 J0) - (I1 - 2 J1) of
// 1/(1 + x^4) and x/(1 + x^4) from -2 and from c). One beside which it has
// not faded is cut, and a tail past it below even the big floats' range adds
// nothing: (c + 1)^2 + e. A kink below the doubles is cut at its own place:
// 2 + (e - 2) 1e-10000, 3 e^2 + 2, (1 + 1e-10000)^2 + e. Far below the mass,
// a kink the integrand has faded beside leaves it sqrt(pi) 1e10.
TEST(ImproperSplit, KinksFarOutOrBelowTheDoublesAreRight) {
  expect_integrals({
      {R"j({"f": "exp(-x)*sqrt((x - 1e10)^2)", "a": -1})j", 27182818284.590454},
      {R"j({"f": "exp(-x)*sqrt((x - 1e50)^2)", "a": -1})j", 2.718281828459045e+50},
      {R"j({"f": "exp(-x)*sqrt((x - 1e300)^2)", "a": -1})j", 2.718281828459045e+300},
      {R"j({"f": "sqrt((x - 1e20)^2)/(1 + x^4)", "a": -2})j", 2.18084842367628e+20},
      {R"j({"f": "x*exp(-x)*sqrt((x - 1e45)^2)", "a": 0})j", 1e+45},
      {R"j({"f": "(sqrt((x - 1e300)^2) - x + 1e300)*exp(-x)", "a": -1})j", 5.43656365691809e+300},
      {R"j({"f": "sqrt((x - 1e10)^2) - x + 1e10 + exp(-x)", "a": -1})j", 1.0000000002e+20},
      {R"j({"f": "exp(-x)*sqrt((x - 1e-10000)^2)", "a": -1})j", 2.0},
      {R"j({"f": "exp(-x)*sqrt((x - 3e-10000)^2)", "a": -2})j", 9.38905609893065},
      {R"j({"f": "sqrt((x - 1e-10000)^2) - x + 1e-10000 + exp(-x)", "a": -1})j", 3.718281828459045},
      {R"j({"f": "sqrt((x + 1e10)^2)*exp(-x^2)", "a": -2e10})j", 17724538509.05516},
  });
  // Where no sample sees a size, not even beside the kink, there is no cut
  // either: the road as typed refuses in its words and at its cost, where
  // the stretch up to 1e300 took 660 thousand steps to sum to 0.
  const solvetest::Solved s = solvetest::solve("improper_integral", R"j({"f": "exp(-sqrt((x - 1e300)^2))", "a": -2})j");
  EXPECT_EQ(s.message, "Improper integral to infinity: the answer could not be verified.");
  EXPECT_LT(s.steps, 200'000u);
}

TEST(ImproperSplit, PartsZeroAsWrittenAreDroppedBesideWhatDecays) {
  expect_integrals({
      {R"j({"f": "sqrt(4*x) - 2*sqrt(x) + exp(-x)", "a": 1})j", 0.36787944117144233},
      {R"j({"f": "1/(1 + x^2) + log(x^2) - 2*log(x)", "a": 1})j", 0.7853981633974483},
      {R"j({"f": "sqrt(9*x) - 3*sqrt(x) + x*exp(-x)", "a": 0})j", 1.0},
      // Two decaying terms beside the part, a Pythagorean part, a log of a
      // product, and a part that is 0 only once a log is split.
      {R"j({"f": "sqrt(x^2) - x + exp(-x) + exp(-2*x)", "a": 1})j", 0.4355470827897487},
      {R"j({"f": "sin(x)^2 + cos(x)^2 - 1 + exp(-x)", "a": 0})j", 1.0},
      {R"j({"f": "log(2*x) - log(2) - log(x) + 1/x^2", "a": 1})j", 1.0},
      {R"j({"f": "x*exp(-x)*(log(x^2) - 2*log(x) + 1)", "a": 1})j", 0.7357588823428847},
      {R"j({"f": "sqrt(4*x) - 2*sqrt(x) + exp(-x)", "a": 100})j", 3.720075976020836e-44},
  });
}

// What a part 0 as written leaves may lie far below its terms, and below
// the doubles.
TEST(ImproperSplit, ASmallPartBesideOneZeroAsWrittenKeepsItsDigits) {
  expect_integrals({
      {R"j({"f": "(sqrt(4*x) - 2*sqrt(x) + 1e-20)*exp(-x)", "a": 1})j", 3.678794411714423e-21},
      {R"j({"f": "(sqrt(x^2) - x + 1e-20)*exp(-x)", "a": 1})j", 3.678794411714423e-21},
      {R"j({"f": "(sqrt(4*x) - 2*sqrt(x) + 1e-300)*exp(-x)", "a": 1})j", 3.6787944117144232e-301},
      {R"j({"f": "(log(x^2) - 2 log(x) - 1e-300)/x^2", "a": 1})j", -1e-300},
      {R"j({"f": "(sqrt(4*x) - 2*sqrt(x) + 1e-310)*exp(-x)", "a": 1})j", 3.678794411714e-311},
  });
  const solvetest::Solved s =
      solvetest::solve("improper_integral", R"j({"f": "(sqrt(4*x) - 2*sqrt(x) + 1e-330)*exp(-x)", "a": 1})j");
  EXPECT_EQ(s.message, "Improper integral to infinity: the integral is about 3.7e-331, too small for double precision.");
  EXPECT_LT(s.steps, kStepBound);
}

// The domain is the typed integrand's: a part dropped or a sign settled
// takes no refusal away.
TEST(ImproperSplit, TheTypedIntegrandsDomainStands) {
  const char* const kNotContinuous =
      "Improper integral to infinity: the integrand is not continuous on the whole interval [a, infinity).";
  struct Refused {
    const char* inputs;
    const char* message;
  };
  const Refused cases[] = {
      {R"j({"f": "sqrt(4*(x-5)) - 2*sqrt(x-5) + exp(-x)", "a": 0})j", kNotContinuous},
      {R"j({"f": "log(x^2) - 2*log(x) + exp(-x)", "a": -1})j", kNotContinuous},
      {R"j({"f": "(sqrt((x - 1)^2)/(x - 1)) exp(-x)", "a": 0})j", kNotContinuous},
      {R"j({"f": "sqrt(x^2) - x + 1", "a": -1})j",
       "Improper integral to infinity: convergence cannot be established (the integrand does not decay faster than "
       "1/x^1.01)."},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.inputs);
    const solvetest::Solved s = solvetest::solve("improper_integral", c.inputs);
    EXPECT_EQ(s.message, c.message);
  }
}

// The check sees the kink and the dropped parts: the value the typed road
// gave without the stretch before the kink (e), or with only the rounding of
// the part 0 as written (0), fails it; the right value passes.
TEST(ImproperSplit, TheCheckJudgesTheSameSplit) {
  struct Judged {
    const char* f;
    double a, right, wrong;
  };
  const Judged cases[] = {
      {"sqrt(x^2) - x + exp(-x)", -1, 3.718281828459045, 2.718281828459045},
      {"sqrt(x^2) - x + exp(-x)", 1, 0.36787944117144233, 0.0},
      {"sqrt(4*x) - 2*sqrt(x) + exp(-x)", 1, 0.36787944117144233, 0.0},
      {"sqrt((x^2-2)^2)*exp(-x)", 0, 2.347742870043752, 2.347742870043752 * (1 + 1e-8)},
      // A kink at its place, at the zero of a quotient, and one far out that
      // the road as typed takes: each nudged by 1e-8.
      {"exp(-x)*sqrt((x - 1e-10000)^2)", -1, 2.0, 2.0 * (1 + 1e-8)},
      {"sqrt((1/x - 0.25)^2) + 1/x - 0.25 + exp(-x)", 1, 1.6404681634112235, 1.6404681634112235 * (1 + 1e-8)},
      {"exp(-x)*sqrt((x - 1e10)^2)", -1, 27182818284.590454, 27182818284.590454 * (1 + 1e-8)},
  };
  for (const Judged& c : cases) {
    SCOPED_TRACE(c.f);
    const PyObj inputs = steps::dict({{"f", py_str_new(c.f)}, {"a", PyObj::flt(c.a)}});
    auto residual = [&](double v) {
      PyResult r = residual_improper_integral(inputs, steps::dict({{"integral", PyObj::flt(v)}}));
      EXPECT_TRUE(r.ok());
      return r.ok() ? r->as_float() : NAN;
    };
    EXPECT_LE(residual(c.right), 1e-9);
    EXPECT_GT(residual(c.wrong), 1e-9);
  }
}

// The rewriting itself, expression by expression.
struct Rewrite {
  const char* typed;
  const char* written;
};

void expect_rewrites(const std::vector<Rewrite>& rows, auto rewrite) {
  const std::vector<std::string> names{"x"};
  for (const Rewrite& r : rows) {
    SCOPED_TRACE(r.typed);
    Result<sym::Expr> typed = sym::parse_expr(r.typed, names), written = sym::parse_expr(r.written, names);
    ASSERT_TRUE(typed.ok() && written.ok());
    Result<sym::Expr> got = rewrite(*typed);
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(sym::sym_eq(*got, *written)) << sym::sym_to_str(*got);
  }
}

TEST(ImproperSplit, PartsZeroAsWrittenFoundAmongTerms) {
  expect_rewrites(
      {
          {"sqrt(4*x) - 2*sqrt(x) + exp(-x)", "exp(-x)"},
          {"(sqrt(4*x) - 2*sqrt(x) + 1e-20)*exp(-x)", "1e-20*exp(-x)"},
          {"sin(x)^2 + cos(x)^2 - 1 + exp(-x) + exp(-2*x)", "exp(-x) + exp(-2*x)"},
          {"sqrt(4*x) - 2*sqrt(x)", "0"},
          // Nothing 0 among them, or a near miss no rounding leaves.
          {"1/(1 + x^2)", "1/(1 + x^2)"},
          {"sqrt(4*x) - 2.000001*sqrt(x) + exp(-x)", "sqrt(4*x) - 2.000001*sqrt(x) + exp(-x)"},
      },
      [](const sym::Expr& e) { return zero_parts_dropped(e, "x", 1.0); });
}

TEST(ImproperSplit, SignsSettledOnAHalfLine) {
  expect_rewrites(
      {
          {"sqrt((x-3)^2)*exp(-x)", "(x - 3)*exp(-x)"},
          {"sqrt((1-x)^2) + log(x^2)", "x - 1 + 2*log(x)"},
          {"sqrt((x^2-9)^2)", "x^2 - 9"},
          // Quotients, by their numerators times their denominators.
          {"sqrt((1/x - 1/2)^2)", "1/2 - 1/x"},
          {"sqrt((x/(x + 1) - 1/2)^2)", "x/(x + 1) - 1/2"},
          // A zero past the start keeps the absolute value.
          {"sqrt((x-4)^2)", "sqrt((x-4)^2)"},
          {"sqrt((1/x - 1/4)^2)", "sqrt((1/x - 1/4)^2)"},
      },
      [](const sym::Expr& e) -> Result<sym::Expr> { return abs_signs_resolved_from(e, "x", mpq_class(3)); });
}

}  // namespace
