// The capability page's formula widgets: the equation box, which fits the
// equation into the page's width by breaking it at its wide spaces and then
// shrinking, and one condition row, which shrinks its formula within a floor.
// Both fall back to plain text when there is no well-formed tree.
//
// The sizing rules are plain functions so they can be checked without a
// frame; the widgets themselves draw into the current window.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rich_text.h"
#include "json/json.h"
#include "math/math_layout.h"

namespace ko::desktop {

inline constexpr float kEquationSize = 21.0f;
inline constexpr float kEquationShrinkFloor = 0.7f;  // of kEquationSize
inline constexpr float kConditionSize = 15.5f;
inline constexpr float kConditionSizeFloor = 11.625f;  // three quarters of kConditionSize
inline constexpr float kFormulaMinWidth = 80.0f;       // a formula never gets less room than this

// Sizes of the plain-text equation: raised and lowered runs, baseline runs.
inline constexpr float kEquationScriptTextSize = 13.2f;
inline constexpr float kEquationTextSize = 20.0f;

// One run of the plain-text equation: placement 1 raised, 2 lowered, else on the baseline.
struct EquationRunView {
  std::string_view text;
  int placement = 0;
};

// The formula cut at the wide spaces directly inside its top-level group,
// each piece a group; a formula that is not a group is its one piece.
std::vector<JsonValue> math_equation_pieces(const JsonValue& formula);

// The equation's lines for a width limit: the whole formula when it fits,
// else its pieces filled greedily into lines joined by 1 em spaces, each
// line shrunk to fit, down to 70 % of the size.
std::vector<MathLayout> math_equation_lines(const MathFonts& fonts, ImU32 ink, const JsonValue& formula,
                                            float limit);

// A condition's formula for a width limit: at 15.5, or shrunk to fit but
// never below 11.625.
MathLayout math_condition_layout(const MathFonts& fonts, ImU32 ink, const JsonValue& formula, float limit);

// The plain text of a condition: a string as it is, anything else as compact JSON.
std::string math_condition_text(const JsonValue& condition);

// The plain-text equation laid out in the proportional family and wrapped
// at a width (rich_text.h): raised runs hang from the line's top, lowered
// runs stand on its bottom, the rest are centred.
using RunsLabel = RichLayout;
using PlacedText = PlacedRun;
RunsLabel math_runs_label(const MathFonts& fonts, std::span<const EquationRunView> runs, float wrap_width,
                          ImU32 colour = IM_COL32_WHITE);

// Reserves min(layout width, limit) by the layout's height plus extra_height
// at the cursor (the layout's width when limit is not a number) and, when
// visible, paints the layout with its baseline baseline_offset + ascent
// below the top, clipped 2 points outside the reserved rectangle.
void math_place(const MathLayout& layout, float extra_height, float baseline_offset, float limit);

// One condition under "Holds when": an accent bullet, then the formula (a
// tree the caller found well formed) or, without one, the condition's text.
void math_formula_widget(const MathFonts& fonts, ImU32 text, ImU32 accent, const JsonValue* formula,
                         const JsonValue& condition);

// The equation box's content: the typeset equation when `math` is present
// and well formed, otherwise the plain-text runs.
void math_equation_widget(const MathFonts& fonts, const JsonValue* math, std::span<const EquationRunView> eq,
                          ImU32 text);

// The same for any list of runs with `text` and `placement` members.
template <class Runs>
void math_equation_widget(const MathFonts& fonts, const JsonValue* math, const Runs& eq, ImU32 text) {
  std::vector<EquationRunView> views;
  for (const auto& run : eq) views.push_back({run.text, static_cast<int>(run.placement)});
  math_equation_widget(fonts, math, std::span<const EquationRunView>(views), text);
}

}  // namespace ko::desktop
