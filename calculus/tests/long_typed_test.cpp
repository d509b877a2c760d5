// Numbers typed with hundreds or thousands of digits through the whole
// solve: the mean value theorem at such ends answers at the ends as typed,
// every digit right (references from Python's fractions: the slope and each
// c the nearest double of the exact value), within a tenth of the work
// ceiling; its check refuses a c one double off; and other capabilities
// that work exactly at a typed number answer within the same bound.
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

// The secant slope and then each c of a solved mean value theorem.
std::vector<double> slope_and_cs(const solvetest::Solved& s) {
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
  };
  for (const Case& c : cases) {
    const solvetest::Solved s = solvetest::solve("mean_value_theorem", mvt_inputs(c.f, c.a, c.b));
    EXPECT_EQ(s.outcome, "SOLVED") << c.name << ": " << s.message;
    EXPECT_EQ(slope_and_cs(s), c.slope_and_cs) << c.name;
    EXPECT_LE(s.steps, kStepBound) << c.name;
  }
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

}  // namespace
