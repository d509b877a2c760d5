// Integrals of one variable that are 0 or nearly: the Taylor models'
// enclosure itself, and the capabilities that take an integrand 0 as
// written to 0.0, keep a tiny value's digits, give the rules' exact
// integral between the typed ends, and refuse with the bound reached.
// Expected values are exact (fractions) or 50-digit references (mpmath).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"
#include "procedures/steps.h"
#include "procedures/taylor_integral.h"
#include "py/work_budget.h"
#include "sym/values.h"

using namespace ko;
using namespace ko::calculus;

namespace {

sym::Expr expr_of_text(const char* text) {
  PyResult e = steps::parse(py_str_new(text));
  EXPECT_TRUE(e.ok()) << text;
  return e.ok() ? sym::expr_of(*e) : sym::sym_integer(0L);
}

mpq_class q(const char* decimal) {
  mpq_class v;
  const std::string s(decimal);
  const size_t dot = s.find('.');
  if (dot == std::string::npos) return mpq_class(mpz_class(s, 10));
  const std::string digits = s.substr(0, dot) + s.substr(dot + 1);
  mpz_class den = 1;
  for (size_t k = dot + 1; k < s.size(); ++k) den *= 10;
  v = mpq_class(mpz_class(digits, 10), den);
  v.canonicalize();
  return v;
}

// |x| + r of the enclosure, as a binary exponent (the enclosure within
// 2^e of 0).
long whole_exp(const Ball& b) {
  BigFloat w(64);
  mpfr_abs(w.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(w.get(), w.get(), b.rad.get(), MPFR_RNDU);
  return mpfr_zero_p(w.get()) ? LONG_MIN : long(mpfr_get_exp(w.get()));
}

TEST(TaylorModelIntegral, IntegrandsZeroAsWrittenEncloseZeroBelowTheDoubles) {
  struct Case {
    const char* f;
    const char* lo;
    const char* hi;
  };
  // Identities the multiplying out does not see: other arguments.
  const Case cases[] = {
      {"sin(2*x) - 2*sin(x)*cos(x)", "0", "1"},
      {"cos(2*x) - cos(x)^2 + sin(x)^2", "-0.3", "0.6"},
      {"exp(x)^3 - exp(3*x)", "0.1", "0.9"},
      {"sinh(2*x) - 2*sinh(x)*cosh(x)", "1.5", "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    std::optional<TaylorIntegral> t =
        taylor_model_integral(expr_of_text(c.f), "x", q(c.lo), q(c.hi), TaylorIntegralGoal{});
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->done);
    EXPECT_LE(whole_exp(t->enclosure), -1075);
  }
}

TEST(TaylorModelIntegral, NonzeroIntegralsSettleBetweenTypedEnds) {
  struct Case {
    const char* f;
    const char* lo;
    const char* hi;
    double value;  // exact or mpmath at 50 digits
  };
  const Case cases[] = {
      {"x^2", "0.1", "0.7", 0.114},
      {"exp(x)", "0.3", "1.1", 1.6543072163704300080746636402606650629043813286569},
      {"sin(2*x) - 2*sin(x)*cos(x) + 1e-300*x", "0", "1", 5e-301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    std::optional<TaylorIntegral> t =
        taylor_model_integral(expr_of_text(c.f), "x", q(c.lo), q(c.hi), TaylorIntegralGoal{});
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->done);
    EXPECT_EQ(mpfr_get_d(t->enclosure.mid.get(), MPFR_RNDN), c.value);
    EXPECT_LE(long(mpfr_get_exp(t->enclosure.rad.get())), long(mpfr_get_exp(t->enclosure.mid.get())) - 64);
  }
}

TEST(TaylorModelIntegral, WorkSpentGivesTheEnclosureReachedAndCountsIt) {
  TaylorIntegralGoal goal;
  goal.work = 400'000;
  const uint64_t before = work_budget().counter;
  std::optional<TaylorIntegral> t =
      taylor_model_integral(expr_of_text("sin(2*x) - 2*sin(x)*cos(x)"), "x", mpq_class(0), mpq_class(1), goal);
  const uint64_t spent = work_budget().counter - before;
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(t->done);
  // A true enclosure of 0, wider than the goal.
  EXPECT_GT(whole_exp(t->enclosure), -1075);
  BigFloat low(64);
  mpfr_abs(low.get(), t->enclosure.mid.get(), MPFR_RNDU);
  EXPECT_LE(mpfr_cmp(low.get(), t->enclosure.rad.get()), 0);
  // The ball jets count the work, up to the charge that passes the bound.
  EXPECT_GT(spent, 100'000u);
  EXPECT_LT(spent, goal.work + 2'000'000u);
}

TEST(TaylorModelIntegral, NoBallOverAPoleGivesNothing) {
  EXPECT_FALSE(taylor_model_integral(expr_of_text("1/x"), "x", mpq_class(-1), mpq_class(1), TaylorIntegralGoal{}));
}

// ---- The capabilities -----------------------------------------------------------------

struct Answer {
  std::string outcome, message;
  std::vector<std::pair<std::string, double>> values;
  double value(const std::string& name) const {
    for (const auto& [k, v] : values)
      if (k == name) return v;
    ADD_FAILURE() << "no output " << name;
    return NAN;
  }
};

Answer solve(const std::string& key, const std::string& inputs) {
  const std::string response = solve_json(calculus_model(), "{\"key\": \"" + key + "\", \"inputs\": " + inputs + "}");
  auto parsed = json_parse(response);
  EXPECT_TRUE(parsed.ok()) << response;
  Answer out;
  if (!parsed.ok()) return out;
  if (const JsonValue* o = parsed->find("outcome")) out.outcome = o->text();
  if (const JsonValue* m = parsed->find("message")) out.message = m->text();
  if (const JsonValue* vs = parsed->find("values"); vs && vs->is_array())
    for (const JsonValue& row : vs->items())
      // strtod: a subnormal (1e-320) is a number, not a range error. Outputs
      // that are lists (crossings) are not numbers and are left out.
      if (row.items()[1].is_number())
        out.values.emplace_back(row.items()[0].text(), std::strtod(row.items()[1].text().c_str(), nullptr));
  return out;
}

struct ExactCase {
  const char* key;
  const char* inputs;
  double exact;
};

// Each case solved, its first output the very double `exact`.
void expect_first_outputs(std::span<const ExactCase> cases) {
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Answer s = solve(c.key, c.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.values.at(0).second, c.exact);
  }
}

// A request refused, and the words of the refusal.
struct Refused {
  const char* key;
  const char* inputs;
  const char* message;
};

void expect_refused(std::span<const Refused> rows) {
  for (const Refused& r : rows) {
    SCOPED_TRACE(r.inputs);
    Answer s = solve(r.key, r.inputs);
    EXPECT_EQ(s.outcome, "INVALID_INPUT");
    EXPECT_EQ(s.message, r.message);
  }
}

// The rules' exact integral is the integral between the typed ends, 0.0
// where it is 0, and the error the approximation less it.
TEST(RulesExactIntegral, IsTheIntegralBetweenTheTypedEnds) {
  const ExactCase cases[] = {
      {"simpson_rule", R"j({"f": "x - 0.5", "a": 0, "b": 1, "n": 4})j", 0.0},
      {"midpoint_rule", R"j({"f": "x - 0.5", "a": 0, "b": 1, "n": 4})j", 0.0},
      {"trapezoid_rule", R"j({"f": "sin(x - 0.3)", "a": -0.7, "b": 1.3, "n": 4})j", 0.0},
      {"gauss_legendre", R"j({"f": "sin(x - 0.3)", "a": -0.7, "b": 1.3, "n": 3})j", 0.0},
      {"simpson_rule", R"j({"f": "x^3 - x", "a": -1.3, "b": 1.3, "n": 6})j", 0.0},
      {"gauss_legendre", R"j({"f": "x^5 - 2*x", "a": -0.3, "b": 0.3, "n": 4})j", 0.0},
      {"midpoint_rule", R"j({"f": "cos(2*pi*x)", "a": 0, "b": 1, "n": 5})j", 0.0},
      {"trapezoid_rule", R"j({"f": "cos(3*pi*x)", "a": -1, "b": 1, "n": 8})j", 0.0},
      {"simpson_rule", R"j({"f": "x^2", "a": 0.1, "b": 0.7, "n": 4})j", 0.114},
      {"gauss_legendre", R"j({"f": "exp(x)", "a": 0.3, "b": 1.1, "n": 3})j",
       1.6543072163704300080746636402606650629043813286569},
      {"midpoint_rule", R"j({"f": "cos(x)", "a": 0, "b": 0.5, "n": 3})j",
       0.4794255386042030002732879352155713880818033679406},
      {"trapezoid_rule", R"j({"f": "1/(1 + x^2)", "a": 0.2, "b": 1.7, "n": 5})j",
       0.84167669968621026925120057271248855186474868476579},
      {"simpson_rule", R"j({"f": "x^3 - x", "a": -1.2, "b": 0.9, "n": 4})j", -0.039375},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Answer s = solve(c.key, c.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value("exact"), c.exact);
    EXPECT_EQ(s.value("error"), s.value("approximation") - s.value("exact"));
  }
}

// An integrand 0 as written integrates to 0.0 in every capability of one
// variable that integrates it.
TEST(ZeroAsWritten, IntegratesToZeroInEachCapability) {
  const char* zeros[] = {
      "(x + 1)^2 - x^2 - 2*x - 1",
      "(2*x - 3)^3 - 8*x^3 + 36*x^2 - 54*x + 27",
      "sin(x)^2 + cos(x)^2 - 1",
      "cosh(x)^2 - sinh(x)^2 - 1",
      "exp(x)*exp(-x) - 1",
      "log(exp(x)) - x",
      "tan(x)*cos(x) - sin(x)",
      "sin(2*x) - 2*sin(x)*cos(x)",
      // Roots of constant multiples, composite arguments, and an absolute
      // value whose argument keeps its sign over [0.2, 1.1].
      "sqrt(4*x) - 2*sqrt(x)",
      "(8*x)^(1/3) - 2*x^(1/3)",
      "sqrt(x/4) - sqrt(x)/2",
      "sqrt(2*x) - sqrt(2)*sqrt(x)",
      "sin(2*(x + 1)) - 2*sin(x + 1)*cos(x + 1)",
      "cos(2*(x - 1)) - cos(x - 1)^2 + sin(x - 1)^2",
      "sin(3*(x + 2)) - 3*sin(x + 2) + 4*sin(x + 2)^3",
      "sqrt(x^2) - x",
      "sqrt((x - 2)^2) + x - 2",
      // Logs of powers whose base keeps its sign over [0.2, 1.1].
      "log(x^2) - 2*log(x)",
      "log((x - 2)^4) - 4*log(2 - x)",
      "log(sqrt(x)) - log(x)/2",
  };
  struct Capability {
    const char* key;
    bool counted;  // takes a number of subintervals or nodes
    std::vector<const char*> outputs;
  };
  const Capability capabilities[] = {
      {"definite_integral", false, {"integral"}},
      {"average_value", false, {"average_value"}},
      {"midpoint_rule", true, {"approximation", "exact"}},
      {"trapezoid_rule", true, {"approximation", "exact"}},
      {"simpson_rule", true, {"approximation", "exact"}},
      {"gauss_legendre", true, {"approximation", "exact"}},
      {"left_riemann_sum", true, {"approximation"}},
      {"right_riemann_sum", true, {"approximation"}},
      {"disk_volume", false, {"volume"}},
  };
  for (const char* f : zeros)
    for (const Capability& c : capabilities) {
      const std::string inputs =
          std::string("{\"f\": \"") + f + "\", \"a\": 0.2, \"b\": 1.1" + (c.counted ? ", \"n\": 4" : "") + "}";
      SCOPED_TRACE(std::string(c.key) + " " + inputs);
      Answer s = solve(c.key, inputs);
      ASSERT_EQ(s.outcome, "SOLVED") << s.message;
      for (const char* out : c.outputs) EXPECT_EQ(s.value(out), 0.0) << out;
    }
}

// A sum of terms each 0 by an identity the test of a zero as written does
// not know: balls settle it within half the smallest double of 0, and 0.0
// is its correctly rounded value (the check passes it), not a climb through
// every bit for a sign the sum does not have.
TEST(ZeroAsWritten, SumsOfTermsZeroByAnUnknownIdentityAreZero) {
  const ExactCase cases[] = {
      {"left_riemann_sum", R"j({"f": "atan(x) + atan(1/x) - pi/2", "a": 0.8, "b": 3.1, "n": 50})j", 0.0},
      {"right_riemann_sum", R"j({"f": "asin(x) + acos(x) - pi/2", "a": -0.5, "b": 0.9, "n": 200})j", 0.0},
  };
  expect_first_outputs(cases);
  // A sum that is not 0 keeps its digits beside terms that are.
  Answer near = solve("left_riemann_sum", R"j({"f": "atan(x) + atan(1/x) - pi/2 + 1e-30", "a": 0.8, "b": 3.1, "n": 50})j");
  ASSERT_EQ(near.outcome, "SOLVED") << near.message;
  EXPECT_NEAR(near.values.at(0).second, 2.3e-30, 1e-44);
}

// An integrand 0 only where its roots are real, or whose absolute value's
// argument changes sign inside the interval, is not called 0 there: the
// refusals of a value that is not real, and |x| - x's own integral.
TEST(ZeroAsWritten, NotZeroWhereARootIsNotRealOrAnAbsoluteValueTurns) {
  const Refused refused[] = {
      {"definite_integral", R"j({"f": "sqrt(4*x) - 2*sqrt(x)", "a": -2, "b": -1})j",
       "Definite integral: the function is not continuous (or not real) on the whole interval [-2, -1]."},
      {"definite_integral", R"j({"f": "sqrt(4*x) - 2*sqrt(x)", "a": -1, "b": 2})j",
       "Definite integral: the function is not continuous (or not real) on the whole interval [-1, 2]."},
      {"definite_integral", R"j({"f": "(8*x)^(1/3) - 2*x^(1/3)", "a": -2, "b": -1})j",
       "Definite integral: the expression is not real there."},
      {"trapezoid_rule", R"j({"f": "sqrt(4*x) - 2*sqrt(x)", "a": -2, "b": -1, "n": 4})j",
       "Trapezoidal rule: the expression is not real there."},
      {"right_riemann_sum", R"j({"f": "sqrt(9*x) - 3*sqrt(x)", "a": -1, "b": 1, "n": 4})j",
       "Right Riemann sum: the expression is not real there."},
      {"definite_integral", R"j({"f": "log(x^2) - 2*log(x)", "a": -2, "b": -1})j",
       "Definite integral: the function is not continuous (or not real) on the whole interval [-2, -1]."},
  };
  expect_refused(refused);
  const ExactCase answered[] = {
      {"definite_integral", R"j({"f": "sqrt(x^2) - x", "a": -1, "b": 1})j", 1.0},
      {"definite_integral", R"j({"f": "sqrt((x - 1)^2) - x + 1", "a": 0.5, "b": 4})j", 0.25},
      {"trapezoid_rule", R"j({"f": "sqrt(x^2) - x", "a": -1, "b": 1, "n": 2})j", 1.0},
      // log(x^2) is 2 log|x|: over [-2, -1] it is not 2 log(x), which is
      // not real there.
      {"definite_integral", R"j({"f": "log(x^2) - 2*log(-x)", "a": -2, "b": -1})j", 0.0},
  };
  expect_first_outputs(answered);
}

TEST(ZeroAsWritten, OtherCapabilitiesOfOneVariable) {
  const ExactCase cases[] = {
      {"polar_area", R"j({"r": "sin(theta)^2 + cos(theta)^2 - 1", "al": 0, "be": 2})j", 0.0},
      {"improper_integral", R"j({"f": "(sin(x)^2 + cos(x)^2 - 1)*exp(-x)", "a": 0})j", 0.0},
      {"improper_integral", R"j({"f": "((x + 1)^2 - x^2 - 2*x - 1)*exp(-x)", "a": 0.5})j", 0.0},
      {"improper_integral", R"j({"f": "(cosh(x)^2 - sinh(x)^2 - 1)/(1 + x^2)", "a": 2})j", 0.0},
      {"line_integral_scalar", R"j({"f": "x^2 + y^2 - 1", "xt": "cos(t)", "yt": "sin(t)", "t0": 0, "t1": 3})j", 0.0},
      {"definite_integral", R"j({"f": "exp(x) - exp(1) + 1", "a": 0, "b": 1})j", 0.0},
      // Curves that coincide bound no area and sweep no volume; a radius 0
      // as written sweeps none, nor a surface.
      {"area_between_curves", R"j({"f": "(x + 1)^2", "g": "x^2 + 2*x + 1", "a": 0, "b": 2})j", 0.0},
      {"area_between_curves", R"j({"f": "x*(x - 1)", "g": "x^2 - x", "a": -0.3, "b": 2.7})j", 0.0},
      {"washer_volume", R"j({"f": "(x + 1)^2", "g": "x^2 + 2*x + 1", "a": 0.3, "b": 1.7})j", 0.0},
      {"washer_volume", R"j({"f": "(x + 1)^2 - x^2 - 2*x - 1", "g": "0", "a": 0, "b": 1})j", 0.0},
      {"shell_volume", R"j({"f": "(2*x - 3)^3 - 8*x^3 + 36*x^2 - 54*x + 27", "a": 0.3, "b": 1.7})j", 0.0},
      {"surface_area_revolution", R"j({"f": "(x + 1)^2 - x^2 - 2*x - 1", "a": 0, "b": 1})j", 0.0},
      {"surface_area_revolution", R"j({"f": "sin(x)^2 + cos(x)^2 - 1", "a": -0.7, "b": 2.3})j", 0.0},
      // Roots of constant multiples, composite arguments and an absolute
      // value of one sign on the interval.
      {"improper_integral", R"j({"f": "(sqrt(4*x) - 2*sqrt(x))*exp(-x)", "a": 0})j", 0.0},
      {"improper_integral", R"j({"f": "(sin(2*(x + 1)) - 2*sin(x + 1)*cos(x + 1))*exp(-x)", "a": 0})j", 0.0},
      {"improper_integral", R"j({"f": "(sqrt(x^2) - x)*exp(-x)", "a": 1})j", 0.0},
      {"surface_area_revolution", R"j({"f": "sqrt(4*x) - 2*sqrt(x)", "a": 1, "b": 2})j", 0.0},
      {"surface_area_revolution", R"j({"f": "sqrt(x^2) - x", "a": 0.5, "b": 3})j", 0.0},
      // sin(x) over [0.5, 3] is positive by balls over the interval's halves.
      {"definite_integral", R"j({"f": "sqrt(sin(x)^2) - sin(x)", "a": 0.5, "b": 3})j", 0.0},
  };
  expect_first_outputs(cases);
}

// A region under a curve that is 0 as written has no area, and so no
// centroid: refused in those words, not as a failed check.
TEST(ZeroAsWritten, ACentroidOfNoAreaIsRefusedInWords) {
  Answer s = solve("centroid_region", R"j({"f": "(x + 1)^2 - x^2 - 2*x - 1", "a": 0, "b": 1})j");
  EXPECT_EQ(s.outcome, "INVALID_INPUT");
  EXPECT_EQ(s.message,
            "Centroid of a region under a curve: f is 0 on [a, b]: the region under it has area 0 and no centroid.");
}

// A pole inside the interval is refused as before, 0 as written or not.
TEST(ZeroAsWritten, ContinuityIsAskedFirst) {
  Answer s = solve("definite_integral", R"j({"f": "(x^2 - 1)/x - x + 1/x", "a": -1, "b": 1})j");
  EXPECT_EQ(s.outcome, "INVALID_INPUT");
  EXPECT_EQ(s.message.find("not continuous") != std::string::npos || s.message.find("pole") != std::string::npos,
            true)
      << s.message;
}

// A tiny integral that is not 0 keeps its digits.
TEST(ZeroAsWritten, TinyIntegralsThatAreNotZeroKeepTheirDigits) {
  const ExactCase cases[] = {
      {"definite_integral", R"j({"f": "1e-30*x^2", "a": 0, "b": 1})j", 3.3333333333333333e-31},
      {"definite_integral", R"j({"f": "sin(x)^2 + cos(x)^2 - 1 + 1e-300*x", "a": 0, "b": 1})j", 5e-301},
      {"definite_integral", R"j({"f": "sin(x)^2 + cos(x)^2 - 1 + 1e-320", "a": 0, "b": 1})j", 1e-320},
      {"definite_integral", R"j({"f": "sin(2*x) - 2*sin(x)*cos(x) + 1e-300*x", "a": 0, "b": 1})j", 5e-301},
      {"definite_integral", R"j({"f": "sin(2*(x + 1)) - 2*sin(x + 1)*cos(x + 1) + 1e-300*x", "a": 0, "b": 1})j",
       5e-301},
      {"definite_integral", R"j({"f": "sqrt(4*x) - 2*sqrt(x) + 1e-300*x", "a": 1, "b": 2})j", 1.5e-300},
      {"definite_integral", R"j({"f": "sqrt(x^2) - x + 1e-300", "a": 0.5, "b": 3.6})j", 3.1e-300},
      {"definite_integral", R"j({"f": "sin(x)^2 + cos(x)^2 - 1.0000001", "a": 0, "b": 1})j", -1e-7},
      // -1e-6 (2/3) (2^(3/2) - 1)
      {"definite_integral", R"j({"f": "sqrt(4*x) - 2.000001*sqrt(x)", "a": 1, "b": 2})j", -1.2189514164974602e-06},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.inputs);
    Answer s = solve(c.key, c.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value("integral"), c.exact);
  }
  // The sums and rules keep theirs too.
  const ExactCase sums[] = {
      {"trapezoid_rule", R"j({"f": "sqrt(4*x) - 2*sqrt(x) + 1e-300*x", "a": 1, "b": 2, "n": 4})j", 1.5e-300},
      {"gauss_legendre", R"j({"f": "sin(2*(x + 1)) - 2*sin(x + 1)*cos(x + 1) + 1e-300*x", "a": 0, "b": 1, "n": 3})j",
       5e-301},
      // h (x_1 + ... + x_10) 1e-300 at the doubles' nodes x_k = k h and
      // step h = 0.1, a rounding above 5.5e-301.
      {"right_riemann_sum", R"j({"f": "sin(x)^2 + cos(x)^2 - 1 + 1e-300*x", "a": 0, "b": 1, "n": 10})j",
       5.500000000000001e-301},
      {"left_riemann_sum", R"j({"f": "sin(x)^2 + cos(x)^2 - 1.0000001", "a": 0, "b": 1, "n": 10})j",
       -1.0000000000000001e-07},
  };
  for (const ExactCase& c : sums) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    Answer s = solve(c.key, c.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(s.value("approximation"), c.exact);
  }
}

// A constant beside a part 0 as written is not 0, however far below the
// part's own terms it lies and wherever the doubles' parts overflow: the
// probe of the integrand's cancellation sees it past e^750 (whose terms'
// rounding no double holds) and along [a, infinity), weighed there by the
// span each point stands for. References from mpmath at 50 digits of the
// constant times the rest.
TEST(ZeroAsWritten, AConstantBesideAPartZeroAsWrittenIsNotZero) {
  const ExactCase cases[] = {
      {"improper_integral", R"j({"f": "(sqrt(4x) - 2 sqrt(x) + 1e-20)*exp(-x)", "a": 1})j", 3.678794411714423e-21},
      {"improper_integral", R"j({"f": "(sqrt(4x) - 2 sqrt(x) + 1e-100)*1e100*exp(-x)", "a": 1})j",
       0.36787944117144233},
      {"improper_integral", R"j({"f": "((x + 1)^2 - x^2 - 2*x - 1 + 1e-20)/(1 + x^2)", "a": 1})j",
       7.853981633974482e-21},
      {"improper_integral", R"j({"f": "(sin(x)^2 + cos(x)^2 - 1 + 1e-30)*x*exp(-x)", "a": 2})j",
       4.060058497098381e-31},
      {"definite_integral", R"j({"f": "(sqrt(4x) - 2 sqrt(x) + 1e-300)*exp(x)", "a": 700, "b": 800})j",
       2.7263745721125664e+47},
      {"average_value", R"j({"f": "(sqrt(4x) - 2 sqrt(x) + 1e-300)*exp(x)", "a": 700, "b": 800})j",
       2.7263745721125666e+45},
      {"trapezoid_rule", R"j({"f": "(sqrt(4x) - 2 sqrt(x) + 1e-300)*exp(x)", "a": 700, "b": 800, "n": 10})j",
       1.3633110688900953e+48},
      {"midpoint_rule", R"j({"f": "(log(x^2) - 2*log(x) + 1e-300)*exp(x)", "a": 700, "b": 800, "n": 4})j",
       2.540063111894758e+43},
  };
  expect_first_outputs(cases);
}

// A curve whose derivative is real where the curve itself is not has no
// length and sweeps no surface: refused in the words of its domain, 0 as
// written or not.
TEST(ZeroAsWritten, ACurveWithNoRealValuesHasNoLengthOrSurface) {
  const Refused refused[] = {
      {"arc_length", R"j({"f": "log(x - 5)", "a": 0.1, "b": 1})j",
       "Arc length of a graph: the function is not continuous (or not real) on the whole interval [0.1, 1]."},
      {"arc_length", R"j({"f": "(sin(x)^2 + cos(x)^2 - 1)*sqrt(-x - 1)", "a": 0, "b": 2})j",
       "Arc length of a graph: the function is not continuous (or not real) on the whole interval [0, 2]."},
      {"surface_area_revolution", R"j({"f": "(sin(x)^2 + cos(x)^2 - 1)*log(x - 5)", "a": 0.1, "b": 1})j",
       "Surface area of revolution: the function is not continuous (or not real) on the whole interval [0.1, 1]."},
      {"parametric_arc_length",
       R"j({"xt": "t + (sin(t)^2 + cos(t)^2 - 1)*log(t - 5)", "yt": "t", "t0": 0.1, "t1": 1})j",
       "Arc length of a parametric curve: the function is not continuous (or not real) on the whole interval "
       "[0.1, 1]."},
  };
  expect_refused(refused);
}

// Where the models' work ends first, the refusal says how small the
// integral is known to be, not that it did not converge. (A square with
// rational coefficients, sqrt(x^2 + 2x + 1) - x - 1, is read as |x + 1| -
// x - 1 and is 0; pi's square is not read.)
TEST(ZeroAsWritten, RefusalStatesTheBoundReached) {
  Answer s = solve("definite_integral", R"j({"f": "sqrt(x^2 + 2*pi*x + pi^2) - x - pi", "a": 0, "b": 1})j");
  EXPECT_EQ(s.outcome, "INVALID_INPUT");
  const std::string prefix = "Definite integral: the integral cannot be computed reliably: its size is below ";
  EXPECT_EQ(s.message.substr(0, prefix.size()), prefix) << s.message;
  EXPECT_NE(s.message.find("could not be settled further within the work allowed"), std::string::npos);
  const double bound = std::strtod(s.message.c_str() + prefix.size(), nullptr);
  EXPECT_GT(bound, 0.0);
  EXPECT_LT(bound, 1e-20);
}

}  // namespace
