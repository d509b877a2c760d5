// Typesetting speed: the page lays its formulas out anew every frame, so a
// long catalogue formula must lay out in well under a millisecond.
#include <benchmark/benchmark.h>

#include "../tests/math/math_test_fonts.h"
#include "json/json.h"
#include "math/math_check.h"
#include "math/math_layout.h"
#include "math/math_widgets.h"

namespace ko::desktop {
namespace {

// A Fourier series with both coefficient integrals: longer than any formula
// of the catalogue, with every kind of node the long ones use.
constexpr const char* kLongFormula = R"J(["g", [
  ["i", "f"], ["r", "("], ["i", "x"], ["r", ")"], ["o", "≈"],
  ["f", ["_", ["i", "a"], ["n", "0"]], ["n", "2"]], ["o", "+"],
  ["L", "∑", ["g", [["i", "n"], ["o", "="], ["n", "1"]]], ["i", "N"]],
  ["d", "(", ["g", [
    ["_", ["i", "a"], ["i", "n"]], ["i", "cos"], ["f", ["g", [["i", "n"], ["i", "π"], ["i", "x"]]], ["i", "L"]],
    ["o", "+"],
    ["_", ["i", "b"], ["i", "n"]], ["i", "sin"], ["f", ["g", [["i", "n"], ["i", "π"], ["i", "x"]]], ["i", "L"]]]], ")"],
  ["p", ","], ["s", 1.0],
  ["_", ["i", "a"], ["i", "n"]], ["o", "="], ["f", ["n", "1"], ["i", "L"]],
  ["L", "∫", ["g", [["o", "−"], ["i", "L"]]], ["i", "L"]],
  ["i", "f"], ["r", "("], ["i", "x"], ["r", ")"], ["i", "cos"],
  ["d", "(", ["f", ["g", [["i", "n"], ["i", "π"], ["i", "x"]]], ["i", "L"]], ")"], ["s", 0.17], ["i", "d"], ["i", "x"],
  ["p", ","], ["s", 1.0],
  ["_", ["i", "b"], ["i", "n"]], ["o", "="], ["f", ["n", "1"], ["i", "L"]],
  ["L", "∫", ["g", [["o", "−"], ["i", "L"]]], ["i", "L"]],
  ["i", "f"], ["r", "("], ["i", "x"], ["r", ")"], ["i", "sin"],
  ["d", "(", ["f", ["g", [["i", "n"], ["i", "π"], ["i", "x"]]], ["i", "L"]], ")"], ["s", 0.17], ["i", "d"], ["i", "x"],
  ["p", ","], ["s", 1.0],
  ["^", ["d", "‖", ["i", "f"], "‖"], ["n", "2"]]
]])J";

JsonValue long_formula() {
  auto r = json_parse(kLongFormula);
  return r.ok() ? std::move(r).value() : JsonValue();
}

void BM_LayoutLongFormula(benchmark::State& state) {
  const MathFonts fonts = mathtest::test_math_fonts();
  const JsonValue formula = long_formula();
  if (math_to_text(formula) || !math_layout(fonts, 0, formula, MathStyle{}).missing.empty())
    state.SkipWithError("the formula is not well formed or lacks glyphs");
  for (auto _ : state) {
    MathLayout l = math_layout(fonts, 0xFF000000, formula, MathStyle{});
    benchmark::DoNotOptimize(l.width);
  }
}
BENCHMARK(BM_LayoutLongFormula)->Unit(benchmark::kMicrosecond);

// The equation box's whole work in a narrow page: pieces, lines, shrinking.
void BM_EquationLinesNarrow(benchmark::State& state) {
  const MathFonts fonts = mathtest::test_math_fonts();
  const JsonValue formula = long_formula();
  for (auto _ : state) {
    auto lines = math_equation_lines(fonts, 0xFF000000, formula, 300);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_EquationLinesNarrow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ko::desktop
