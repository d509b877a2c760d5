// Numbers typed with hundreds or thousands of digits through the whole
// solve: the mean value theorem at such ends answers at the ends as typed,
// every digit right (references from Python's fractions and mpmath: the
// slope and each c the nearest double of the exact value), within a tenth
// of the work ceiling; its check refuses a c one double off; a limit at
// such a point where f is continuous is f there; points inside typed ends
// are listed though their doubles be an end's; other capabilities that
// work exactly at a typed number answer within the same bound; and numbers
// typed with decimal exponents past the doubles' range, in a field or in a
// formula, are those numbers, up to the exponents kept exact, and refused
// in words past them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"
#include "procedures/derivatives/derivatives.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "py/value.h"
#include "solve_request_util.h"

namespace {

using namespace ko;

// A tenth of the ceiling: before, these ran to the ceiling (seconds) and
// were refused.
constexpr uint64_t kStepBound = 3'000'000;
// A limit at a point typed to 10000 digits may take sines at 66,500 bits:
// a third of the ceiling.
constexpr uint64_t kLimitStepBound = 10'000'000;

// The numbers of a solved answer in the order shown, a list's items in
// turn: the secant slope and then each c of the mean value theorem; the
// maximum, the minimum and then each critical point of the extrema.
std::vector<double> shown_numbers(const solvetest::Solved& s) {
  std::vector<double> out;
  const JsonValue* values = s.response.is_object() ? s.response.find("values") : nullptr;
  if (!values) return out;
  for (const JsonValue& row : values->items()) {
    const JsonValue& value = row.items()[1];
    if (value.is_number()) out.push_back(std::stod(value.text()));
    if (value.is_array())
      for (const JsonValue& c : value.items()) out.push_back(std::stod(c.text()));
  }
  return out;
}

// lead + 10^-k written out: "2.000...0001" with the 1 in the k-th place.
std::string beside(const char* lead, size_t k) { return std::string(lead) + "." + std::string(k - 1, '0') + "1"; }

// d ones of `digit` after "lead." and the exponent, e.g. 1.777...7e-400.
std::string repeated(const char* lead, char digit, size_t d, const char* exponent = "") {
  return std::string(lead) + "." + std::string(d, digit) + exponent;
}

std::string mvt_inputs(const char* f, const std::string& a, const std::string& b) {
  return std::string(R"({"f": ")") + f + R"(", "a": )" + a + R"(, "b": )" + b + "}";
}

TEST(LongTypedNumbers, MeanValueTheoremAnswersAtTheEndsAsTyped) {
  // 2^-260 (2^60 + 1) written out: its slope x^3 gives, (2^60 + 1)^2 2^-520,
  // is a short significand past the brackets' bits: the exact road.
  const std::string dyadic_end =
      "0.00000000000000000000000000000000000000000000000000000000000062230152778611417125416694007141521314567220"
      "829714168650486168425623746996751981100393147001022305281891587792253026237250581021886335788106219368417"
      "699666835331273606612967341789044439792633056640625";
  struct Case {
    const char* name;
    const char* f;
    std::string a, b;
    std::vector<double> slope_and_cs;
  } cases[] = {
      {"quartic, 400 digits", "x^4 + x^3 + x^2", repeated("1", '7', 399, "e-400"), repeated("1", '3', 399),
       {5.481481481481482, 0.7939936315479701}},
      {"quartic, 800 digits", "x^4 + x^3 + x^2", repeated("1", '7', 799, "e-400"), repeated("1", '3', 799),
       {5.481481481481482, 0.7939936315479701}},
      {"quintic, 400 digits", "x^5", repeated("1", '7', 399, "e-400"), repeated("1", '3', 399),
       {3.1604938271604937, 0.8916537399685627}},
      {"quintic, 800 digits", "x^5", repeated("1", '7', 799, "e-400"), repeated("1", '3', 799),
       {3.1604938271604937, 0.8916537399685627}},
      // Three points, between the two roots of f'' and beyond them.
      {"three points", "x^4 - 2*x^2", repeated("-1", '4', 799), repeated("1", '6', 799),
       {0.6364883401920439, -0.9081795280216242, -0.16349218088542192, 1.071671708907046}},
      // The slope is -3 + 1.5e-100, 2^-333 from f''s value at its root 0:
      // brackets of 128 and 256 bits hold that value and are raised.
      {"brackets raised", "x^3 - 3*x", repeated("-1", '1', 299, "e-50"), repeated("1", '1', 299, "e-50"),
       {-3.0, -6.415002990995842e-51, 6.415002990995842e-51}},
      {"short significand, exact road", "x^3", "0", dyadic_end, {3.8725919148493183e-121, 3.592859545844284e-61}},
      {"5000 digits", "x^6 - x^2 + x", repeated("-0", '9', 4999), repeated("1", '2', 4999),
       {1.827854832427306, 0.8398904426918719}},
      // 1 -+ 10^-3000: the slope is 0.1 + 10^-6000 (1 + 10^-5999 + 10^-12000),
      // 20,000 bits long, and c = sqrt(1 + 10^-6000 / 3) (a root of a quartic
      // past it) lies 10^-6000 from 1.
      {"slope 10^-6000 past 0.1", "x^3 - 2.9*x", repeated("0", '9', 3000), beside("1", 3000), {0.1, 1.0}},
      {"quintic, slope 10^-5999 past 1", "x^5 - 4*x", repeated("0", '9', 3000), beside("1", 3000), {1.0, 1.0}},
  };
  for (const Case& c : cases) {
    const solvetest::Solved s = solvetest::solve("mean_value_theorem", mvt_inputs(c.f, c.a, c.b));
    EXPECT_EQ(s.outcome, "SOLVED") << c.name << ": " << s.message;
    EXPECT_EQ(shown_numbers(s), c.slope_and_cs) << c.name;
    EXPECT_LE(s.steps, kStepBound) << c.name;
  }
  // A slope of 10^-6000 itself is below the doubles: refused in its words,
  // as quickly.
  const solvetest::Solved tiny =
      solvetest::solve("mean_value_theorem", mvt_inputs("x^3 - 3*x", repeated("0", '9', 3000), beside("1", 3000)));
  EXPECT_EQ(tiny.message, "Mean value theorem: the secant slope is about 1.0e-6000, too small for double precision.");
  EXPECT_LE(tiny.steps, kStepBound);
}

// A limit at a point where f is continuous is f there, rounded once, however
// many digits the point was typed with and however near it lies to where f
// is not defined: (x^2 - 4)/(x - 2) at 2 + 10^-2999 is 4, not refused; the
// point itself at the singularity (2, or 2.000) still takes the limit's
// road. Values past the doubles are refused in their own words.
TEST(LongTypedNumbers, LimitAtATypedPointWhereFIsContinuousIsFThere) {
  // 4 + 2^-51 lies halfway between 4 and its next double: 10^-400 past it
  // is nearer the next one, and 30 digits of it are not.
  const std::string above_half = "2.000000000000000444089209850062616169452667236328125" + std::string(348, '0') + "1";
  const std::string half_pi = "1.5707963267948966192313216916397514420985846996875529";
  struct Case {
    const char* f;
    std::string a;
    double want;
    const char* refusal;  // nullptr where the limit is answered
  } cases[] = {
      {"(x^2 - 4)/(x - 2)", beside("2", 2999), 4.0, nullptr},
      {"(x^2 - 4)/(x - 2)", beside("2", 9999), 4.0, nullptr},
      {"(x^3 - 8)/(x - 2)", beside("2", 10), 12.0000000006, nullptr},
      {"(x^3 - 8)/(x - 2)", beside("2", 17), 12.0, nullptr},
      {"(x^3 - 8)/(x - 2)", beside("2", 400), 12.0, nullptr},
      {"(x^3 - 8)/(x - 2)", repeated("1", '9', 2999), 12.0, nullptr},
      {"(x^2 - 4)/(x - 2)", "2", 4.0, nullptr},
      {"(x^2 - 4)/(x - 2)", "2.000", 4.0, nullptr},
      {"(x^2 - 4)/(x - 2)", "2." + std::string(3000, '0'), 4.0, nullptr},
      {"sin(x)/x", "0.000", 1.0, nullptr},
      {"(x^2 - 4)/(x - 2)", above_half, 4.000000000000001, nullptr},
      {"exp(x)", "0.1" + std::string(2998, '0') + "1", 1.1051709180756477, nullptr},
      // Beside a pole nearer than the checks' 2^-200 of the point's size.
      {"1/(x - 2)", beside("2", 60), 1e60, nullptr},
      {"tan(x)", half_pi + std::string(99, '0') + "1", 9.535186094047962e+52, nullptr},
      // Beside the edge of f's domain, at 10^-2999 inside it.
      {"sqrt(x - 2) + 1", beside("2", 2999), 1.0, nullptr},
      {"log(x - 2)", beside("2", 2999), -6905.452693889143, nullptr},
      // 1/(x - 2) there is 10^9999: its sine takes 66,500 bits.
      {"sin(1/(x - 2))", beside("2", 9999), -0.7756218869370531, nullptr},
      // f 0 all round the point by an identity no rule sees: balls hold it
      // within 2^-1075 of 0, and 0.0 is its value rounded; a little more
      // is not 0.
      {"x - atan(tan(x))", "0.5", 0.0, nullptr},
      {"x - atan(tan(x))", "-1.335", 0.0, nullptr},
      {"x - atan(tan(x)) + 1e-300", "0.5", 1e-300, nullptr},
      {"1/(x - 2)", beside("2", 2999), 0.0, "Limit at a point: the limit is too large for double precision."},
      {"sqrt(x - 2)", beside("2", 2999), 0.0,
       "Limit at a point: the limit is about 3.2e-1500, too small for double precision."},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.f) + " at " + c.a.substr(0, 40);
    const solvetest::Solved s = solvetest::solve("limit_at_point", R"({"f": ")" + std::string(c.f) + R"(", "a": )" + c.a + "}");
    if (c.refusal) {
      EXPECT_EQ(s.message, c.refusal) << name;
    } else {
      EXPECT_EQ(s.outcome, "SOLVED") << name << ": " << s.message;
      EXPECT_EQ(shown_numbers(s), std::vector<double>{c.want}) << name;
    }
    EXPECT_LE(s.steps, kLimitStepBound) << name;
  }
}

// Points listed between typed ends: a critical point or a mean value point
// strictly inside the interval as typed is listed as its nearest double,
// even where that is an end's ([0.5, 1 + 10^-19] is half wide and holds the
// critical point 1 of x^3 - 3x), and one just outside is not; the extrema
// are f at the ends as typed and at the critical points themselves.
TEST(LongTypedNumbers, PointsInsideTypedEndsAreListedAsTheirDoubles) {
  struct Case {
    const char* key;
    const char* f;
    std::string a, b;
    std::vector<double> shown;  // max, min, critical points; or slope, c's
  } cases[] = {
      {"extrema_on_interval", "x^3 - 3x", "0.5", "1.0000000000000000001", {-1.375, -2.0, 1.0}},
      {"extrema_on_interval", "x^3 - 3x", "0.5", beside("1", 4999), {-1.375, -2.0, 1.0}},
      {"extrema_on_interval", "x^3 - 3x", "0.5" + std::string(4997, '0') + "1", beside("1", 4999), {-1.375, -2.0, 1.0}},
      {"extrema_on_interval", "x^3 - 3x", "0.5", "0.9999999999999999999", {-1.375, -2.0}},
      {"extrema_on_interval", "x^3 - 3x", "0.5", repeated("0", '9', 4999), {-1.375, -2.0}},
      {"extrema_on_interval", "x^3 - 3x", "0.5", "1.000", {-1.375, -2.0}},
      {"extrema_on_interval", "x^3 - 3x", repeated("0", '9', 3000), beside("1", 3000), {-2.0, -2.0, 1.0}},
      {"extrema_on_interval", "x^3 - 3x", "-" + beside("1", 3000), beside("1", 3000), {2.0, -2.0, -1.0, 1.0}},
      {"extrema_on_interval", "x^2 - 0.2x", "0.09999999999999999999999999", "0.10000000000000000000000001",
       {-0.01, -0.01, 0.1}},
      {"extrema_on_interval", "x^2", "-1e-30", "1e-30", {1e-60, 0.0, 0.0}},
      // An irrational critical point's value at the point itself: the 0 of
      // (x^2 - 2)^2 at sqrt(2), which its double would make 2.1e-32; the
      // point's double is the typed end's.
      {"extrema_on_interval", "x^4 - 4x^2 + 4", "1", "2", {4.0, 0.0, 1.4142135623730951}},
      {"extrema_on_interval", "x^4 - 4x^2 + 4", "1", "1.4142135623730951", {1.0, 0.0, 1.4142135623730951}},
      {"extrema_on_interval", "x^4 - 4x^2 + 4.0000000000000000000000000000000000000001", "1", "2",
       {4.0, 1e-40, 1.4142135623730951}},
      {"mean_value_theorem", "x^3 - 3x", repeated("0", '9', 20), beside("1", 20), {1e-40, 1.0}},
      {"mean_value_theorem", "x^3 - 3x", "1", beside("1", 20), {3e-20, 1.0}},
      {"mean_value_theorem", "x^2", "1", "1.0000000000000000001", {2.0, 1.0}},
      {"mean_value_theorem", "x^2", "1", "1.0000000000000002220446049250313080847263336181640625", {2.0, 1.0}},
      {"mean_value_theorem", "x^4 - 2x^2", "-1.00000000000000000001", "1.00000000000000000001", {0.0, -1.0, 0.0, 1.0}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.key) + " " + c.f + " on [" + c.a.substr(0, 30) + ", " + c.b.substr(0, 30) + "]";
    const solvetest::Solved s = solvetest::solve(c.key, mvt_inputs(c.f, c.a, c.b));
    EXPECT_EQ(s.outcome, "SOLVED") << name << ": " << s.message;
    EXPECT_EQ(shown_numbers(s), c.shown) << name;
    EXPECT_LE(s.steps, kStepBound) << name;
  }
}

// Two critical points one double writes (1 and 1 + 10^-20, from typed
// coefficients) are each listed and classified as the exact roots tell,
// a maximum and a minimum, not refused by a check that cannot tell their
// sides apart at the one double.
TEST(LongTypedNumbers, CriticalPointsOneDoubleApartAreClassified) {
  const solvetest::Solved s =
      solvetest::solve("critical_points_classify", R"({"f": "x^3/3 - (2 + 1e-20)*x^2/2 + (1 + 1e-20)*x"})");
  EXPECT_EQ(s.outcome, "SOLVED") << s.message;
  // The critical points, then the maxima, then the minima.
  EXPECT_EQ(shown_numbers(s), (std::vector<double>{1.0, 1.0, 1.0, 1.0}));
}

TEST(LongTypedNumbers, TheCheckRefusesAPointOneDoubleOff) {
  // The ends as typed, 800 digits each; the slope and c of the references.
  auto typed = [](const std::string& text) {
    mpq_class q(0);
    const size_t e = text.find('e');
    const std::string mantissa = text.substr(0, e);
    const size_t point = mantissa.find('.');
    mpz_class digits(mantissa.substr(0, point) + mantissa.substr(point + 1));
    mpz_class ten;
    mpz_ui_pow_ui(ten.get_mpz_t(), 10, mantissa.size() - point - 1 + (e == std::string::npos ? 0 : 400));
    q = mpq_class(digits, ten);
    q.canonicalize();
    return typed_float_new(q.get_d(), q);
  };
  std::vector<std::pair<PyObj, PyObj>> in{{py_str_new("f"), py_str_new("x^4 + x^3 + x^2")},
                                          {py_str_new("a"), typed(repeated("1", '7', 799, "e-400"))},
                                          {py_str_new("b"), typed(repeated("1", '3', 799))}};
  const PyObj inputs = py_dict_new(std::move(in));
  auto residual_with = [&](double c) {
    std::vector<std::pair<PyObj, PyObj>> out{{py_str_new("secant_slope"), PyObj::flt(5.481481481481482)},
                                             {py_str_new("c_values"), py_float_list_new({c})}};
    auto r = calculus::residual_mean_value_theorem(inputs, py_dict_new(std::move(out)));
    EXPECT_TRUE(r.ok());
    return r.ok() ? py_to_float(*r).value() : NAN;
  };
  const double c = 0.7939936315479701;
  EXPECT_EQ(residual_with(c), 0.0);
  EXPECT_GT(residual_with(std::nextafter(c, 1.0)), 0.0);
  EXPECT_GT(residual_with(std::nextafter(c, 0.0)), 0.0);
}

TEST(LongTypedNumbers, ExactWorkAtALongPointStaysWithinTheBound) {
  const std::string x800 = repeated("1", '3', 799), x5000 = repeated("1", '3', 4999);
  const std::string end800 = repeated("2", '7', 799), end5000 = repeated("2", '7', 4999);
  struct Case {
    const char* key;
    std::string inputs;
  } cases[] = {
      {"extrema_on_interval", R"({"f": "x^5 - 3*x^3 + x", "a": )" + x800 + R"(, "b": )" + end800 + "}"},
      {"extrema_on_interval", R"({"f": "x^5 - 3*x^3 + x", "a": -)" + x5000 + R"(, "b": )" + end5000 + "}"},
      {"derivative_at_point", R"({"f": "x^6 - 2*x^3", "a": )" + x5000 + "}"},
      {"nth_derivative_at_point", R"({"f": "x^6 - 2*x^3", "n": 3, "a": )" + x5000 + "}"},
      {"taylor_polynomial", R"({"f": "x^4 + x", "a": )" + x5000 + R"(, "n": 3, "x1": )" + end5000 + "}"},
      {"newton_method", R"({"f": "x^3 - 2", "x0": )" + x5000 + R"(, "n": 6})"},
  };
  for (const Case& c : cases) {
    const solvetest::Solved s = solvetest::solve(c.key, c.inputs);
    EXPECT_EQ(s.outcome, "SOLVED") << c.key << ": " << s.message;
    EXPECT_LE(s.steps, kStepBound) << c.key;
  }
}

// Past the digits kept exact a number is refused as typed, in every form
// it can come in (a JSON number, a text, an item of a point), never taken
// as its double; an exact integer past the runtime's bound (a polynomial
// of degree 256 at a 9000-digit end) is the question's size, refused in
// the ceiling's words, not a defect.
TEST(LongTypedNumbers, PastTheExactDigitsRefusedInWords) {
  const std::string x12000 = repeated("1", '3', 11999), x9000 = repeated("1", '3', 8999);
  struct Case {
    const char* key;
    std::string inputs;
    const char* message;
  } cases[] = {
      {"mean_value_theorem", mvt_inputs("x^2", "0", x12000),
       "b: the number typed has 12000 significant digits; numbers are computed with at most 10000."},
      {"mean_value_theorem", mvt_inputs("x^2", "0", "\"" + x12000 + "\""),
       "b: the number typed has 12000 significant digits; numbers are computed with at most 10000."},
      {"directional_derivative", R"({"f": "x*y", "p": "1, )" + x12000 + R"(", "u": "1, 1"})",
       "p: the number typed has 12000 significant digits; numbers are computed with at most 10000."},
      {"extrema_on_interval", R"({"f": "x^64*x^64*x^64*x^64 + x", "a": 0, "b": )" + x9000 + "}",
       "Absolute extrema on a closed interval: the computation is too large for this question."},
  };
  for (const Case& c : cases) {
    const solvetest::Solved s = solvetest::solve(c.key, c.inputs);
    EXPECT_EQ(s.outcome, "INVALID_INPUT") << c.key;
    EXPECT_EQ(s.message, c.message) << c.key;
    EXPECT_LE(s.steps, kStepBound) << c.key;
  }
}

// A decimal exponent past the doubles' range is the number typed, in a
// field (a JSON number or a text) and inside a formula: 1e-600 x beside x^3
// puts the critical points at +-sqrt(1e-600/3), not at the 0 of 1e-600's
// double (references from Python's decimal at 60 digits).
TEST(LongTypedNumbers, ExponentsPastTheDoublesAreTheNumbersTyped) {
  const double cp = 5.773502691896257e-301;
  struct Case {
    const char* key;
    const char* inputs;
    std::vector<double> shown;
  } cases[] = {
      {"critical_points_classify", R"({"f": "x^3 - 1e-600*x"})", {-cp, cp, -cp, cp}},
      {"extrema_on_interval", R"({"f": "x^3 - 1e-600*x", "a": -1, "b": 1})", {1, -1, -cp, cp}},
      {"derivative_at_point", R"({"f": "1e300*x^2", "a": 1e-400})", {2e-100}},
      {"derivative_at_point", R"({"f": "1e300*x^2", "a": "1e-400"})", {2e-100}},
      {"directional_derivative", R"({"f": "x*y", "p": "1, 1e-400", "u": "1, 1"})", {0.7071067811865476}},
  };
  for (const Case& c : cases) {
    const solvetest::Solved s = solvetest::solve(c.key, c.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << c.inputs << ": " << s.message;
    EXPECT_EQ(shown_numbers(s), c.shown) << c.inputs;
    EXPECT_LE(s.steps, kStepBound) << c.inputs;
  }
}

// Past the exponents kept exact, or past the largest double in a field
// (which carries the number typed only beside a finite double), a number is
// refused in words, never computed with as 0 or as infinite; at the
// exponents' very limit the exact work stays within a tenth of the ceiling.
TEST(LongTypedNumbers, ExponentsAtAndPastTheLimitAnswerOrAreRefusedInWords) {
  const std::string exponent_words = "; numbers are computed with exponents from -10000 to 10000.";
  const std::string past_doubles =
      "the number typed is past the largest double (about 1.8e308), the largest number an input holds.";
  struct Case {
    const char* key;
    const char* inputs;
    const char* outcome;
    std::string message;
  } cases[] = {
      {"extrema_on_interval", R"({"f": "x^2", "a": 0, "b": 1e10001})", "INVALID_INPUT",
       "b: the number typed has the decimal exponent 10001" + exponent_words},
      {"mean_value_theorem", R"({"f": "x^3", "a": 0, "b": "-1e-10001"})", "INVALID_INPUT",
       "b: the number typed has the decimal exponent -10001" + exponent_words},
      {"directional_derivative", R"({"f": "x*y", "p": "1, 0.1e-10000", "u": "1, 1"})", "INVALID_INPUT",
       "p: the number typed has the decimal exponent -10001" + exponent_words},
      {"critical_points_classify", R"({"f": "x^3 - 1e-10001*x"})", "INVALID_INPUT",
       "Critical points and their classification: the number 1e-10001 has the decimal exponent -10001" +
           exponent_words},
      {"extrema_on_interval", R"({"f": "x^2", "a": 0, "b": 1e400})", "INVALID_INPUT", "b: " + past_doubles},
      {"directional_derivative", R"({"f": "x*y", "p": [1, -1e400], "u": "1, 1"})", "INVALID_INPUT",
       "p: " + past_doubles},
      // Ends that share the double 0 are not an empty interval as typed.
      {"definite_integral", R"({"f": "x", "a": 0, "b": 1e-500})", "INVALID_INPUT",
       "Definite integral: the integral is about 5.0e-1001, too small for double precision."},
      // At the limit: exact, and shown or refused by size like any value.
      {"derivative_at_point", R"({"f": "1e10000*x^2", "a": 1e-10000})", "SOLVED", ""},
      {"extrema_on_interval", R"({"f": "x^3 - 1e-10000*x", "a": -1, "b": 1})", "SOLVED", ""},
      {"critical_points_classify", R"({"f": "x^3 - 1e-10000*x"})", "INVALID_INPUT",
       "Critical points and their classification: the first critical point is about -5.8e-5001, too small for "
       "double precision."},
      {"derivative_at_point", R"({"f": "x^2", "a": "1e-10000"})", "INVALID_INPUT",
       "Derivative at a point: the derivative is about 2.0e-10000, too small for double precision."},
  };
  for (const Case& c : cases) {
    const solvetest::Solved s = solvetest::solve(c.key, c.inputs);
    EXPECT_EQ(s.outcome, c.outcome) << c.inputs;
    EXPECT_EQ(s.message, c.message) << c.inputs;
    EXPECT_LE(s.steps, kStepBound) << c.inputs;
  }
  // The two answers at the limit, in every digit shown: f'(1e-10000) = 2,
  // and the extrema at the ends with both critical points below the doubles.
  EXPECT_EQ(shown_numbers(solvetest::solve("derivative_at_point", R"({"f": "1e10000*x^2", "a": 1e-10000})")),
            std::vector<double>{2.0});
  EXPECT_EQ(shown_numbers(solvetest::solve("extrema_on_interval", R"({"f": "x^3 - 1e-10000*x", "a": -1, "b": 1})")),
            (std::vector<double>{1, -1, 0, 0}));
}

}  // namespace
