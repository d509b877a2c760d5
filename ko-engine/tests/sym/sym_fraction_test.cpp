// A product's rational coefficient p/q is applied as (rest * p) / q in every
// evaluator: x/2.5 reads x*2/5, and at x = 2.5 it is 1 exactly in doubles,
// in their jets, in compiled functions, in big floats at every precision and
// in balls (radius 0), where a product with a rounded 2/5 is not. A fraction
// whose integers are not exact doubles keeps its rounded value there, and a
// product that overflows only on the way divides first.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "mp/ball.h"
#include "mp/mpf.h"
#include "sym/ball_jets.h"
#include "sym/compile.h"
#include "sym/eval.h"
#include "sym/eval_mp.h"
#include "sym/f64_program.h"
#include "sym/jets.h"
#include "sym/read/parse_expr.h"

using ko::BigFloat;
using ko::sym::Expr;

namespace {

const std::string kNames[] = {"x", "y"};

Expr parsed(const char* text) {
  auto e = ko::sym::parse_expr(text, kNames);
  EXPECT_TRUE(e.ok()) << text;
  return e.ok() ? *e : ko::sym::sym_nan();
}

struct Point {
  double x, y;
  std::optional<double> operator()(std::string_view n) const {
    if (n == "x") return x;
    if (n == "y") return y;
    return std::nullopt;
  }
};

// Every double evaluation of e at the point, named.
std::vector<std::pair<std::string, std::optional<double>>> double_values(const Expr& e, Point at) {
  auto value = [](const ko::sym::F64Eval& r) { return r.ok() ? std::optional<double>(r.value()) : std::nullopt; };
  const double xy[] = {at.x, at.y};
  std::vector<std::pair<std::string, std::optional<double>>> out = {
      {"walk", value(ko::sym::sym_eval_f64(e, at))},
      {"math walk", value(ko::sym::sym_eval_args_f64(e, at, false))},
      {"fsum walk", value(ko::sym::sym_eval_args_f64(e, at, true))},
      {"program", value(ko::sym::F64Program(e, kNames, ko::sym::F64Rules::Plain).run(xy))},
      {"math program", value(ko::sym::F64Program(e, kNames, ko::sym::F64Rules::Args).run(xy))},
  };
  auto seed = [&](std::string_view n) -> std::optional<std::pair<double, double>> {
    if (n == "x") return std::make_pair(at.x, 1.0);
    if (n == "y") return std::make_pair(at.y, 0.0);
    return std::nullopt;
  };
  for (uint64_t order : {0u, 2u}) {
    auto jet = ko::sym::sym_taylor_jet_f64(e, seed, order);
    out.push_back({"jet of order " + std::to_string(order), jet.ok() ? std::optional(jet.value()[0]) : std::nullopt});
  }
  // A compiled function, first by its tree walk, then (from the third call)
  // by its flattened program.
  ko::PyResult f = ko::sym::sym_compile(e, {"x", "y"}, false);
  EXPECT_TRUE(f.ok());
  if (!f.ok()) return out;
  std::optional<ko::sym::CompiledF64> compiled = ko::sym::CompiledF64::of(*f);
  EXPECT_TRUE(compiled.has_value());
  for (int call = 1; compiled && call <= 4; ++call) {
    ko::Result<double> v = (*compiled)(xy);
    out.push_back({"compiled call " + std::to_string(call), v.ok() ? std::optional(*v) : std::nullopt});
  }
  return out;
}

// The big-float evaluations of e at the working precision: the walk, the
// program and a compiled function (its walk, then its program).
std::vector<std::pair<std::string, std::optional<BigFloat>>> mp_values(const Expr& e, Point at) {
  const uint64_t p = ko::mp_get_prec();
  const BigFloat xy[] = {BigFloat::from_d(at.x, 64), BigFloat::from_d(at.y, 64)};
  auto value = [](ko::EvalOr<BigFloat> r) { return r.ok() ? std::optional(std::move(r).value()) : std::nullopt; };
  std::vector<std::pair<std::string, std::optional<BigFloat>>> out;
  out.push_back({"walk", value(ko::sym_eval_mp(e, ko::ResolveByName(kNames, xy), p))});
  std::optional<ko::MpProgram> program = ko::MpProgram::build(e, kNames, p);
  EXPECT_TRUE(program.has_value());
  if (program) out.push_back({"program", value(program->run(xy))});
  ko::PyResult f = ko::sym::sym_compile(e, {"x", "y"}, true);
  EXPECT_TRUE(f.ok());
  std::optional<ko::sym::CompiledMp> compiled = f.ok() ? ko::sym::CompiledMp::of(*f) : std::nullopt;
  EXPECT_TRUE(compiled.has_value());
  for (int call = 1; compiled && call <= 4; ++call) {
    ko::Result<BigFloat> v = (*compiled)(xy);
    out.push_back({"compiled call " + std::to_string(call), v.ok() ? std::optional(std::move(*v)) : std::nullopt});
  }
  return out;
}

// The value alone in balls at p bits.
std::optional<ko::Ball> ball_value(const Expr& e, Point at, uint64_t p) {
  auto seed = [&](std::string_view n, uint64_t bits) -> std::optional<std::pair<ko::Ball, ko::Ball>> {
    if (n == "x") return std::make_pair(ko::ball_of_d(at.x, bits), ko::ball_of_si(1, bits));
    if (n == "y") return std::make_pair(ko::ball_of_d(at.y, bits), ko::ball_of_si(0, bits));
    return std::nullopt;
  };
  auto jet = ko::sym::sym_taylor_jet_ball(e, seed, 0, p);
  if (!jet.ok()) return std::nullopt;
  return jet.value()[0];
}

// A ball of radius 0.
bool radius_zero(const ko::Ball& b) { return mpfr_zero_p(b.rad.get()) != 0; }

struct ExactCase {
  const char* text;
  Point at;
  double value;
};

// Points where the division by the typed decimal is exact, and the value
// with it. A product with the rounded coefficient misses them in big floats
// and in balls (0.4, 0.1, 10/3 and 10/11 are not binary fractions), and in
// doubles where the rounded coefficient's error outlives its roundings.
const ExactCase kExact[] = {
    {"1 - (x/2.5)^2", {2.5, 0}, 0.0},
    {"sqrt(2 - (x/2.5)^2)", {2.5, 0}, 1.0},
    {"0.1*x - 1", {10, 0}, 0.0},
    {"x/0.3 - 2.5", {0.75, 0}, 0.0},
    {"(x/1.1)^3 - 1", {11, 0}, 999.0},
    {"5 - x/0.7", {3.5, 0}, 0.0},
    {"x*y/0.6 - 5", {1.5, 2}, 0.0},
    {"-x/0.3 + y/0.7", {0.75, 1.75}, 0.0},
    // In doubles too: 10/3 x y rounds 0.625 * 3.333... up, and its product
    // by 3.75 lands 1.8e-15 past 7.8125.
    {"x*y/0.3 - 7.8125", {0.625, 3.75}, 0.0},
    // A power of two below.
    {"x*0.0029296875 - 3", {1024, 0}, 0.0},
};

}  // namespace

TEST(ProductFraction, DoubleEvaluatorsDivideByTheTypedDecimal) {
  for (const ExactCase& c : kExact) {
    SCOPED_TRACE(c.text);
    const Expr e = parsed(c.text);
    for (const auto& [how, v] : double_values(e, c.at)) {
      SCOPED_TRACE(how);
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(*v, c.value);
    }
  }
}

TEST(ProductFraction, BigFloatsDivideAtEveryPrecision) {
  for (uint64_t p : {54u, 70u, 113u, 256u, 4096u}) {
    const uint64_t saved = ko::mp_swap_prec(p);
    for (const ExactCase& c : kExact) {
      SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(p) + " bits");
      for (const auto& [how, v] : mp_values(parsed(c.text), c.at)) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(mpfr_cmp_d(v->get(), c.value), 0);
        EXPECT_EQ(uint64_t(v->prec()), p);
      }
    }
    ko::mp_set_prec(saved);
  }
}

// Where the quotient is not exact it is x * p, exact from 57 bits on (a
// double times an integer of 4 bits), divided by q and rounded once: the
// correctly rounded x p / q, which a product with p/q rounded first often
// misses by an ulp (x/0.3 at 0.109375 at 57 bits, x/0.7 at 0.078125); by a
// power of two and by ten to the 200th alike.
TEST(ProductFraction, BigFloatsRoundTheQuotientOnce) {
  const struct {
    const char* text;
    mpq_class fraction;
  } products[] = {
      {"x/0.3", mpq_class(10, 3)},
      {"x/0.7", mpq_class(10, 7)},
      {"-x/1.1", mpq_class(-10, 11)},
      {"x*0.3", mpq_class(3, 10)},
      {"x*0.0029296875", mpq_class(3, 1024)},
      {"x*1e-200", mpq_class(1, mpz_class("1" + std::string(200, '0')))},
  };
  const double points[] = {0.3, 0.7, 1.1, 0.109375, 0.078125, 0.453125, 2.5, 1e-5, 12345.678};
  for (uint64_t p : {57u, 64u, 70u, 113u, 333u}) {
    const uint64_t saved = ko::mp_swap_prec(p);
    for (const auto& product : products) {
      const Expr e = parsed(product.text);
      for (double x : points) {
        SCOPED_TRACE(std::string(product.text) + " at " + std::to_string(x) + ", " + std::to_string(p) + " bits");
        BigFloat expected(p);
        mpfr_set_q(expected.get(), mpq_class(mpq_class(x) * product.fraction).get_mpq_t(), MPFR_RNDN);
        for (const auto& [how, v] : mp_values(e, {x, 0})) {
          SCOPED_TRACE(how);
          ASSERT_TRUE(v.has_value());
          EXPECT_TRUE(mpfr_equal_p(v->get(), expected.get()));
        }
      }
    }
    ko::mp_set_prec(saved);
  }
}

// In balls the division by the exact integers keeps an exact value exact,
// radius 0, and elsewhere the ball holds the exact value of the expression
// at the double point with a radius of its roundings alone.
TEST(ProductFraction, BallsStayExactWhereTheOperationsAre) {
  for (const ExactCase& c : kExact) {
    SCOPED_TRACE(c.text);
    std::optional<ko::Ball> b = ball_value(parsed(c.text), c.at, 128);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(mpfr_cmp_d(b->mid.get(), c.value), 0);
    EXPECT_TRUE(radius_zero(*b));
  }
  // (x/1.1)^3 - 1 at the double nearest 1.1: (d * 10/11)^3 - 1 exactly, held
  // within 2^-120.
  const double d = 1.1;
  mpq_class q(d);
  q *= mpq_class(10, 11);
  const mpq_class exact = q * q * q - 1;
  std::optional<ko::Ball> b = ball_value(parsed("(x/1.1)^3 - 1"), {d, 0}, 128);
  ASSERT_TRUE(b.has_value());
  mpq_class mid;
  mpfr_get_q(mid.get_mpq_t(), b->mid.get());
  mpq_class rad;
  mpfr_get_q(rad.get_mpq_t(), b->rad.get());
  EXPECT_LE(abs(mid - exact), rad);
  EXPECT_LT(rad, mpq_class(1, mpz_class(1) << 120));
  // A jet's higher coefficients are scaled alike: x/2.5 at 2.5 is 1 + t 2/5.
  auto jet = ko::sym::sym_taylor_jet_ball(parsed("x/2.5"), ko::sym::BallTaylorSeed{"x", 2.5}, 2, 128);
  ASSERT_TRUE(jet.ok());
  EXPECT_EQ(mpfr_cmp_ui(jet.value()[0].mid.get(), 1), 0);
  EXPECT_TRUE(radius_zero(jet.value()[0]));
  mpq_class slope;
  mpfr_get_q(slope.get_mpq_t(), jet.value()[1].mid.get());
  EXPECT_LT(abs(slope - mpq_class(2, 5)), mpq_class(1, mpz_class(1) << 128));
  EXPECT_TRUE(mpfr_zero_p(jet.value()[2].mid.get()));
}

// 3/5 x at 1e308: x * 3 overflows the doubles, the quotient does not, and
// the division comes first there. A fraction of integers beyond 2^53 is no
// exact pair of doubles and is taken as its rounded value, as before; in big
// floats its integers are exact at any size.
TEST(ProductFraction, OverflowOnTheWayAndIntegersBeyondDoubles) {
  for (const auto& [how, v] : double_values(parsed("3/5*x"), {1e308, 0})) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, 1e308 / 5 * 3);
  }
  for (const auto& [how, v] : double_values(parsed("x/0.3"), {1e308, 0})) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, 1e308 / 3 * 10);
  }
  const mpq_class wide(mpz_class("123456789012345678901"), 10);
  const Expr e = ko::sym::sym_mul2(ko::sym::sym_rational(wide), ko::sym::sym_symbol("x"));
  for (const auto& [how, v] : double_values(e, {3, 0})) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, ko::rational_to_double(wide) * 3);
  }
  // A constant product divides too, float() of it included.
  const Expr pi_over = parsed("pi/2.5");
  EXPECT_EQ(ko::sym::sym_eval_f64(pi_over, ko::sym::no_symbol_lookup).value(), M_PI * 2 / 5);
  EXPECT_EQ(ko::sym::sym_to_f64(pi_over, ko::sym::no_symbol_lookup).value(), M_PI * 2 / 5);
  const uint64_t saved = ko::mp_swap_prec(113);
  BigFloat expected(113);
  mpfr_set_q(expected.get(), mpq_class(wide * 3).get_mpq_t(), MPFR_RNDN);
  for (const auto& [how, v] : mp_values(e, {3, 0})) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(mpfr_equal_p(v->get(), expected.get()));
  }
  ko::mp_set_prec(saved);
}
