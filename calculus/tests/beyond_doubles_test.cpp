// Values beyond the doubles, worded in one place: the check finisher's
// rule for outputs handed over in big floats (too large; below the normal
// doubles shown with a note under their output, or too small where the
// output asked for is 0 as a double), the words of each output, and the
// requests that showed each rule, through the model's run and through the
// JSON answer. Expected values are mpmath's (60 to 2000
// digits), rounded once to the nearest double.
#include <gtest/gtest.h>

#include "capability_test_util.h"

#include <string>
#include <vector>

#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/steps.h"
#include "py/containers.h"

using namespace ko;
using namespace ko::calculus;
using namespace captest;

namespace {

// 2^e as an output value handed over in big floats (or as its Float).
PyObj power_of_two(long e, bool negative = false) {
  BigFloat v = BigFloat::from_si(negative ? -1 : 1, 64);
  mpfr_mul_2si(v.get(), v.get(), e, MPFR_RNDN);
  return output_value(v);
}

}  // namespace

// ---- The finisher's rules --------------------------------------------------------------

TEST(BeyondDoubles, OutputsAreShownNotedOrRefusedByOneRule) {
  const PyObj tiny = power_of_two(-1100);        // 7.4e-332, whose nearest double is 0
  const PyObj subnormal = power_of_two(-1070);   // 7.9e-323, a subnormal's worth
  const PyObj huge = power_of_two(1100);         // 1.4e331
  BigFloat nan_value(64);
  const PyObj not_finite = mpf_obj_new(std::move(nan_value));
  struct Case {
    const char* what;
    const char* capability;
    const char* asked;
    PyObj outputs;
    std::string refusal;             // empty: shown
    std::vector<double> shown;       // the numbers as shown, in order
    std::vector<ResultNote> notes;
  };
  const std::string normal = ", below the smallest normal double";
  const std::string below = ", below the smallest double";
  const Case cases[] = {
      // A subnormal is shown with its note, asked for or not, alone or not.
      {"a subnormal beside a double", "error_function", "erf",
       steps::dict({{"erf", PyObj::flt(1.0)}, {"erfc", subnormal}}), "", {1.0, 0x1p-1070},
       {{"erfc", "erfc(x) is about 7.9e-323" + normal}}},
      {"a subnormal asked for and alone", "left_riemann_sum", "approximation",
       steps::dict({{"approximation", subnormal}}), "", {0x1p-1070},
       {{"approximation", "the Riemann sum is about 7.9e-323" + normal}}},
      {"every number subnormal", "regularized_gamma", "P", steps::dict({{"P", subnormal}, {"Q", subnormal}}), "",
       {0x1p-1070, 0x1p-1070}, {{"P", "P is about 7.9e-323" + normal}, {"Q", "Q is about 7.9e-323" + normal}}},
      // One whose nearest double is 0 is shown as 0 beside the output asked
      // for, and refuses the answer as that output.
      {"an underflow beside the output asked for", "error_function", "erf",
       steps::dict({{"erf", PyObj::flt(1.0)}, {"erfc", tiny}}), "", {1.0, 0.0},
       {{"erfc", "erfc(x) is about 7.4e-332" + below}}},
      {"an exact 0 is a double", "error_function", "erf", steps::dict({{"erf", PyObj::flt(0.0)}, {"erfc", tiny}}), "",
       {0.0, 0.0}, {{"erfc", "erfc(x) is about 7.4e-332" + below}}},
      {"the output asked for underflows", "regularized_gamma", "P",
       steps::dict({{"P", tiny}, {"Q", PyObj::flt(1.0)}}), "P is about 7.4e-332, too small for double precision", {},
       {}},
      {"alone and asked for", "left_riemann_sum", "approximation", steps::dict({{"approximation", tiny}}),
       "the Riemann sum is about 7.4e-332, too small for double precision", {}, {}},
      {"negative, beside a text", "derivative_at_point", "derivative",
       steps::dict({{"derivative", power_of_two(-1100, true)}, {"derivative_expression", py_str_new("exp(x)")}}),
       "the derivative is about -7.4e-332, too small for double precision", {}, {}},
      {"no output asked for", "", "", steps::dict({{"w", tiny}}), "", {0.0}, {{"w", "w is about 7.4e-332" + below}}},
      // Past the largest double the answer is refused, the first such output
      // named, before any value too small.
      {"past the largest double", "tangent_line", "slope",
       steps::dict({{"slope", tiny}, {"intercept", huge}, {"y0", PyObj::flt(1.0)}}),
       "the intercept is too large for double precision", {}, {}},
      {"a true infinity", "derivative_at_point", "derivative", steps::dict({{"derivative", not_finite}}),
       "the result is not finite", {}, {}},
      {"past even the big floats' range", "newton_method", "x_n",
       steps::dict({{"x_n", PyObj::flt(2.65e39)}, {"f_x_n", output_past_range(false)}}),
       "f(x_n) is too large for double precision", {}, {}},
      // A list names its item; the note goes under the list.
      {"items of a vector", "curl", "curl",
       steps::dict({{"curl", py_list_new({tiny, PyObj::flt(2.0), power_of_two(-1070, true)})}}), "", {0.0, 2.0, -0x1p-1070},
       {{"curl", "the first component of the curl is about 7.4e-332" + below},
        {"curl", "the third component of the curl is about -7.9e-323" + normal}}},
      {"a list asked for, all of it underflowing", "curl", "curl", steps::dict({{"curl", py_list_new({tiny, tiny})}}),
       "the first component of the curl is about 7.4e-332, too small for double precision", {}, {}},
      {"a list asked for, with an exact 0", "curl", "curl",
       steps::dict({{"curl", py_list_new({PyObj::flt(0.0), tiny})}}), "", {0.0, 0.0},
       {{"curl", "the second component of the curl is about 7.4e-332" + below}}},
      {"a list beside the output asked for", "taylor_polynomial", "value",
       steps::dict({{"coefficients", py_list_new({tiny, tiny})}, {"value", PyObj::flt(1.0)}}), "", {0.0, 0.0, 1.0},
       {{"coefficients", "c_0 is about 7.4e-332" + below}, {"coefficients", "c_1 is about 7.4e-332" + below}}},
      {"an iterate past the doubles", "newton_method", "x_n",
       steps::dict({{"x_n", PyObj::flt(1.0)}, {"iterates", py_list_new({PyObj::flt(1.0), huge})}}),
       "x_2 is too large for double precision", {}, {}},
      // A Float a procedure hands over below the normal doubles is noted too.
      {"a subnormal Float", "error_function", "erf",
       steps::dict({{"erf", PyObj::flt(1.0)}, {"erfc", PyObj::flt(5e-324)}}), "", {1.0, 5e-324},
       {{"erfc", "erfc(x) is about 4.9e-324" + normal}}},
      // Words of no capability fall back to the output's name.
      {"an output with no words", "no_such_capability", "", steps::dict({{"w", huge}}),
       "w is too large for double precision", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<ShownOutputs> shown = shown_outputs(c.capability, c.asked, c.outputs);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(shown.ok());
      EXPECT_EQ(shown.err(), PyErr::value(c.refusal));
      continue;
    }
    ASSERT_TRUE(shown.ok()) << shown.err().msg;
    std::vector<double> numbers;
    for (const auto& [k, v] : dict_items_of(shown->outputs)) {
      if (v.is(Kind::List)) {
        for (const PyObj& item : items_of(v)) numbers.push_back(item.as_float());
      } else {
        ASSERT_TRUE(v.is(Kind::Float));
        numbers.push_back(v.as_float());
      }
    }
    EXPECT_EQ(numbers, c.shown);
    for (double d : numbers) EXPECT_FALSE(d == 0 && std::signbit(d)) << "a 0 shown as -0";
    EXPECT_EQ(shown->notes, c.notes);
  }
}

// The finisher knows the output asked for from the pack: its primary output.
TEST(BeyondDoubles, TheOutputAskedForIsThePacksPrimary) {
  EXPECT_EQ(asked_output("regularized_gamma"), "P");
  EXPECT_EQ(asked_output("left_riemann_sum"), "approximation");
  EXPECT_EQ(asked_output("hessian_classification"), "D");
  EXPECT_EQ(asked_output("no_such_capability"), "");
}

TEST(BeyondDoubles, OutputWords) {
  EXPECT_EQ(output_words("error_function", "erfc"), "erfc(x)");
  EXPECT_EQ(output_words("tangent_line", "intercept"), "the intercept");
  EXPECT_EQ(output_words("linear_approximation", "approximation"), "L(x1)");
  EXPECT_EQ(output_words("simpson_rule", "approximation"), "the approximation");
  EXPECT_EQ(output_words("numerical_derivative", "exact"), "the exact derivative");
  EXPECT_EQ(output_words("no_such_capability", "w"), "w");
  EXPECT_EQ(output_item_words("newton_method", "iterates", 2), "x_3");
  EXPECT_EQ(output_item_words("taylor_polynomial", "coefficients", 0), "c_0");
  EXPECT_EQ(output_item_words("critical_points_classify", "critical_points", 10), "the 11th critical point");
  EXPECT_EQ(output_item_words("curl", "curl", 1), "the second component of the curl");
  EXPECT_EQ(output_item_words("no_such_capability", "w", 0), "item 1 of w");
}

// ---- The requests that showed the rules -----------------------------------------------

// One rule for every output, on the requests that showed it: a value a
// double holds in part is shown as its nearest double with a note "below the
// smallest normal double", alone or not; one whose nearest double is 0 is
// shown as 0 with a note "below the smallest double" beside the output asked
// for, and refuses the answer, with its size, where it is that output.
TEST(BeyondDoubles, AValueBelowTheDoublesIsShownWithItsNoteOrRefusedWithItsSize) {
  const NotedCase noted[] = {
      // Subnormals, asked for and alone: 4.1469920964318e-322 and
      // 1.1408299965506e-321, e^-740 (e - 1), e^-745, Gamma(-177.5) =
      // 6.7e-324, B(520, 520) = 1.3198122875e-314.
      {"left_riemann_sum", {{"f", txt("exp(x)")}, {"a", num(-760)}, {"b", num(-740)}, {"n", TypedInput::integer(1000)}},
       "approximation", 4.15e-322, "the Riemann sum is about 4.1e-322"},
      {"right_riemann_sum", {{"f", txt("exp(x)")}, {"a", num(-760)}, {"b", num(-740)}, {"n", TypedInput::integer(8)}},
       "approximation", 1.14e-321, "the Riemann sum is about 1.1e-321"},
      {"definite_integral", {{"f", txt("exp(x)")}, {"a", num(-740)}, {"b", num(-739)}}, "integral", 7.2e-322,
       "the integral is about 7.2e-322"},
      {"laplacian", {{"f", txt("exp(x)")}, {"p", vec({-745, 0, 0})}}, "laplacian", 5e-324,
       "the Laplacian is about 2.8e-324"},
      {"gamma_function", {{"x", num(-177.5)}}, "gamma", 5e-324, "Gamma(x) is about 6.7e-324"},
      {"beta_function", {{"a", num(520)}, {"b", num(520)}}, "beta", 1.3198122873e-314, "B(a, b) is about 1.3e-314"},
      // Beside the output asked for: erfc(27) = 5.237e-319, erfc(30) =
      // 2.6e-393, Q(2, 800) = 801 e^-800.
      {"error_function", {{"x", num(27)}}, "erfc", 5.23705e-319, "erfc(x) is about 5.2e-319"},
      {"error_function", {{"x", num(30)}}, "erfc", 0.0, "erfc(x) is about 2.6e-393"},
      {"regularized_gamma", {{"a", num(2)}, {"x", num(800)}}, "Q", 0.0, "Q is about 2.9e-345"},
      {"taylor_polynomial", {{"f", txt("exp(x)")}, {"a", num(0)}, {"n", TypedInput::integer(10)}, {"x1", num(1e-30)}},
       "error", 0.0, "the error f(x1) - T_n(x1) is about 2.5e-338"},
      // The exact Newton steps from 680 end 2.7e-324 off the root's height:
      // its nearest double is the smallest subnormal.
      {"newton_method", {{"f", txt("exp(-x) - 1e-300")}, {"x0", num(680)}, {"n", TypedInput::integer(16)}}, "f_x_n",
       5e-324, "f(x_n) is about 2.7e-324"},
      {"linear_approximation", {{"f", txt("cosh(x)/sinh(x)")}, {"a", num(722)}, {"x1", num(722.722)}}, "slope", 0.0,
       "the slope is about -3.0e-627"},
      {"linear_approximation", {{"f", txt("cosh(x)/sinh(x)")}, {"a", num(722)}, {"x1", num(722.722)}}, "error", 0.0,
       "the error f(x1) - L(x1) is about 1.0e-627"},
      {"tangent_plane", {{"f", txt("sin(cos(exp(x*y)))")}, {"p", vec({760, -30})}}, "fx", 0.0, "f_x is about 2.4e-19803"},
      {"tangent_plane", {{"f", txt("sin(cos(exp(x*y)))")}, {"p", vec({760, -30})}}, "fy", 0.0, "f_y is about -6.1e-19802"},
      {"parametric_slope", {{"xt", txt("exp(t) + t")}, {"yt", txt("3*exp(t)")}, {"t0", num(700)}}, "d2y_dx2", 0.0,
       "d2y/dx2 is about 2.9e-608"},
  };
  for (const NotedCase& c : noted) expect_noted(c);
  // The others, each its nearest double.
  const struct {
    const char* key;
    Inputs inputs;
    const char* output;
    double value;
  } others[] = {
      {"error_function", {{"x", num(30)}}, "erf", 1.0},
      {"regularized_gamma", {{"a", num(2)}, {"x", num(800)}}, "P", 1.0},
      {"taylor_polynomial", {{"f", txt("exp(x)")}, {"a", num(0)}, {"n", TypedInput::integer(10)}, {"x1", num(1e-30)}},
       "value", 1.0},
      {"newton_method", {{"f", txt("exp(-x) - 1e-300")}, {"x0", num(680)}, {"n", TypedInput::integer(16)}}, "x_n",
       690.7755278982137},
      {"linear_approximation", {{"f", txt("cosh(x)/sinh(x)")}, {"a", num(722)}, {"x1", num(722.722)}}, "approximation",
       1.0},
      {"tangent_plane", {{"f", txt("sin(cos(exp(x*y)))")}, {"p", vec({760, -30})}}, "c", 0.8414709848078965},
      {"tangent_plane", {{"f", txt("sin(cos(exp(x*y)))")}, {"p", vec({760, -30})}}, "z0", 0.8414709848078965},
      // 3 e^700 / (e^700 + 1), whose nearest double is 3.
      {"parametric_slope", {{"xt", txt("exp(t) + t")}, {"yt", txt("3*exp(t)")}, {"t0", num(700)}}, "dy_dx", 3.0},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(std::string(o.key) + " " + o.output);
    const NativeOutcome out = run(o.key, o.inputs);
    ASSERT_TRUE(accepted(out));
    EXPECT_EQ(number(out, o.output), o.value);
  }
  // The curl's second component, 1.1184e-05, between two of e^-800, each
  // noted under the curl.
  const NativeOutcome curl = run("curl", {{"P", txt("exp(x)*exp(y)/exp(x + y)")},
                                          {"Q", txt("exp(-x - y - z)")},
                                          {"R", txt("(1 - cos(x))/x^2")},
                                          {"p", vec({300, 300, 200})}});
  ASSERT_TRUE(accepted(curl));
  EXPECT_EQ(numbers(curl, "curl"), (std::vector<double>{0.0, 1.1184109081811194e-05, 0.0}));
  EXPECT_EQ(curl.notes,
            (std::vector<ResultNote>{
                {"curl", "the first component of the curl is about 3.7e-348, below the smallest double"},
                {"curl", "the third component of the curl is about -3.7e-348, below the smallest double"}}));
  // Where the output asked for is 0 as a double, the answer is refused with
  // its size: e^-800, e^-790 - e^-800, e^-800 (1 - 1/e), a left sum of
  // 3.63e-348, (1e-160/4)^3 30, P(5, 1e-70) = 1e-350 / 120, roots -+1e-350
  // and -+1.4e-350, L = 1e-700, Gamma(-200.5) = -2.8e-376, B(3000, 3000).
  const struct {
    const char* key;
    Inputs inputs;
    const char* refusal;
  } refused[] = {
      {"laplacian", {{"f", txt("exp(x)")}, {"p", vec({-800, 0, 0})}}, "the Laplacian is about 3.7e-348"},
      {"definite_integral", {{"f", txt("exp(x)")}, {"a", num(-800)}, {"b", num(-790)}}, "the integral is about 8.1e-344"},
      {"definite_integral", {{"f", txt("exp(-x)")}, {"a", num(800)}, {"b", num(801)}}, "the integral is about 2.3e-348"},
      {"left_riemann_sum", {{"f", txt("exp(x)")}, {"a", num(-820)}, {"b", num(-800)}, {"n", TypedInput::integer(1000)}},
       "the Riemann sum is about 3.6e-348"},
      {"right_riemann_sum", {{"f", txt("x^2")}, {"a", num(0)}, {"b", num(1e-160)}, {"n", TypedInput::integer(4)}},
       "the Riemann sum is about 4.7e-481"},
      {"regularized_gamma", {{"a", num(5)}, {"x", num(1e-70)}}, "P is about 8.3e-353"},
      {"critical_points_classify", {{"f", txt("x^3 - 3*(10^(-50))^14*x")}}, "the first critical point is about -1.0e-350"},
      {"critical_points_classify", {{"f", txt("x^3 - 6*(10^(-50))^14*x")}}, "the first critical point is about -1.4e-350"},
      // L = 1e-700; the terms are not 0 where 10^(-700 n) passes even the big
      // floats' exponents.
      {"ratio_test", {{"a", txt("((10^(-50))^14)^n")}}, "L is about 1.0e-700"},
      {"gamma_function", {{"x", num(-200.5)}}, "Gamma(x) is about -2.8e-376"},
      {"beta_function", {{"a", num(3000)}, {"b", num(3000)}}, "B(a, b) is about 4.3e-1808"},
      // Below even the big floats' range, its size from its logarithm.
      {"beta_function", {{"a", num(1e9)}, {"b", num(1e9)}}, "B(a, b) is about 5.3e-602059996"},
      {"regularized_gamma", {{"a", num(2e12)}, {"x", num(1e12)}}, "P is about 1.1e-167765509431"},
      // An exponent past a long is itself given to two digits.
      {"beta_function", {{"a", num(1e308)}, {"b", num(1e308)}}, "B(a, b) is about 10^(-6.0e307)"},
      {"regularized_gamma", {{"a", num(1)}, {"x", num(1e300)}}, "Q is about 10^(-4.3e299)"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.key);
    expect_refusal(run(r.key, r.inputs), std::string(r.refusal) + ", too small for double precision");
  }
}

// Roots below the normal doubles beside ordinary outputs: each its nearest
// double, with its size, never a bare 0 nor lost beside another root.
TEST(BeyondDoubles, RootsBelowTheDoublesAreNotedBesideTheOthers) {
  const std::string below = ", below the smallest double";
  // f' = (x - 1)(x^2 - 2e-700): critical points -+1.4e-350 and 1.
  const NativeOutcome critical =
      run("critical_points_classify", {{"f", txt("x^4/4 - x^3/3 - (10^(-50))^14*x^2 + 2*(10^(-50))^14*x")}});
  ASSERT_TRUE(accepted(critical));
  EXPECT_EQ(numbers(critical, "critical_points"), (std::vector<double>{0.0, 0.0, 1.0}));
  EXPECT_EQ(numbers(critical, "local_maxima"), (std::vector<double>{0.0}));
  EXPECT_EQ(numbers(critical, "local_minima"), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(note_texts(critical), (std::vector<std::string>{"the first critical point is about -1.4e-350" + below,
                                                            "the second critical point is about 1.4e-350" + below,
                                                            "the first local maximum is about 1.4e-350" + below,
                                                            "the first local minimum is about -1.4e-350" + below}));
  // f' = 3x^2 - 3e-700 inside [-1, 1]; f(1) = 1 - 3e-700.
  const NativeOutcome extrema =
      run("extrema_on_interval", {{"f", txt("x^3 - 3*(10^(-50))^14*x")}, {"a", num(-1)}, {"b", num(1)}});
  ASSERT_TRUE(accepted(extrema));
  EXPECT_EQ(number(extrema, "absolute_max"), 1.0);
  EXPECT_EQ(numbers(extrema, "critical_points"), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(note_texts(extrema), (std::vector<std::string>{"the first critical point is about -1.0e-350" + below,
                                                           "the second critical point is about 1.0e-350" + below}));
  // f' = 3x^2 - 3e-640: the roots -+1e-320 are subnormals.
  const NativeOutcome subnormal = run("critical_points_classify", {{"f", txt("x^3 - 3*(10^(-40))^16*x")}});
  ASSERT_TRUE(accepted(subnormal));
  EXPECT_EQ(numbers(subnormal, "critical_points"), (std::vector<double>{-1e-320, 1e-320}));
  EXPECT_EQ(note_texts(subnormal),
            (std::vector<std::string>{
                "the first critical point is about -1.0e-320, below the smallest normal double",
                "the second critical point is about 1.0e-320, below the smallest normal double",
                "the first local maximum is about -1.0e-320, below the smallest normal double",
                "the first local minimum is about 1.0e-320, below the smallest normal double"}));
  // x^2 and 1e-106 x meet at 0 and 1e-106, enclosing (1e-106)^3 / 6; with
  // 1e-700 x that area, 1.7e-2101, is the output asked for and is refused.
  const NativeOutcome enclosed = run("area_enclosed_curves", {{"f", txt("x^2")}, {"g", txt("(10^(-53))^2*x")}});
  ASSERT_TRUE(accepted(enclosed));
  EXPECT_EQ(numbers(enclosed, "intersections"), (std::vector<double>{0.0, 1e-106}));
  EXPECT_EQ(note_texts(enclosed),
            (std::vector<std::string>{"the area is about 1.7e-319, below the smallest normal double"}));
  expect_refusal(run("area_enclosed_curves", {{"f", txt("x^2")}, {"g", txt("(10^(-50))^14*x")}}),
                 "the area is about 1.7e-2101, too small for double precision");
}

// "Not finite" only for a true infinity; a finite value past the doubles is
// too large, named; a result whose every output is a double is answered.
TEST(BeyondDoubles, AFiniteValuePastTheDoublesIsTooLargeInItsOwnWords) {
  const struct {
    const char* key;
    Inputs inputs;
    const char* refusal;
  } refused[] = {
      // e^756 / 756 is 2.8e325.
      {"derivative_at_point", {{"f", txt("exp(x)/x")}, {"a", num(756)}}, "the derivative is too large for double precision"},
      {"second_derivative_at_point", {{"f", txt("exp(x)/x")}, {"a", num(756)}},
       "the second derivative is too large for double precision"},
      {"nth_derivative_at_point", {{"f", txt("exp(x)/x")}, {"a", num(756)}, {"n", TypedInput::integer(3)}},
       "the n-th derivative is too large for double precision"},
      {"velocity_acceleration", {{"s", txt("exp(t)/t")}, {"t0", num(756)}}, "the velocity is too large for double precision"},
      {"linear_approximation", {{"f", txt("exp(x)/x")}, {"a", num(756)}, {"x1", num(756.1)}},
       "L(x1) is too large for double precision"},
      {"numerical_derivative", {{"f", txt("exp(x)/x")}, {"a", num(756)}, {"h", num(0.001)}, {"method", txt("central")}},
       "the difference quotient is too large for double precision"},
      {"taylor_polynomial", {{"f", txt("exp(x)/x")}, {"a", num(756)}, {"n", TypedInput::integer(3)}, {"x1", num(756.1)}},
       "c_0 is too large for double precision"},
      {"gamma_function", {{"x", num(172.63)}}, "Gamma(x) is too large for double precision"},
      {"arithmetic_series_sum", {{"a1", num(1e307)}, {"d", num(1e307)}, {"n", TypedInput::integer(100)}},
       "the sum is too large for double precision"},
      {"geometric_series_sum", {{"a", num(1e308)}, {"r", num(0.9)}}, "the sum is too large for double precision"},
      {"geometric_partial_sum", {{"a", num(1e300)}, {"r", num(10)}, {"n", TypedInput::integer(20)}},
       "the sum is too large for double precision"},
      // x_1 = 2.65e39 is a double; e^(2.65e39) is past even the big floats.
      {"newton_method", {{"f", txt("exp(x) - 1e300")}, {"x0", num(600)}, {"n", TypedInput::integer(1)}},
       "f(x_n) is too large for double precision"},
      // A step through e^(2.65e39) has no value to take.
      {"newton_method", {{"f", txt("exp(x) - 1e300")}, {"x0", num(600)}, {"n", TypedInput::integer(3)}},
       "an intermediate value is too large for the arithmetic used"},
      {"mean_value_theorem", {{"f", txt("x^3")}, {"a", num(0)}, {"b", num(1e308)}},
       "the secant slope is too large for double precision"},
      // Only the intercept, -6.4e308, passes the doubles.
      {"tangent_line", {{"f", txt("exp(x)")}, {"a", num(704.5)}}, "the intercept is too large for double precision"},
      // The curvature is 1.2e-618, its radius 8e617.
      {"curvature", {{"f", txt("exp(x)/x")}, {"a", num(718)}}, "the radius of curvature is too large for double precision"},
      {"limit_at_point", {{"f", txt("exp(x)")}, {"a", num(710)}}, "the limit is too large for double precision"},
      // The rules' sums of e^x on [700, 710]: e (1.3e308), e^(1/2) and (1 + e)/2
      // times the left sum, and the integral e^710 - e^700 = 2.2e308.
      {"right_riemann_sum", {{"f", txt("exp(x)")}, {"a", num(700)}, {"b", num(710)}, {"n", TypedInput::integer(10)}},
       "the Riemann sum is too large for double precision"},
      {"midpoint_rule", {{"f", txt("exp(x)")}, {"a", num(700)}, {"b", num(710)}, {"n", TypedInput::integer(10)}},
       "the approximation is too large for double precision"},
      {"trapezoid_rule", {{"f", txt("exp(x)")}, {"a", num(700)}, {"b", num(710)}, {"n", TypedInput::integer(10)}},
       "the approximation is too large for double precision"},
      {"gauss_legendre", {{"f", txt("exp(x)")}, {"a", num(700)}, {"b", num(710)}, {"n", TypedInput::integer(5)}},
       "the approximation is too large for double precision"},
      // The rule's 9.8 e^704.9 = 1.3e307 is a double; e^709.8 - e^700 = 1.8e308 is not.
      {"midpoint_rule", {{"f", txt("exp(x)")}, {"a", num(700)}, {"b", num(709.8)}, {"n", TypedInput::integer(1)}},
       "the integral is too large for double precision"},
      // e^(5e19) at the node is past even the big floats' exponents.
      {"gauss_legendre", {{"f", txt("exp(x)")}, {"a", num(0)}, {"b", num(1e20)}, {"n", TypedInput::integer(1)}},
       "an intermediate value is too large for the arithmetic used"},
      {"simpson_rule", {{"f", txt("exp(x)")}, {"a", num(0)}, {"b", num(1e300)}, {"n", TypedInput::integer(4)}},
       "an intermediate value is too large for the arithmetic used"},
      // Roots and exact values past the doubles: an inflection point at 1e400,
      // an area of (4/3) (2e700)^(3/2), x y z over a box with 4.5e600.
      {"inflection_points", {{"f", txt("x^3 - 3*(10^50)^8*x^2")}},
       "the first inflection point is too large for double precision"},
      {"area_enclosed_curves", {{"f", txt("2*(10^50)^14")}, {"g", txt("x^2")}}, "the area is too large for double precision"},
      {"triple_integral_box",
       {{"f", txt("x*y*z")}, {"x0", num(0)}, {"x1", num(1e300)}, {"y0", num(0)}, {"y1", num(2)}, {"z0", num(0)},
        {"z1", num(3)}},
       "the integral is too large for double precision"},
      {"divergence_theorem_box",
       {{"P", txt("x^2")}, {"Q", txt("y^2")}, {"R", txt("z^2")}, {"x0", num(0)}, {"x1", num(1e300)}, {"y0", num(0)},
        {"y1", num(1)}, {"z0", num(0)}, {"z1", num(1)}},
       "the flux is too large for double precision"},
      {"series_sum", {{"a", txt("(10^50)^14/n^2")}, {"k", TypedInput::integer(1)}},
       "the sum is too large for double precision"},
      {"ratio_test", {{"a", txt("((10^50)^14)^n")}}, "L is too large for double precision"},
      // The upper limit x^2 at 1e300 is 1e600.
      {"ftc_derivative", {{"f", txt("sin(t)")}, {"a", num(0)}, {"g", txt("x^2")}, {"x0", num(1e300)}},
       "g(x0) is too large for double precision"},
      // The sides y = 0 and y = 2 carry e^750 each, opposite.
      {"greens_theorem",
       {{"P", txt("exp(750)")}, {"Q", txt("x")}, {"a", num(0)}, {"b", num(1)}, {"c", num(0)}, {"d", num(2)}},
       "the line integral along a side is too large for double precision"},
      // A true infinity keeps its words.
      {"taylor_polynomial", {{"f", txt("log(x)")}, {"a", num(0)}, {"n", TypedInput::integer(2)}, {"x1", num(0.5)}},
       "the result is not finite"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.key);
    expect_refusal(run(r.key, r.inputs), r.refusal);
  }
  // Every output a double: -1/e^707.5, e^707.5 and e^707.5 + 707.5/e^707.5.
  const NativeOutcome normal = run("normal_line", {{"f", txt("exp(x)")}, {"a", num(707.5)}});
  ASSERT_TRUE(accepted(normal));
  EXPECT_EQ(number(normal, "slope"), -5.453232991066742e-308);
  EXPECT_EQ(number(normal, "y0"), 1.8337745730618115e+307);
  EXPECT_EQ(number(normal, "intercept"), 1.8337745730618115e+307);
  EXPECT_TRUE(normal.notes.empty());
  // The left sum of e^x on [700, 710] with n = 10, e^700 (e^10 - 1)/(e - 1).
  const NativeOutcome left =
      run("left_riemann_sum", {{"f", txt("exp(x)")}, {"a", num(700)}, {"b", num(710)}, {"n", TypedInput::integer(10)}});
  ASSERT_TRUE(accepted(left));
  EXPECT_EQ(number(left, "approximation"), 1.300073891230982e+308);
  // A region of no width is 0 whatever its integrand: e^x between e^x and e^x.
  const NativeOutcome region = run("double_integral_region", {{"f", txt("exp(x)")},
                                                              {"a", num(740)},
                                                              {"b", num(745)},
                                                              {"g1", txt("exp(x)")},
                                                              {"g2", txt("exp(x)")}});
  ASSERT_TRUE(accepted(region));
  EXPECT_EQ(number(region, "integral"), 0.0);
  // Curves compared past the doubles: x^2 rises above x.
  expect_refusal(run("double_integral_region",
                     {{"f", txt("x*y")}, {"a", num(0)}, {"b", num(1e300)}, {"g1", txt("x^2")}, {"g2", txt("x")}}),
                 "the lower boundary must lie below the upper boundary on [a, b]");
  // A surface of revolution of e^x over [740, 741] samples f past the doubles.
  expect_refusal(run("surface_area_revolution", {{"f", txt("exp(x)")}, {"a", num(740)}, {"b", num(741)}}),
                 "the surface area is too large for double precision");
}

// The notes reach the answer's JSON right after its assumptions, each with
// the output it is about, and an answer without one writes no "notes"
// member.
TEST(BeyondDoubles, TheNoteIsInTheAnswersJson) {
  const std::string noted = solve_json(calculus_model(), R"({"key": "error_function", "inputs": {"x": "27"}})");
  EXPECT_NE(noted.find(R"("assumptions":["x real"],"notes":[{"output":"erfc","text":"erfc(x) is about 5.2e-319, )"
                       R"(below the smallest normal double"}])"),
            std::string::npos)
      << noted;
  EXPECT_NE(noted.find(R"(["erfc",5.23705e-319,""])"), std::string::npos) << noted;
  const std::string plain = solve_json(calculus_model(), R"({"key": "error_function", "inputs": {"x": "0.5"}})");
  EXPECT_EQ(plain.find("\"notes\""), std::string::npos) << plain;
  // A refusal has none either.
  const std::string refused = solve_json(calculus_model(), R"({"key": "gamma_function", "inputs": {"x": "-200.5"}})");
  EXPECT_EQ(refused.find("\"notes\""), std::string::npos) << refused;
}
