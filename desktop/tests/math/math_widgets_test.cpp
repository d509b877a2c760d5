// The formula widgets' rules: where an equation may break, how lines fill
// and shrink, the condition's floor, the least room a formula gets, the
// plain-text fallbacks, and what the widgets reserve in a headless frame.
#include <gtest/gtest.h>

#include "json/json.h"
#include "math/math_widgets.h"
#include "math_test_fonts.h"
#include "math_test_trees.h"

namespace ko::desktop {
namespace {

using mathtest::in_window;
using mathtest::parse;
using mathtest::test_math_fonts;

const ImU32 kInk = IM_COL32(30, 30, 30, 255);

float width_at(const char* tree, float size) {
  return math_layout(test_math_fonts(), kInk, parse(tree), MathStyle{size, size, false}).width;
}

TEST(MathWidgets, EquationsBreakOnlyAtWideSpacesOfTheTopGroup) {
  const struct { const char* formula; const char* pieces; } rows[] = {
      {R"J(["g", [["i", "a"], ["s", 0.98], ["i", "b"], ["s", 0.99], ["i", "c"], ["s", 2], ["i", "d"]]])J",
       R"J([["g",[["i","a"],["s",0.98],["i","b"]]],["g",[["i","c"]]],["g",[["i","d"]]]])J"},
      // a wide space that would begin a piece stays in it; no piece is empty
      {R"J(["g", [["s", 1.0], ["i", "a"], ["s", 1.5], ["s", 1e0], ["i", "b"], ["s", 1]]])J",
       R"J([["g",[["s",1.0],["i","a"]]],["g",[["s",1e0],["i","b"]]]])J"},
      // spaces inside nested nodes never break
      {R"J(["g", [["i", "a"], ["g", [["i", "b"], ["s", 3], ["i", "c"]]]]])J",
       R"J([["g",[["i","a"],["g",[["i","b"],["s",3],["i","c"]]]]]])J"},
      {R"J(["f", ["i", "a"], ["i", "b"]])J", R"J([["f",["i","a"],["i","b"]]])J"},
      {R"J(["g", []])J", "[]"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(json_write(JsonValue::array(math_equation_pieces(parse(r.formula)))), r.pieces) << r.formula;
}

TEST(MathWidgets, LinesFillGreedilyAndNeverEmpty) {
  const MathFonts fonts = test_math_fonts();
  const char* formula =
      R"J(["g", [["i", "alpha"], ["s", 1], ["i", "beta"], ["s", 1], ["i", "gamma"]]])J";
  const float a = width_at(R"J(["g", [["i", "alpha"]]])J", 21), b = width_at(R"J(["g", [["i", "beta"]]])J", 21);
  const float whole = width_at(formula, 21);

  // fits whole: one line at 21
  auto fits = math_equation_lines(fonts, kInk, parse(formula), whole);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(fits[0].size, kEquationSize);

  // exactly room for the first two pieces and the 1 em space between them
  auto two = math_equation_lines(fonts, kInk, parse(formula), kEquationSize + a + b);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_FLOAT_EQ(two[0].width,
                  width_at(R"J(["g", [["g", [["i", "alpha"]]], ["s", 1.0], ["g", [["i", "beta"]]]]])J", 21));
  EXPECT_FLOAT_EQ(two[1].width, width_at(R"J(["g", [["g", [["i", "gamma"]]]]])J", 21));
  EXPECT_EQ(two[0].size, kEquationSize);

  // a hair less and every piece is its own line
  EXPECT_EQ(math_equation_lines(fonts, kInk, parse(formula), kEquationSize + a + b - 0.01f).size(), 3u);

  // pieces wider than the page still each get a line, shrunk to the 70 % floor
  auto narrow = math_equation_lines(fonts, kInk, parse(formula), 5);
  ASSERT_EQ(narrow.size(), 3u);
  for (const MathLayout& l : narrow) {
    EXPECT_FLOAT_EQ(l.size, kEquationShrinkFloor * kEquationSize);
    EXPECT_GT(l.width, 5);
  }
}

TEST(MathWidgets, AnUnbreakableEquationShrinksDownToSeventyPercent) {
  const MathFonts fonts = test_math_fonts();
  const char* formula = R"J(["g", [["i", "a"], ["o", "+"], ["i", "b"], ["s", 0.5], ["f", ["n", "1"], ["i", "x"]]]])J";
  const float w = width_at(formula, 21);
  auto slight = math_equation_lines(fonts, kInk, parse(formula), 0.8f * w);
  ASSERT_EQ(slight.size(), 1u);
  EXPECT_NEAR(slight[0].size, 0.8f * kEquationSize, 1e-4);
  auto far = math_equation_lines(fonts, kInk, parse(formula), 0.3f * w);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_FLOAT_EQ(far[0].size, 0.7f * kEquationSize);
  EXPECT_GT(far[0].width, 0.3f * w);  // still overflowing
}

TEST(MathWidgets, ConditionsShrinkWithinTheirFloor) {
  const MathFonts fonts = test_math_fonts();
  const char* formula = R"J(["g", [["i", "x"], ["o", "≥"], ["f", ["n", "1"], ["i", "n"]]]])J";
  const float w = width_at(formula, kConditionSize);
  const struct { float limit; float size; } rows[] = {
      {w, kConditionSize},
      {w / 1.2f, kConditionSize / 1.2f},
      {w / 1.5f, kConditionSizeFloor},  // 11.625, not 10.33
      {w / 10, kConditionSizeFloor},
  };
  for (const auto& r : rows)
    EXPECT_NEAR(math_condition_layout(fonts, kInk, parse(formula), r.limit).size, r.size, 1e-3) << r.limit;
}

TEST(MathWidgets, ConditionTextsAreStringsOrCompactJson) {
  EXPECT_EQ(math_condition_text(JsonValue::string("x > 0")), "x > 0");
  EXPECT_EQ(math_condition_text(parse("2.50")), "2.50");
  EXPECT_EQ(math_condition_text(parse(R"J({"a": [1, true, null]})J")), R"J({"a":[1,true,null]})J");
}

TEST(MathWidgets, PlainEquationRunsAlignByPlacementAndWrap) {
  const MathFonts fonts = test_math_fonts();
  const EquationRunView runs[] = {{"∫", 0}, {"a", 2}, {"b", 1}, {" f(x) dx", 0}};
  RunsLabel one = math_runs_label(fonts, runs, 1000);
  ASSERT_GE(one.pieces.size(), 4u);
  EXPECT_FLOAT_EQ(one.height, kEquationTextSize);
  EXPECT_FLOAT_EQ(one.pieces[0].size, kEquationTextSize);
  EXPECT_FLOAT_EQ(one.pieces[1].size, kEquationScriptTextSize);
  EXPECT_FLOAT_EQ(one.pieces[1].y, kEquationTextSize - kEquationScriptTextSize);  // lowered: on the bottom
  EXPECT_FLOAT_EQ(one.pieces[2].y, 0);                                              // raised: at the top
  EXPECT_LT(one.pieces[0].x, one.pieces[1].x);
  EXPECT_LT(one.pieces[1].x, one.pieces[2].x);

  // raised runs alone make a line of their own height
  const EquationRunView raised[] = {{"n", 1}};
  EXPECT_FLOAT_EQ(math_runs_label(fonts, raised, 1000).height, kEquationScriptTextSize);

  // narrow: words go to new lines, and a word wider than the page still gets one
  RunsLabel wrapped = math_runs_label(fonts, runs, 30);
  EXPECT_GT(wrapped.height, 2 * kEquationScriptTextSize);
  int line_starts = 0;
  for (const PlacedText& p : wrapped.pieces) line_starts += p.x == 0;
  EXPECT_GE(line_starts, 2);

  EXPECT_TRUE(math_runs_label(fonts, {}, 100).pieces.empty());
}

TEST(MathWidgets, EquationBoxReservesItsLinesAndAtLeastEightyPoints) {
  const MathFonts fonts = test_math_fonts();
  const JsonValue fits = parse(R"J(["g", [["i", "x"], ["o", "="], ["n", "1"]]])J");
  const MathLayout l = math_layout(fonts, kInk, fits, MathStyle{kEquationSize, kEquationSize, false});
  ImVec2 reserved;
  in_window(600, [&] {
    math_equation_widget(fonts, &fits, std::vector<EquationRunView>{}, kInk);
    reserved = ImGui::GetItemRectSize();
  });
  EXPECT_FLOAT_EQ(reserved.x, l.width);
  EXPECT_FLOAT_EQ(reserved.y, l.ascent + l.descent + 4);

  // a column narrower than 80 points still gives the formula 80
  const JsonValue wide = parse(R"J(["g", [["i", "abcdefgh"], ["o", "+"], ["i", "ijklmnop"]]])J");
  in_window(40, [&] {
    math_equation_widget(fonts, &wide, std::vector<EquationRunView>{}, kInk);
    reserved = ImGui::GetItemRectSize();
  });
  EXPECT_FLOAT_EQ(reserved.x, kFormulaMinWidth);

  const JsonValue condition = JsonValue::string("x > 0");
  in_window(40, [&] {
    math_formula_widget(fonts, kInk, kInk, &wide, condition);
    reserved = ImGui::GetItemRectSize();
  });
  EXPECT_FLOAT_EQ(reserved.x, kFormulaMinWidth);
}

TEST(MathWidgets, EquationLinesStackAndOverflowIsClippedTwoPointsOut) {
  const MathFonts fonts = test_math_fonts();
  const JsonValue formula =
      parse(R"J(["g", [["i", "alphabetic"], ["s", 1], ["i", "betatron"], ["s", 1], ["i", "gammaradiation"]]])J");
  float avail = 0, used = 0;
  ImVec2 rect_min, rect_max;
  ImVec4 clip{};
  in_window(70, [&] {
    avail = ImGui::GetContentRegionAvail().x;
    float top = ImGui::GetCursorPosY();
    math_equation_widget(fonts, &formula, std::vector<EquationRunView>{}, kInk);
    used = ImGui::GetCursorPosY() - top;
    rect_min = ImGui::GetItemRectMin();
    rect_max = ImGui::GetItemRectMax();
    const ImDrawList* list = ImGui::GetWindowDrawList();
    for (const ImDrawCmd& cmd : list->CmdBuffer)
      if (cmd.ElemCount > 0) clip = cmd.ClipRect;
  });
  auto lines = math_equation_lines(fonts, kInk, formula, std::max(avail, kFormulaMinWidth));
  ASSERT_EQ(lines.size(), 3u);
  float expected = 0;
  for (const MathLayout& l : lines) expected += l.ascent + l.descent + 4 + ImGui::GetStyle().ItemSpacing.y;
  EXPECT_NEAR(used, expected, 1.0f * lines.size());  // the cursor is floored to whole points per line
  // the last line overflows its 80 points and is cut 2 points outside them
  EXPECT_GT(lines[2].width, kFormulaMinWidth);
  EXPECT_FLOAT_EQ(rect_max.x - rect_min.x, kFormulaMinWidth);
  EXPECT_FLOAT_EQ(clip.x, rect_min.x - 2);
  EXPECT_FLOAT_EQ(clip.y, rect_min.y - 2);
  EXPECT_FLOAT_EQ(clip.w, rect_max.y + 2);
}

TEST(MathWidgets, MissingOrMalformedEquationsShowTheirRuns) {
  const MathFonts fonts = test_math_fonts();
  const EquationRunView runs[] = {{"E = mc", 0}, {"2", 1}};
  const JsonValue malformed = parse(R"J(["g", [["s"]]])J");
  for (const JsonValue* math : {static_cast<const JsonValue*>(nullptr), &malformed}) {
    ImVec2 reserved;
    in_window(600, [&] {
      math_equation_widget(fonts, math, std::span<const EquationRunView>(runs), kInk);
      reserved = ImGui::GetItemRectSize();
    });
    RunsLabel label = math_runs_label(fonts, runs, 1000);
    EXPECT_FLOAT_EQ(reserved.x, label.width);
    EXPECT_FLOAT_EQ(reserved.y, kEquationTextSize);
  }
}

}  // namespace
}  // namespace ko::desktop
