// The result card in headless frames: its headings and times, values cut
// for display with the whole value on hover and on Copy, solved and
// unsolved cards. Texts are read back through the draw log.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/result_card.h"
#include "ui/draw_log.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

TEST(ResultCard, HeadingsAndTimes) {
  const struct {
    const char* outcome;
    const char* heading;
  } headings[] = {
      {"SOLVED", "Answer"},
      {"AMBIGUOUS", "More than one reading"},
      {"OUT_OF_SCOPE", "Outside this model"},
      {"INVALID_INPUT", "An input cannot be used"},
      {"UNRECOGNIZED_FORMAT", "Not understood"},
      {"NEEDS_INPUT", "Not computed"},
      {"INTERNAL_ERROR", "Not computed"},
      {"solved", "Not computed"},
      {"", "Not computed"},
  };
  for (const auto& h : headings) EXPECT_EQ(app_result_heading(h.outcome), h.heading) << h.outcome;

  const struct {
    double ms;
    const char* text;
  } times[] = {
      {0.0, "0.00 ms"},     {0.4567, "0.46 ms"}, {0.999, "1.00 ms"},   {1.0, "1.0 ms"},
      {12.34, "12.3 ms"},   {99.96, "100.0 ms"}, {100.0, "100 ms"},    {250.0, "250 ms"},
      {1234.5, "1234 ms"},  {std::nan(""), "NaN ms"},
  };
  for (const auto& t : times) EXPECT_EQ(app_elapsed_text(t.ms), t.text) << t.ms;
}

TEST(ResultCard, LongValuesAreCutByCharactersForDisplayOnly) {
  // 1500 characters of two bytes each, then more.
  std::string exact;
  for (int i = 0; i < 1500; ++i) exact += "\u03C0";
  EXPECT_EQ(app_value_display(exact), exact);
  const std::string longer = exact + "\u03C0x";
  EXPECT_EQ(app_value_display(longer), exact + " \u2026");
  EXPECT_EQ(app_value_display(std::string(1501, '7')), std::string(1500, '7') + " \u2026");

  EXPECT_EQ(app_value_copy_text(value_row("1.25", "1.25", "m")), "1.25 m");
  EXPECT_EQ(app_value_copy_text(value_row("1.25", "1.2500000001", "")), "1.2500000001");

  Fixture fx;
  tall_display();
  DrawLog log;
  ResultView result;
  result.outcome = "SOLVED";
  result.solved = true;
  result.rows.push_back(value_row(longer, longer, "m"));
  auto draw = [&] { app_result_view(result, kLight); };
  draw_once(fx.ui, 700, draw);
  ASSERT_NE(log.text(exact + " \u2026"), nullptr) << "the cut value is drawn";
  const DrawnText* value = log.text(exact + " \u2026");
  EXPECT_EQ(value->family, "bold");
  EXPECT_EQ(value->size, 19.0f);
  EXPECT_LE(value->max.x, 700.0f - 60.0f) << "wrapped clear of the Copy button";

  // Hovering the value shows every character; Copy puts them on the clipboard with the unit.
  ImGui::GetIO().MousePos = ImVec2(value->min.x + 5, value->min.y + 5);
  log.clear();
  draw_once(fx.ui, 700, draw);
  draw_once(fx.ui, 700, draw);
  ASSERT_FALSE(log.hover_texts.empty());
  EXPECT_EQ(log.hover_texts.back(), longer);
  const DrawnItem* copy = log.item("Copy");
  ASSERT_NE(copy, nullptr);
  click_in(fx.ui, 700, copy->centre(), draw);
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), longer + " m");
}

TEST(ResultCard, SolvedAndUnsolvedCards) {
  Fixture fx;
  tall_display();
  DrawLog log;
  ResultView solved;
  solved.outcome = "SOLVED";
  solved.solved = true;
  solved.rows.push_back(value_row("9", "9.0000000000", ""));
  solved.line = "Definite integral: quadrature";
  solved.elapsed_ms = 12.34;
  draw_once(fx.ui, 700, [&] { app_result_view(solved, kLight); });
  ASSERT_NE(log.text("Answer"), nullptr);
  EXPECT_EQ(log.text("Answer")->colour, kLight.success);
  EXPECT_EQ(log.text("Answer")->size, 17.0f);
  EXPECT_NE(log.text("9"), nullptr);
  EXPECT_NE(log.text(" = "), nullptr);
  EXPECT_EQ(log.text(" "), nullptr) << "no unit run for an empty unit";
  EXPECT_NE(log.text("Definite integral: quadrature"), nullptr);
  EXPECT_EQ(log.text_containing("Assumes:"), nullptr);
  EXPECT_NE(log.text("Computed in 12.3 ms on this computer."), nullptr);
  EXPECT_NE(log.text("the value"), nullptr) << "the meaning under the value";

  // A note that belongs to no row shown, under the value rows and above the
  // method line, in the weak colour.
  solved.notes = {"a note on the answer"};
  log.clear();
  draw_once(fx.ui, 700, [&] { app_result_view(solved, kLight); });
  const DrawnText* loose = log.text("Note: a note on the answer.");
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->colour, kLight.weak_text);
  ASSERT_NE(log.text("9"), nullptr);
  EXPECT_GT(loose->min.y, log.text("9")->max.y);
  EXPECT_LT(loose->max.y, log.text("Definite integral: quadrature")->min.y);
  solved.notes.clear();

  for (const auto& [assumptions, line] :
       {std::pair{std::vector<std::string>{"a > 0"}, "Assumes: a > 0"},
        {std::vector<std::string>{"a > 0", "f continuous"}, "Assumes: a > 0; f continuous"}}) {
    solved.assumptions = assumptions;
    log.clear();
    draw_once(fx.ui, 700, [&] { app_result_view(solved, kLight); });
    EXPECT_NE(log.text(line), nullptr) << line;
  }

  for (const char* outcome : {"NEEDS_INPUT", "INTERNAL_ERROR"}) {
    ResultView failed;
    failed.outcome = outcome;
    failed.message = std::string("message of ") + outcome;
    failed.rows.push_back(value_row("1", "1", ""));  // never shown unsolved
    log.clear();
    draw_once(fx.ui, 700, [&] { app_result_view(failed, kLight); });
    ASSERT_NE(log.text("Not computed"), nullptr);
    EXPECT_EQ(log.text("Not computed")->colour, kLight.error);
    EXPECT_NE(log.text(failed.message), nullptr);
    EXPECT_EQ(log.text("1"), nullptr);
    EXPECT_EQ(log.text_containing("Computed in"), nullptr);
  }
}

// A note on a value stands right under the row of its own output, in the
// weak colour, drawn once: erfc(27)'s under erfc, not under erf above it
// and not under the rows as a whole.
TEST(ResultCard, ANoteStandsUnderItsOwnRow) {
  Fixture fx;
  tall_display();
  DrawLog log;
  ResultView solved;
  solved.outcome = "SOLVED";
  solved.solved = true;
  solved.rows.push_back(ValueRow{"erf", "erf(x)", "1", "1.0", ""});
  solved.rows.push_back(ValueRow{"erfc", "1 - erf(x)", "5.23705e-319", "5.23705e-319", "",
                                 {"erfc(x) is about 5.2e-319, below the smallest normal double"}});
  solved.rows.push_back(ValueRow{"n", "a third row", "3", "3", ""});
  solved.line = "Error function: the standard library";
  draw_once(fx.ui, 700, [&] { app_result_view(solved, kLight); });
  const std::string text = "Note: erfc(x) is about 5.2e-319, below the smallest normal double.";
  size_t drawn = 0;
  for (const DrawnText& t : log.texts) drawn += t.text == text;
  EXPECT_EQ(drawn, 1u);
  const DrawnText* note = log.text(text);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->colour, kLight.weak_text);
  const DrawnText* erf_meaning = log.text("erf(x)");
  const DrawnText* erfc_meaning = log.text("1 - erf(x)");
  const DrawnText* third = log.text("a third row");
  ASSERT_TRUE(erf_meaning && erfc_meaning && third);
  EXPECT_GT(erfc_meaning->min.y, erf_meaning->max.y);
  EXPECT_GT(note->min.y, erfc_meaning->max.y) << "under its own row";
  EXPECT_LT(note->max.y, third->min.y) << "before the next row";
  EXPECT_LT(note->max.y, log.text("Error function: the standard library")->min.y);
}

}  // namespace
}  // namespace ko::desktop
