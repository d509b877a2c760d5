// Loops whose rounds grow with an input's value, not only with the
// precision, through the whole solve: each request ends within the work
// ceiling and counts the work it does, so that the ceiling would stop it
// where it ran on. Before they counted: a regularized gamma P below the
// doubles at a = 1e6 ran 1.1 s on 11 steps and at a = 2e12 never ended; a
// Bessel series at x = 1e4, P_199(1e-300) and a geometric sum of r = 1e-300
// counted none of their tens of milliseconds. The continuity check of a
// nest of sixteen denominators ran 20 s on its uncounted samples before the
// ceiling stopped what followed. Big-float functions whose cost the size of
// their argument decides count it too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/solve.h"
#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"
#include "py/work_budget.h"

namespace {

using namespace ko;

struct Solved {
  std::string response;
  std::string outcome;
  std::string first_value;  // the first output's number as the response writes it
  uint64_t steps = 0;
};

Solved solve(const std::string& request) {
  Solved out;
  const uint64_t before = work_budget().counter;
  out.response = solve_json(calculus::calculus_model(), request);
  out.steps = work_budget().counter - before;
  auto parsed = json_parse(out.response);
  EXPECT_TRUE(parsed.ok()) << out.response;
  if (!parsed.ok()) return out;
  if (const JsonValue* o = parsed->find("outcome")) out.outcome = o->text();
  const JsonValue* values = parsed->find("values");
  if (values && values->is_array() && !values->items().empty() && values->items()[0].items().size() > 1)
    out.first_value = values->items()[0].items()[1].text();
  return out;
}

// `head` written n times, then the innermost argument, then `))` n times.
// At 1e300*x the samples of such a nest are as good as random, so that the
// continuity check finds a local minimum of a denominator at every third
// sample or so and searches each, unless the form of the denominator
// decides it (2 + sin(u) is positive whatever u).
std::string nest(int n, const std::string& head, const std::string& inner) {
  std::string out;
  for (int i = 0; i < n; ++i) out += head;
  out += inner;
  for (int i = 0; i < n; ++i) out += "))";
  return out;
}
std::string nest16(const char* var) { return nest(16, "1/(2+sin(", std::string("1e300*") + var); }
// A denominator that the form does not decide: 3/2 + cos/2 can cancel the sine.
std::string sampled_nest6(const char* var) {
  const std::string noise = std::string("1e300*") + var;
  return nest(6, "1/(3/2+cos(" + noise + ")/2+sin(", noise);
}

TEST(WorkCeiling, LoopsThatGrowWithAnInputEndWithinTheCeilingAndCountTheirWork) {
  auto ftc = [](const std::string& f) {
    return R"({"key": "ftc_derivative", "inputs": {"f": ")" + f + R"(", "a": "0", "g": "x", "x0": "1"}})";
  };
  auto line = [](std::string (*nested)(const char*)) {
    return R"({"key": "line_integral_vector", "inputs": {"P": ")" + nested("x") + R"(", "Q": ")" + nested("y") +
           R"(", "xt": ")" + nested("t") + R"(", "yt": ")" + nested("t") + R"(", "t0": "0", "t1": "1"}})";
  };
  auto mean_of = [](const std::string& f) {
    return R"({"key": "average_value", "inputs": {"f": ")" + f + R"(", "a": "0", "b": "1e-160"}})";
  };
  auto greens = [](const char* P, const char* Q, const char* lo, const char* hi) {
    return std::string(R"({"key": "greens_theorem", "inputs": {"P": ")") + P + R"(", "Q": ")" + Q + R"(", "a": )" + lo +
           R"(, "b": )" + hi + R"(, "c": )" + lo + R"(, "d": )" + hi + "}}";
  };
  const std::string arc16 = R"({"key": "arc_length", "inputs": {"f": ")" + nest16("x") + R"(", "a": "0", "b": "1"}})";
  constexpr const char* kTooLarge = "the computation is too large for this question";
  // Past the ceiling by the one charge that passed it.
  constexpr uint64_t kPastCeiling = kSolveWorkCeiling + 1000;
  // By a power near 1 at 1100 bits, charged what it costs.
  constexpr uint64_t kPastCeilingByAPower = kSolveWorkCeiling + 50'000;
  // By the comparisons of a sum of thousands of terms, charged once sorted.
  constexpr uint64_t kPastCeilingByASum = kSolveWorkCeiling + 200'000;
  // By a tangent of 2^-1000 at 3000 bits whose cubic term ends.
  constexpr uint64_t kPastCeilingByATangent = kSolveWorkCeiling + 250'000;
  auto thin_region = [](const char* f, const char* a) {
    return std::string(R"({"key": "double_integral_region", "inputs": {"f": ")") + f + R"(", "a": )" + a +
           R"json(, "b": 1e-300, "g1": "x", "g2": "tan(x)"}})json";
  };
  struct Case {
    std::string request;
    const char* outcome;
    // The first output's value, or a text the response holds (a size in a
    // note or a refusal, which words it either way).
    const char* value;
    const char* holds;
    uint64_t min_steps;  // the counted work the loop does at the least
    uint64_t max_steps = kSolveWorkCeiling;
  };
  const Case cases[] = {
      // P below the doubles, from the logarithm of its prefactor: its size
      // in a few thousand steps, whatever a is.
      {R"({"key": "regularized_gamma", "inputs": {"a": "1e6", "x": "5e5"}})", nullptr, nullptr, "1.4e-83886", 0,
       100'000},
      {R"({"key": "regularized_gamma", "inputs": {"a": "1e7", "x": "5e6"}})", nullptr, nullptr, "7.2e-838832", 0,
       100'000},
      // P = e^(-3.9e11), beyond even the big floats' exponents.
      {R"({"key": "regularized_gamma", "inputs": {"a": "2e12", "x": "1e12"}})", "INVALID_INPUT", nullptr,
       "P is about 1.1e-167765509431, too small for double precision", 0, 100'000},
      // Near x = a the series takes nine million rounds, each counted; P from
      // the series in MPFR at 480 bits.
      {R"({"key": "regularized_gamma", "inputs": {"a": "1e12", "x": "999999000000"}})", "SOLVED",
       "0.15865525393141672", nullptr, 5'000'000},
      // Past the loops' bounds on their rounds, a cost bound like the
      // ceiling's, the refusal is the ceiling's: at x = a = 2e12 the series
      // would take some 15 million rounds, the fraction at x = a = 1e300
      // never settles within its three million.
      {R"({"key": "regularized_gamma", "inputs": {"a": "2e12", "x": "2e12"}})", "INVALID_INPUT", nullptr,
       "the computation is too large for this question", 5'000'000},
      {R"({"key": "regularized_gamma", "inputs": {"a": "1e300", "x": "1e300"}})", "INVALID_INPUT", nullptr,
       "the computation is too large for this question", 5'000'000},
      // MPFR's incomplete gamma climbs through the bits of a tiny a's
      // exponent (5 s at 1e-2000, minutes and growing memory at 1e-10000)
      // and slows past any charge at x in the thousands against a smaller a
      // (5 s at a = 1/2, x = 9999), as does P's series at a = 1e-5000; Q
      // is enclosed there by E1 bounds and by the asymptotic series.
      {R"({"key": "regularized_gamma", "inputs": {"a": "1e-2000", "x": "3"}})", "SOLVED", "1.0",
       "Q is about 1.3e-2002", 0, 100'000},
      {R"({"key": "regularized_gamma", "inputs": {"a": "1e-10000", "x": "3"}})", "SOLVED", "1.0",
       "Q is about 1.3e-10002", 0, 100'000},
      {R"({"key": "regularized_gamma", "inputs": {"a": "3.7e-5000", "x": "0.999"}})", "SOLVED", "1.0",
       "Q is about 8.1e-5001", 0, 100'000},
      {R"({"key": "regularized_gamma", "inputs": {"a": "0.5", "x": "9999"}})", "SOLVED", "1.0",
       "Q is about 1.7e-4345", 0, 100'000},
      {R"({"key": "regularized_gamma", "inputs": {"a": "1e-30", "x": "9999"}})", "SOLVED", "1.0",
       "Q is about 3.1e-4377", 0, 100'000},
      // 13,600 terms at 14,600 bits.
      {R"({"key": "bessel_j", "inputs": {"n": "50", "x": "1e4"}})", "SOLVED", "0.007495630492851663", nullptr,
       200'000},
      // Its check's exact recurrence grows a thousand bits a round.
      {R"({"key": "legendre_polynomial", "inputs": {"n": "199", "x": "1e-300"}})", "SOLVED",
       "-1.1269695801851284e-299", nullptr, 100'000},
      // 10^-300 to the 500th has 150,000 digits.
      {R"({"key": "geometric_partial_sum", "inputs": {"a": "2", "r": "1e-300", "n": "500"}})", "SOLVED", "2.0",
       nullptr, 200'000},
      {R"({"key": "arithmetic_series_sum", "inputs": {"a1": "0.1", "d": "0.3", "n": "1000000"}})", "SOLVED",
       "149999950000.0", nullptr, 100'000},
      // The continuity check of nested denominators: 4001 samples of each
      // and a golden-section search at every local minimum, each evaluation
      // counted. Uncounted they ran 2 to 25 s; sixteen levels of 2 + sin(u)
      // are decided by their form and answer at once.
      {ftc(nest16("t")), "SOLVED", "0.4159613532406204", nullptr, 0, 1'000'000},
      // Each sample of the six-level nest takes seven sines and cosines of
      // arguments near 1e300, whose reductions, charged what they cost,
      // take its samples past the ceiling (uncharged it answered after 19 M
      // steps in some 3 s).
      {ftc(sampled_nest6("t")), "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeiling},
      // Big-float functions of arguments near 1e-160 and near 1 at some
      // 1100 bits, each counted at what it costs: a cosine that rounds at
      // once (3 us) was charged as one hard to round (80 us), and these
      // means were refused after 0.1 s; a logarithm of 1 + 1e-160, which
      // MPFR takes again past the cancellation of its sum (45 us), was
      // charged as one of 1.5 (15 us).
      {mean_of("cos(x) - 1"), "SOLVED", "-1.665e-321", nullptr, 1'000'000, 8'000'000},
      {mean_of("log(1 + x) - x"), "SOLVED", "-1.665e-321", nullptr, 2'500'000, 12'000'000},
      // A polynomial's exact integral over a square of 1e100, whose parts
      // cancel to 0: whether it is a polynomial is read from its tree. Its
      // coefficients extracted as it stands (sums of products of sums,
      // compared node by node when summed) took 77 s at the 30th power,
      // past 240 s at the 50th, while 1 M steps were counted.
      {greens("(x+y+1)^30*y", "(x-y+1)^30*x", "-1e+100", "1e+100"), "SOLVED", "0.0", nullptr, 0, 3'000'000},
      {greens("(x+y+1)^50*y", "(x-y+1)^50*x", "-1e+100", "1e+100"), "INVALID_INPUT", nullptr,
       "cannot be computed reliably", 0, 3'000'000},
      // Real powers of bases within 1e-300 of 1 at some 1100 bits, whose
      // logarithms cancel and whose values are hard to round: charged as any
      // power (12 times too little for a root), these ran 9 to 12 s.
      {R"json({"key": "greens_theorem", "inputs": {"P": "sqrt(1+y)", "Q": "sqrt(1+x)", "a": 1e-300, "b": 3e-300, "c": 1e-300, "d": 4e-300}})json",
       "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeilingByAPower},
      // The same field over a square is 0 by the swap of x and y, before any
      // power is taken.
      {greens("sqrt(1+y)", "sqrt(1+x)", "1e-300", "3e-300"), "SOLVED", "0.0", nullptr, 0, 100'000},
      {R"({"key": "triple_integral_box", "inputs": {"f": "(1+x)^(1/3) - 1", "x0": 1e-300, "x1": 3e-300, "y0": 0, "y1": 1, "z0": 0, "z1": 1}})",
       "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeilingByAPower},
      {R"({"key": "surface_area_revolution", "inputs": {"f": "(1+x)^(1/3) + (1+x)^(1/5) - 2", "a": 1e-300, "b": 3e-300}})",
       "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeilingByAPower},
      // A polynomial's exact integral between bounds near 1e-300: each term's
      // fraction at the bounds has thousands of digits, and summing the
      // thousands of terms ran on to 112 M steps (4 s) before the limit was
      // looked at; the sums now stop at it.
      {R"({"key": "triple_integral_box", "inputs": {"f": "(x+y+z+1)^40", "x0": 1e-300, "x1": 2e-300, "y0": 0, "y1": 1, "z0": -1e-300, "z1": 1e-300}})",
       "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeilingByASum},
      // Regions between x and tan x near 1e-300, at some 3000 bits: a
      // tangent or sine of 2^-1000 whose significand 3 divides takes MPFR
      // 1.6 to 5 ms, was charged as one of 0.15 ms, and these ran 6.6 and
      // 9.8 s.
      {thin_region("log(1+y)", "0"), "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeilingByATangent},
      {thin_region("exp(y)-1", "-1e-300"), "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling,
       kPastCeilingByATangent},
      {arc16, "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeiling},
      {line(nest16), "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeiling},
      {line(sampled_nest6), "INVALID_INPUT", nullptr, kTooLarge, kSolveWorkCeiling, kPastCeiling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Solved s = solve(c.request);
    EXPECT_LE(s.steps, c.max_steps);
    EXPECT_GE(s.steps, c.min_steps);
    if (c.outcome) {
      EXPECT_EQ(s.outcome, c.outcome) << s.response;
    }
    if (c.value) {
      EXPECT_EQ(s.first_value, c.value) << s.response;
    }
    if (c.holds) {
      EXPECT_NE(s.response.find(c.holds), std::string::npos) << s.response;
    }
  }
}

// Boxes of oscillating products wide enough that no order settles: each is
// refused in the settling's words at or below the ceiling, its cells
// charged as they are made and the C library's reduction of each wide sine
// argument (past 1e8 in sin(x y z) over [-1000, 1000]^3) charged what it
// costs. Uncharged, the cells of the first grew past 300 MB and a minute.
TEST(WorkCeiling, WideOscillatingBoxesEndAtTheCeilingInTheSettlingsWords) {
  auto box = [](const char* key, const std::string& fields, const char* side) {
    const std::string s(side);
    return std::string(R"({"key": ")") + key + R"(", "inputs": {)" + fields + R"(, "x0": -)" + s + R"(, "x1": )" + s +
           R"(, "y0": -)" + s + R"(, "y1": )" + s + R"(, "z0": -)" + s + R"(, "z1": )" + s + "}}";
  };
  const std::string requests[] = {
      box("triple_integral_box", R"j("f": "sin(x*y*z)")j", "1000"),
      box("triple_integral_box", R"j("f": "cos(x*y*z)")j", "300"),
      box("triple_integral_box", R"j("f": "sin(sin(sin(sin(x*y*z))))")j", "1000000"),
      box("divergence_theorem_box", R"j("P": "sin(x*y*z)", "Q": "y", "R": "z")j", "1000"),
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    const Solved s = solve(request);
    EXPECT_EQ(s.outcome, "INVALID_INPUT") << s.response;
    EXPECT_NE(s.response.find("did not settle numerically"), std::string::npos) << s.response;
    EXPECT_LE(s.steps, kSolveWorkCeiling);
  }
}

}  // namespace
