// Bad input on the screens: any text in a field reaches the engine and
// comes back as a result; long questions and pastes in the boxes, and
// long echoes and explanations cut on the cards.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "app/actions.h"
#include "app/panels.h"
#include "app/result_card.h"
#include "app/widgets.h"
#include "py/unicode.h"
#include "ui/draw_log.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

TEST(BadInput, AnyTextReachesTheEngineAndComesBackAsAResult) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  for (const std::string& f : {std::string(1 << 20, '7'), std::string("x^^2 +"), std::string("\xff\xfe")}) {
    app_open_capability(state, fx.ctx, "calculus", "definite_integral", false);
    state.page()->inputs[0].value = f;
    app_start_compute(state, fx.ctx);
    fx.run_worker();
    log.clear();
    fx.frame(state);
    ASSERT_TRUE(state.page()->result.has_value());
    EXPECT_FALSE(state.page()->result->solved) << state.page()->result->outcome;
    EXPECT_EQ(log.text("Answer"), nullptr);
    EXPECT_NE(log.text(std::string(app_result_heading(state.page()->result->outcome))), nullptr);
  }
}

TEST(BadInput, LongQuestionsAndPastesInTheBoxes) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  std::string question;
  while (question.size() <= 2000) question += "integral of x squared ";
  state.ask_text = question;
  app_ask(state, fx.ctx);
  fx.run_worker();
  fx.frame(state);
  ASSERT_TRUE(state.no_reading.has_value());
  EXPECT_EQ(state.no_reading->message, "The question is longer than 2000 characters.");
  EXPECT_TRUE(state.no_reading->hits.empty());
  EXPECT_NE(log.text("Not read"), nullptr);
  EXPECT_NE(log.text("The question is longer than 2000 characters."), nullptr);

  state.search_text = std::string(1 << 20, 'x');
  log.clear();
  fx.frame(state);
  EXPECT_NE(log.text(kNothingMatches), nullptr);
}

// A pasted megabyte and a derivative of 13,633 characters are laid out in
// every frame where they are shown: the cards show a bounded piece of each.
TEST(BadInput, LongQuestionsAndExplanationsAreCutOnTheCards) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  std::string paste;
  while (paste.size() < 1000000) paste += "x+";
  state.ask_text = paste + "1";
  state.no_reading = NoReading{"The question is longer than 2000 characters.", {}};
  fx.frame(state);
  const DrawnText* echo = log.text_containing("Your question: ");
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->text, "Your question: " + paste.substr(0, 300) + " \u2026");

  state.no_reading.reset();
  state.reading = integral_reading();
  app_open_reading(state, fx.ctx, "calculus", "definite_integral");
  ResultView solved;
  solved.outcome = "SOLVED";
  solved.solved = true;
  solved.explanation = "Differentiating tan(x) exactly 3 times gives f^(n)(x) = " + std::string(13633, 't') + ".";
  state.page()->result = solved;
  state.page()->running = false;
  log.clear();
  fx.frame(state);
  EXPECT_EQ(log.text_containing("Your question: ")->text, "Your question: " + paste.substr(0, 300) + " \u2026")
      << "the reading card echoes as much";
  const DrawnText* explained = log.text_containing("Differentiating tan(x)");
  ASSERT_NE(explained, nullptr);
  EXPECT_EQ(explained->text, app_cut_text(*solved.explanation, kValueDisplayChars));
  EXPECT_EQ(ko::unicode::char_count(explained->text), 1502u);
}

}  // namespace
}  // namespace ko::desktop
