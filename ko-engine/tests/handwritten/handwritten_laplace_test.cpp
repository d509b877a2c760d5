// Exponential-polynomial terms, the inverse Laplace transform with its
// rational walk and pole finder, and the complex pairs they compute with.
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/differential_equations/diffeq.h"
#include "handwritten/differential_equations/mp_complex.h"
#include "handwritten_test_util.h"
#include "mp/mpf.h"
#include "py/repr.h"
#include "py/value.h"
#include "sym/expr.h"

namespace {

using namespace hwx;
namespace hw = ko::hw;
namespace sym = ko::sym;

// ---- Exponential-polynomial terms ---------------------------------------------------------

struct Term {
  double cre, cim;
  int64_t n;
  double are, aim;
  bool operator==(const Term&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Term& t) {
  return os << "((" << t.cre << ", " << t.cim << "), " << t.n << ", (" << t.are << ", " << t.aim << "))";
}

std::vector<Term> terms_of(const PyResult& r) {
  std::vector<Term> out;
  if (!r.ok() || !r->is(Kind::List)) return out;
  for (const PyObj& t : ko::items_of(*r)) {
    const auto& it = ko::items_of(t);
    out.push_back({it[0].re(), it[0].im(), it[1].as_int(), it[2].re(), it[2].im()});
  }
  return out;
}

std::vector<Term> expo(const char* text) {
  PyResult r = call("differential_equations:_expo_terms", {str(text)});
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : ko::err_diagnostic(r.err()));
  return terms_of(r);
}

TEST(ExpoTerms, Decompositions) {
  struct Case {
    const char* f;
    std::vector<Term> terms;
  } cases[] = {
      {"exp(-2*t)", {{1, 0, 0, -2, 0}}},
      {"t^2*exp(3*t)", {{1, 0, 2, 3, 0}}},
      {"sin(t)", {{0, -0.5, 0, 0, 1}, {0, 0.5, 0, 0, -1}}},
      {"cos(t)", {{0.5, 0, 0, 0, 1}, {0.5, 0, 0, 0, -1}}},
      {"sin(t + pi/2)", {{0.5, 0, 0, 0, 1}, {0.5, 0, 0, 0, -1}}},
      {"sinh(2*t)", {{0.5, 0, 0, 2, 0}, {-0.5, 0, 0, -2, 0}}},
      {"cosh(t)", {{0.5, 0, 0, 1, 0}, {0.5, 0, 0, -1, 0}}},
      {"cos(t)^2", {{0.25, 0, 0, 0, 2}, {0.5, 0, 0, 0, 0}, {0.25, 0, 0, 0, -2}}},
      {"2^t", {{1, 0, 0, 0.6931471805599453, 0}}},
      {"1/exp(t)", {{1, 0, 0, -1, 0}}},
      {"exp(pi*t)", {{1, 0, 0, std::numbers::pi, 0}}},
      {"5", {{5, 0, 0, 0, 0}}},
      // The reader takes exponents up to 8 only: t^12 is typed as a product.
      {"t^6*t^6", {{1, 0, 12, 0, 0}}},
      {"(1 + t)^2", {{1, 0, 0, 0, 0}, {2, 0, 1, 0, 0}, {1, 0, 2, 0, 0}}},
      {"sqrt(2)*exp(t)", {{std::sqrt(2.0), 0, 0, 1, 0}}},
      {"e*exp(t)", {{std::numbers::e, 0, 0, 1, 0}}},
      {"exp(2 + 3*t)", {{std::exp(2.0), 0, 0, 3, 0}}},
      {"3*t*exp(-t)", {{3, 0, 1, -1, 0}}},
      // A phase of a whole quarter turn leaves no -0.0 behind.
      {"cos(t + pi)", {{-0.5, 0, 0, 0, 1}, {-0.5, 0, 0, 0, -1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(expo(c.f), c.terms) << c.f;
  for (const Term& t : expo("sin(t)")) EXPECT_FALSE(std::signbit(t.cre) || std::signbit(t.are)) << t;
}

TEST(ExpoTerms, ArgumentsAndRefusals) {
  const char* key = "differential_equations:_expo_terms";
  const std::string general = "supported: sums of c t^n e^{a t} sin/cos/sinh/cosh(b t)";
  const std::string linear = "supported: sums of c t^n e^{a t} sin/cos(b t) (an exponent not linear in t)";
  const std::string powers = "powers of t up to 12 are supported";
  const std::string zero = "the function is identically zero";
  struct Case {
    const char* f;
    std::string msg;
  } cases[] = {
      {"0", zero},           {"t - t", zero},        {"sin(t) - sin(t)", zero},
      {"t^6*t^7", powers},      {"t^7*(t^6 + 1)", powers}, {"(t^4 + 1)^4", powers},
      {"1/t", general},      {"1/(1 + t)", general}, {"tan(t)", general},
      {"sqrt(t)", general},  {"log(t)", general},    {"t^(1/2)", general},
      {"(-2)^t", general},   {"exp(t^2)", linear},   {"sin(t^2)", linear},
      {"exp(exp(1)*t)", linear}, {"exp(exp(t))", linear}, {"2^(t^2)", linear},
  };
  for (const Case& c : cases) EXPECT_TRUE(is_err(call(key, {str(c.f)}), ErrKind::Value, c.msg)) << c.f;

  EXPECT_TRUE(is_err(call(key, {str("t"), PyObj::boolean(true)}), ErrKind::Unsupported, "_expo_terms(exact=True)"));
  EXPECT_TRUE(
      is_err(call(key, {str("t")}, {{"exact", num(1)}}), ErrKind::Unsupported, "_expo_terms(exact=True)"));
  // exact is checked before the text.
  EXPECT_TRUE(is_err(call(key, {num(3)}, {{"exact", PyObj::boolean(true)}}), ErrKind::Unsupported,
                     "_expo_terms(exact=True)"));
  EXPECT_TRUE(call(key, {str("t"), PyObj::boolean(false)}).ok());
  // Only a first keyword pair named exact is read.
  EXPECT_TRUE(call(key, {str("t")}, {{"x", num(1)}, {"exact", num(1)}}).ok());
  EXPECT_TRUE(is_err(call(key, {}), ErrKind::Value, "the expression is missing"));
  EXPECT_TRUE(is_err(call(key, {num(3)}), ErrKind::Value, "the expression is missing"));
  PyResult unreadable = call(key, {str("t +* 2")});
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.err().kind, ErrKind::Value);
  EXPECT_TRUE(is_err(call(key, {str("asin(2)*exp(t)")}), ErrKind::Type, "can't convert expression to complex"));
}

// ---- Complex pairs and rounding ---------------------------------------------------------------

hw::MpComplex cx(double re, double im) { return {flt(re), flt(im)}; }

std::pair<double, double> parts(const hw::MpComplex& z) {
  return {ko::py_to_float(z.re).value(), ko::py_to_float(z.im).value()};
}

TEST(MpComplex, ArithmeticAndMagnitude) {
  auto q = hw::complex_div(cx(3, 4), cx(0, 0));
  ASSERT_TRUE(q.ok());
  EXPECT_FALSE(q->has_value());
  auto i = hw::complex_div(cx(3, 4), cx(0, 1));
  ASSERT_TRUE(i.ok() && i->has_value());
  EXPECT_EQ(parts(**i), std::make_pair(4.0, -3.0));
  auto m = hw::complex_mul(cx(1, 2), cx(3, -1));
  EXPECT_EQ(parts(*m), std::make_pair(5.0, 5.0));

  EXPECT_EQ(hw::complex_abs(cx(INFINITY, NAN)).value(), INFINITY);
  EXPECT_TRUE(std::isnan(hw::complex_abs(cx(NAN, 1)).value()));
  EXPECT_EQ(hw::complex_abs(cx(3, 4)).value(), 5.0);
  EXPECT_EQ(hw::complex_abs(cx(3e300, 4e300)).value(), 5e300);

  // s^2 at 2: 4, 4, 1, then zeros.
  std::vector<hw::MpComplex> s2{cx(1, 0), cx(0, 0), cx(0, 0)};
  auto tc = hw::taylor_coeffs_at(s2, cx(2, 0), 4);
  ASSERT_TRUE(tc.ok());
  std::vector<double> re;
  for (const auto& z : *tc) re.push_back(parts(z).first);
  EXPECT_EQ(re, (std::vector<double>{4, 4, 1, 0}));

  ko::mp_set_prec(136);
  auto e = hw::complex_exp({ko::mpf_new(flt(0.0)).value(), ko::mpf_new(flt(std::numbers::pi / 2)).value()});
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->re.is(Kind::Mpf));
  EXPECT_LT(std::fabs(parts(*e).first), 1e-16);
  EXPECT_EQ(parts(*e).second, 1.0);
  ko::mp_set_prec(53);
}

TEST(MpComplex, RoundComponent) {
  EXPECT_EQ(hw::round_component(0.1 + 0.2).value(), 0.3);
  EXPECT_FALSE(std::signbit(hw::round_component(-0.0).value()));
  EXPECT_EQ(hw::round_component(1.0 / 3.0).value(), 0.333333333333);
  EXPECT_EQ(hw::round_component(-2.5e-310).value(), -2.5e-310);
  for (double bad : {INFINITY, -INFINITY, NAN})
    EXPECT_TRUE(is_err(hw::round_component(bad).ok() ? PyResult(PyObj()) : PyResult(hw::round_component(bad).err()),
                       ErrKind::Value, "the result is not finite (it overflows)"));
  auto xs = hw::round_components(std::vector<double>{1.0 / 7.0, 2.0});
  EXPECT_EQ(*xs, (std::vector<double>{0.142857142857, 2.0}));
  EXPECT_FALSE(hw::round_components(std::vector<double>{1.0, NAN}).ok());
}

TEST(MpComplex, MergeSortKeepsEveryItemWithNaNKeys) {
  std::vector<std::pair<double, int>> items{{3, 0}, {NAN, 1}, {1, 2}, {2, 3}, {NAN, 4}, {1, 5}, {0, 6}};
  hw::stable_merge_sort(items, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> ids;
  for (const auto& [k, id] : items) ids.push_back(id);
  std::vector<int> sorted_ids = ids;
  std::sort(sorted_ids.begin(), sorted_ids.end());
  EXPECT_EQ(sorted_ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  // Equal keys stay in input order.
  std::vector<std::pair<int, int>> eq{{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}};
  hw::stable_merge_sort(eq, [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(eq, (std::vector<std::pair<int, int>>{{0, 4}, {1, 1}, {1, 3}, {2, 0}, {2, 2}}));
}

// ---- The rational walk -----------------------------------------------------------------------

sym::Expr s_sym() { return sym::sym_symbol("s"); }
sym::Expr pw(sym::Expr b, long e) { return sym::sym_canonical_power(std::move(b), sym::sym_integer(e)); }

std::string show_walk(const sym::Expr& e, bool* flag_out = nullptr) {
  bool flag = false;
  auto w = hw::rational_of_expr(e, flag);
  if (flag_out) *flag_out = flag;
  if (auto* f = std::get_if<hw::RationalWalkFailure>(&w)) return "code " + std::to_string(int(*f));
  const auto& nd = std::get<hw::RationalOfS>(w);
  return sym::sym_to_str(sym::poly_as_expr(nd.num)) + " | " + sym::sym_to_str(sym::poly_as_expr(nd.den));
}

TEST(LaplaceRational, WalkAndLimits) {
  const sym::Expr s = s_sym();
  EXPECT_EQ(show_walk(pw(s, -3)), "1 | s**3");
  EXPECT_EQ(show_walk(sym::sym_div(pw(sym::sym_add2(s, sym::sym_one()), 2), sym::sym_sub(s, sym::sym_integer(2L)))),
            "s**2 + 2*s + 1 | s - 2");
  bool flag = true;
  EXPECT_EQ(show_walk(sym::sym_fraction(3, 4), &flag), "3/4 | 1");
  EXPECT_FALSE(flag);
  EXPECT_EQ(show_walk(sym::sym_integer(0L)), "0 | 1");

  EXPECT_EQ(show_walk(pw(s, -41)), "code 1");
  EXPECT_EQ(show_walk(pw(sym::sym_add2(pw(s, 2), sym::sym_one()), 21)), "code 1");
  EXPECT_EQ(show_walk(pw(sym::sym_add2(pw(s, 2), sym::sym_one()), 20)).substr(0, 6), "s**40 ");
  std::vector<sym::Expr> many;
  for (long k = 1; k <= 41; ++k) many.push_back(pw(sym::sym_sub(s, sym::sym_integer(k)), -1));
  EXPECT_EQ(show_walk(sym::sym_canonical_sum(many)), "code 1");
  many.pop_back();
  EXPECT_NE(show_walk(sym::sym_canonical_sum(many)), "code 1");

  EXPECT_EQ(show_walk(sym::sym_sqrt(s)), "code 0");
  EXPECT_EQ(show_walk(sym::sym_apply_func(sym::FuncKind::Exp, s)), "code 0");
  EXPECT_EQ(show_walk(sym::sym_div(sym::sym_apply_func(sym::FuncKind::Sin, s), s)), "code 0");
  EXPECT_EQ(show_walk(sym::sym_div(sym::sym_symbol("a"), s)), "code 0");
  for (sym::Expr c : {sym::sym_pi(), sym::sym_sqrt(sym::sym_integer(2L))}) {
    EXPECT_EQ(show_walk(sym::sym_div(c, s), &flag), "1 | s");
    EXPECT_TRUE(flag);
  }
}

// ---- Poles ------------------------------------------------------------------------------------

std::vector<std::string> pole_texts(const sym::Poly& d) {
  auto poles = hw::poles_of(d);
  std::vector<std::string> out;
  if (!poles.ok()) return {ko::err_diagnostic(poles.err())};
  for (const hw::Pole& p : *poles) {
    auto [re, im] = parts(p.value);
    out.push_back(ko::py_repr(flt(re)) + (im == 0.0 && !std::signbit(im) ? "" : " " + ko::py_repr(flt(im))) + " x" +
                  std::to_string(p.multiplicity));
  }
  return out;
}

sym::Poly poly(std::vector<long> ascending) {
  sym::QCoeffs cs;
  for (long c : ascending) cs.emplace_back(c);
  return sym::poly_from_coeffs(sym::poly_gen("s"), std::move(cs));
}

TEST(LaplacePoles, FactorsRootsAndOrder) {
  ko::mp_set_prec(136);
  // (s - 1)^2 (s + 2) = s^3 - 3s + 2: two linear factors, no iteration.
  EXPECT_EQ(pole_texts(poly({2, -3, 0, 1})), (std::vector<std::string>{"-2.0 x1", "1.0 x2"}));
  // s^2 - s: the root at 0 is snapped to exactly zero and comes first.
  EXPECT_EQ(pole_texts(poly({0, -1, 1})), (std::vector<std::string>{"0.0 x1", "1.0 x1"}));
  // s^2 + 1: real parts snapped to zero.
  auto plus_i = pole_texts(poly({1, 0, 1}));
  ASSERT_EQ(plus_i.size(), 2u);
  EXPECT_EQ(plus_i[0].substr(0, 4), "0.0 ");
  EXPECT_EQ(plus_i[1].substr(0, 4), "0.0 ");
  // s^3 - 1: the real root first, then |im| = sqrt(3)/2.
  auto cube = hw::poles_of(poly({-1, 0, 0, 1}));
  ASSERT_TRUE(cube.ok());
  ASSERT_EQ(cube->size(), 3u);
  EXPECT_EQ(parts((*cube)[0].value), std::make_pair(1.0, 0.0));
  for (size_t k = 1; k < 3; ++k) {
    auto [re, im] = parts((*cube)[k].value);
    EXPECT_NEAR(re, -0.5, 1e-15);
    EXPECT_NEAR(std::fabs(im), std::sqrt(3.0) / 2, 1e-15);
    EXPECT_TRUE((*cube)[k].value.re.is(Kind::Mpf));
  }
  // Roots come back at the caller's precision, which is restored.
  EXPECT_EQ(ko::mp_get_prec(), 136u);
  EXPECT_EQ(ko::mpf_of((*cube)[1].value.re).prec(), 136);
  ko::mp_set_prec(53);
}

// ---- Inverse Laplace transform ---------------------------------------------------------------

PyResult laplace(const char* f, PyObj t) { return call("differential_equations:inverse_laplace", {str(f), t}); }

std::vector<std::string> pole_reprs(const PyResult& r) {
  std::vector<std::string> out;
  PyObj poles = entry(r, "poles");
  if (!poles.is(Kind::List)) return out;
  for (const PyObj& p : ko::items_of(poles)) out.push_back(ko::py_repr(p));
  return out;
}

TEST(InverseLaplace, Values) {
  struct Case {
    const char* f;
    PyObj t;
    double value;
    std::vector<std::string> poles;
  } cases[] = {
      {"1/s", num(0), 1.0, {"0.0"}},
      {"1/(s^2+1)", flt(std::numbers::pi / 2), 1.0, {"1j", "-1j"}},
      {"(s+1)/(s^2-1)", num(1), 2.71828182846, {"1.0"}},
      {"1/s^2", num(0), 0.0, {"0.0"}},
      {"1/s^2", num(2), 2.0, {"0.0"}},
      {"1/((s+1)*(s+2))", num(1), 0.232544157935, {"-2.0", "-1.0"}},
      {"1/(s^2+2*s+5)", num(1), 0.16725591462, {"(-1+2j)", "(-1-2j)"}},
      {"1/(s+1)^3", num(2), 0.270670566473, {"-1.0"}},
      {"1/(s^3-1)", num(1), 0.508358159984, {"1.0", "(-0.5+0.866025403784j)", "(-0.5-0.866025403784j)"}},
      {"1/(s^2+1)^2", num(1), 0.15058433947, {"1j", "-1j"}},
      // t^7/7! - t^5/5! + t^3/3! - t + sin t: a pole of multiplicity 8.
      {"1/(s^8*(s^2+1))", flt(1.5), 0.00010380356834, {"0.0", "1j", "-1j"}},
      {"1/((s^2+1)*(s^2+2))", num(1), std::round((std::sin(1.0) - std::sin(std::sqrt(2.0)) / std::sqrt(2.0)) * 1e12) / 1e12,
       {"1.41421356237j", "1j", "-1j", "-1.41421356237j"}},
      {"(2*s + 3)/(s^2 + 3*s + 2)", flt(0.5), std::round((std::exp(-0.5) + std::exp(-1.0)) * 1e12) / 1e12,
       {"-2.0", "-1.0"}},
  };
  for (const Case& c : cases) {
    PyResult r = laplace(c.f, c.t);
    ASSERT_TRUE(r.ok()) << c.f << ": " << ko::err_diagnostic(r.err());
    EXPECT_EQ(dict_keys(r), (std::vector<std::string>{"f", "poles"}));
    EXPECT_EQ(as_double(entry(r, "f")), c.value) << c.f;
    EXPECT_EQ(pole_reprs(r), c.poles) << c.f;
  }
}

TEST(InverseLaplace, RefusalsAndPrecisionRestored) {
  const std::string proper = "F(s) must be strictly proper (degree of numerator < degree of denominator)";
  const std::string degree = "denominators up to degree 10 are supported";
  struct Case {
    std::vector<PyObj> args;
    std::string msg;
  } cases[] = {
      {{str("0"), num(1)}, "F(s) is zero"},
      {{str("s - s"), num(1)}, "F(s) is zero"},
      {{str("s/(s+1)"), num(1)}, proper},
      {{str("(s+1)/(s+1)"), num(1)}, proper},
      {{str("s^2"), num(1)}, proper},
      {{str("1/(s^8*(s^3+1))"), num(1)}, degree},
      {{str("pi/s"), num(1)}, "F(s) needs rational coefficients"},
      {{str("exp(-s)/s"), num(1)}, "F(s) must be a rational function of s"},
      {{str("1/s"), num(-1)}, "t must be >= 0"},
      {{num(5), num(-1)}, "t must be >= 0"},
      {{num(5)}, "every input must be a finite number"},
      {{str("1/s"), flt(NAN)}, "every input must be a finite number"},
      {{str("1/s"), str("1")}, "every input must be a finite number"},
      {{num(5), num(1)}, "the expression is missing"},
      {{str("1/(s-1)"), num(1000)}, "the result is not finite (it overflows)"},
      {{str("1/(s^2+1)"), num(0)}, "the result is lost to cancellation"},
  };
  for (const Case& c : cases) {
    ko::mp_set_prec(90);
    EXPECT_TRUE(is_err(call("differential_equations:inverse_laplace", c.args), ErrKind::Value, c.msg))
        << ko::py_repr(c.args[0]);
    EXPECT_EQ(ko::mp_get_prec(), 90u);
  }
  EXPECT_TRUE(laplace("1/s", num(1)).ok());
  EXPECT_EQ(ko::mp_get_prec(), 90u);
  ko::mp_set_prec(53);
  // Keywords are not read: t given by name is missing.
  EXPECT_TRUE(is_err(call("differential_equations:inverse_laplace", {str("1/s")}, {{"t", num(1)}}), ErrKind::Value,
                     "every input must be a finite number"));
}

}  // namespace
