// The form under clicks and keys in headless frames: choice fields, each
// row editing its own value, Enter and Ctrl+Enter, Compute while a
// computation runs and Reset, the pages a question's reading opens with
// their cards, and the inputs still needed, named in the form's terms and
// marked on their fields.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/form_card.h"
#include "app/needs.h"
#include "app/overview.h"
#include "ui/draw_log.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

TEST(Form, ChoiceEntriesAndPreviews) {
  FormRow required = row("m", "1", "choice");
  required.choices = {"central", "forward"};
  FormRow optional = required;
  optional.required = false;
  FormRow boolean = row("b", "1", "boolean");
  using Entries = std::vector<std::string>;
  EXPECT_EQ(app_choice_entries(required), (Entries{"central", "forward"}));
  EXPECT_EQ(app_choice_entries(optional), (Entries{kDefaultEntry, "central", "forward"}));
  EXPECT_EQ(app_choice_entries(boolean), (Entries{"true", "false"}));
  required.value = optional.value = "";
  EXPECT_EQ(app_choice_preview(required), kChooseEntry);
  EXPECT_EQ(app_choice_preview(optional), kDefaultEntry);
  optional.value = "not an option";
  EXPECT_EQ(app_choice_preview(optional), "not an option");
}

TEST(Form, EachRowEditsItsOwnValue) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  FormRow c = row("c", "1", "choice", false), d = row("d", "1", "choice", false);
  c.choices = d.choices = {"x", "y"};
  c.value = d.value = "";
  show_page(state, synthetic_page({row("a"), row("b"), c, d}));
  fx.frame(state);
  ASSERT_NE(log.item("value:a"), nullptr);
  fx.click(state, log.item("value:a")->centre());
  fx.type(state, "7");
  CapabilityPage& page = *state.page();
  EXPECT_NE(page.inputs[0].value.find('7'), std::string::npos) << page.inputs[0].value;
  EXPECT_EQ(page.inputs[1].value, "1");

  log.clear();
  fx.frame(state);
  ASSERT_NE(log.item("choice:d"), nullptr);
  fx.click(state, log.item("choice:d")->centre());
  log.clear();
  fx.frame(state);  // the box's list has its place from its second frame on
  const DrawnItem* y = nullptr;
  for (const DrawnItem& item : log.items)
    if (item.label == "y") y = &item;
  ASSERT_NE(y, nullptr) << "the open box lists its options";
  const DrawnItem* first = nullptr;
  for (const DrawnItem& item : log.items)
    if (item.label == kDefaultEntry || item.label == "x" || item.label == "y") {
      first = &item;
      break;
    }
  EXPECT_EQ(first->label, kDefaultEntry) << "an optional row offers the default first";
  fx.click(state, y->centre());
  EXPECT_EQ(page.inputs[3].value, "y");
  EXPECT_EQ(page.inputs[2].value, "");
  EXPECT_TRUE(fx.workers.empty()) << "editing computes nothing";
}

TEST(Form, EnterInAValueFieldComputesButNotInAUnitField) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  show_page(state, synthetic_page({row("v", "m/s"), row("n")}));
  fx.frame(state);
  fx.click(state, log.item("unit:v")->centre());
  fx.type(state, "k");
  fx.press(state, window_key::kEnter);
  EXPECT_TRUE(fx.workers.empty());
  EXPECT_EQ(state.page()->inputs[0].unit, "k");
  fx.click(state, log.item("value:n")->centre());
  fx.press(state, window_key::kEnter);
  EXPECT_EQ(fx.workers.size(), 1u);
  EXPECT_TRUE(state.page()->running);
}

TEST(Page, CtrlEnterComputesWhileNoFieldIsEdited) {
  Fixture fx;
  tall_display();
  AppState state;
  show_page(state, synthetic_page({row("a")}));
  fx.frame(state);
  fx.press(state, window_key::kEnter);
  EXPECT_TRUE(fx.workers.empty()) << "Enter alone, outside a field, does nothing";
  fx.press(state, window_key::kEnter, true);
  EXPECT_EQ(fx.workers.size(), 1u);
}

TEST(Page, ComputeWaitsWhileRunningAndResetStartsANewerComputation) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  app_open_capability(state, fx.ctx, "calculus", "definite_integral", true);
  fx.frame(state);
  ASSERT_NE(log.item("Compute"), nullptr);
  EXPECT_FALSE(log.item("Compute")->enabled);
  EXPECT_NE(log.item("spinner"), nullptr);
  EXPECT_EQ(log.text("No figure is drawn for these inputs."), nullptr);

  CapabilityPage& page = *state.page();
  page.inputs[0].value = "x^3";
  const uint64_t first_job = state.job_counter;
  fx.click(state, log.item("Reset")->centre());
  EXPECT_EQ(page.inputs[0].value, page.inputs[0].example_value);
  EXPECT_EQ(state.job_counter, first_job + 1);
  ASSERT_EQ(fx.workers.size(), 2u);
  fx.run_worker();  // the older computation lands first: dropped
  fx.frame(state);
  EXPECT_TRUE(page.running);
  EXPECT_FALSE(page.result.has_value());
  fx.run_worker();
  log.clear();
  fx.frame(state);
  EXPECT_FALSE(page.running);
  ASSERT_TRUE(page.result.has_value());
  EXPECT_NE(log.text("Answer"), nullptr);
  EXPECT_NE(log.text("9"), nullptr);
  EXPECT_TRUE(log.item("Compute")->enabled);
  EXPECT_EQ(log.item("spinner"), nullptr);
}

TEST(Page, APageOpenedWithoutComputingNeverTakesTheLastPagesResult) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  app_open_capability(state, fx.ctx, "calculus", "definite_integral", true);  // a slow job
  QuestionReading reading;
  reading.hit = SearchHit{"arc_length", "Arc length of a graph", "Integrals", "Calculus", "calculus", 1};
  reading.values = {{"f", "cosh(x)", ""}};  // a and b missing
  state.reading = reading;
  app_open_reading(state, fx.ctx, "calculus", "arc_length");
  ASSERT_EQ(state.page()->key, "arc_length");
  EXPECT_EQ(state.page_hint, "a");
  fx.run_worker();  // the integral's answer arrives now
  fx.frame(state);
  EXPECT_FALSE(state.page()->result.has_value());
  EXPECT_EQ(log.text("Answer"), nullptr);
  EXPECT_TRUE(fx.workers.empty());
}

TEST(Page, ANoReadingCardStandsAboveEveryViewAndItsLinksOpen) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  state.ask_text = "  how heavy is the moon  ";
  state.no_reading = NoReading{kNoReadingMessage,
                               {SearchHit{"arc_length", "Arc length of a graph", "Integrals", "Calculus", "calculus", 1}}};
  fx.frame(state);
  ASSERT_NE(log.text("Not read"), nullptr);
  EXPECT_NE(log.text("Your question: how heavy is the moon"), nullptr);
  EXPECT_EQ(log.text(kNoReadingMessage)->colour, kLight.error);
  EXPECT_LT(log.text("Not read")->min.y, log.text("Calculus")->min.y) << "above the overview";

  app_open_capability(state, fx.ctx, "calculus", "definite_integral", false);
  log.clear();
  fx.frame(state);
  ASSERT_NE(log.text("Not read"), nullptr);
  EXPECT_LT(log.text("Not read")->min.y, log.text("Definite integral")->min.y) << "above a page";
  const DrawnItem* link = log.item("Arc length of a graph (Calculus)");
  ASSERT_NE(link, nullptr);
  fx.click(state, link->centre());
  EXPECT_FALSE(state.no_reading.has_value());
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, "arc_length");
  EXPECT_EQ(fx.workers.size(), 1u) << "its worked example computes";
}

TEST(Page, TheReadingCardOnTheOwnPageAndOnAnAlternative) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  state.ask_text = "Evaluate the integral of x^2 from 0 to 3.";
  state.reading = integral_reading();
  app_open_reading(state, fx.ctx, "calculus", "definite_integral");
  EXPECT_EQ(fx.workers.size(), 1u) << "every input read: computes";
  fx.frame(state);
  EXPECT_NE(log.text("Read as:"), nullptr);
  EXPECT_EQ(log.text("(your choice)"), nullptr);
  EXPECT_NE(log.text("read from the words"), nullptr) << "not answered: the message shows";
  EXPECT_NE(log.text("Read from the question: f = x^2, a = 0, b = 3."), nullptr);
  EXPECT_NE(log.item("Arc length of a graph"), nullptr);
  EXPECT_NE(log.item("Work of a force (Physics)"), nullptr);
  EXPECT_EQ(log.item("Definite integral"), nullptr) << "the shown page is not offered";

  fx.click(state, log.item("Arc length of a graph")->centre());
  ASSERT_EQ(state.page()->key, "arc_length");
  EXPECT_EQ(state.reading_capability, CapabilityRef("calculus", "arc_length"));
  log.clear();
  fx.frame(state);
  EXPECT_NE(log.text("(your choice)"), nullptr);
  EXPECT_EQ(log.text("read from the words"), nullptr);
  EXPECT_EQ(log.text_containing("Read from the question"), nullptr);
  EXPECT_NE(log.item("Definite integral"), nullptr);
  EXPECT_EQ(log.item("Arc length of a graph"), nullptr);

  // A page opened otherwise shows no reading card.
  app_open_capability(state, fx.ctx, "calculus", "arc_length", false);
  log.clear();
  fx.frame(state);
  EXPECT_EQ(log.text("Read as:"), nullptr);
}

TEST(Reading, FillingAFormFromAReading) {
  FormRow optional = row("o", "1", "", false);
  CapabilityPage page = synthetic_page({row("s", "m"), row("t", "s"), row("n"), optional});
  page.target_choosable = true;
  page.target = "s";
  page.example_target = "s";
  // Read: s with a unit, n with a unit its row has no field for, a symbol the form lacks.
  std::vector<ReadValue> values = {{"s", "3", "km"}, {"n", "2", "kg"}, {"zz", "1", ""}};
  EXPECT_EQ(app_fill_from_reading(page, values, std::string("t")), std::nullopt)
      << "t is the target, so nothing required is left";
  EXPECT_EQ(page.target, "t");
  EXPECT_EQ(page.inputs[0].value, "3");
  EXPECT_EQ(page.inputs[0].unit, "km");
  EXPECT_EQ(page.inputs[2].value, "2");
  EXPECT_EQ(page.inputs[2].unit, "");
  EXPECT_EQ(page.inputs[3].value, "") << "every row starts empty";

  // A target the form does not list, or a form without a choice, keeps the target.
  page.target = "s";
  EXPECT_EQ(app_fill_from_reading(page, values, std::string("nope")), "t");
  EXPECT_EQ(page.target, "s");
  page.target_choosable = false;
  page.target.reset();
  EXPECT_EQ(app_fill_from_reading(page, {{"n", "  ", ""}}, std::string("t")), "s");
  EXPECT_FALSE(page.target.has_value());
  EXPECT_EQ(app_fill_from_reading(page, {}, std::nullopt), "s") << "the first required row left empty";
}

TEST(Reading, AMissingValueGetsTheKeyboard) {
  Fixture fx;
  tall_display();
  AppState state;
  QuestionReading reading = integral_reading();
  reading.values.pop_back();  // b missing
  state.ask_counter = 1;
  ASSERT_TRUE(state.result_sender.send(AskDone{1, reading}));
  fx.frame(state);
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->inputs[2].value, "");
  EXPECT_TRUE(fx.workers.empty()) << "nothing computes with an input missing";
  EXPECT_FALSE(state.page_hint.has_value()) << "the page took the hint";
  fx.frame(state);
  fx.type(state, "3");
  EXPECT_EQ(state.page()->inputs[2].value, "3");
  fx.press(state, window_key::kEnter);
  EXPECT_EQ(fx.workers.size(), 1u);
}

TEST(NeededInputs, NamedInTheFormsTerms) {
  FormRow degree = row("n");
  degree.meaning = "the degree n";
  degree.value = " ";
  FormRow a = row("a"), b = row("b"), f = row("f");
  a.value = b.value = "";
  a.meaning = "left end";
  b.meaning = "right end";
  FormRow optional = row("h", "1", "", false);
  optional.value = "";
  const struct {
    std::vector<FormRow> rows;
    std::optional<std::string> target;
    const char* message;
  } cases[] = {
      {{f, degree}, std::nullopt, "Fill in n (the degree n), then press Compute."},
      {{a, b, degree}, std::nullopt, "Fill in a (left end), b (right end) and n (the degree n), then press Compute."},
      {{a, b}, "a", "Fill in b (right end), then press Compute."},  // the target is not needed
      {{f, optional}, std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app_needs_message(c.rows, c.target), c.message);
}

// An empty required input: the result names it as the form does (no
// solve(...) call) and its field is marked until it is filled; a page not
// yet computed (as a question leaves it) marks it too, a solved one does
// not until it is computed again. A text over its limit counts characters.
TEST(NeededInputs, TheResultNamesThemAndTheFieldsAreMarked) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  app_open_capability(state, fx.ctx, "calculus", "taylor_polynomial", false);
  FormRow* n = nullptr;
  for (FormRow& r : state.page()->inputs)
    if (r.symbol == "n") n = &r;
  ASSERT_NE(n, nullptr);
  n->value.clear();
  fx.frame(state);
  EXPECT_NE(log.item("needed:n"), nullptr) << "not computed yet";
  app_start_compute(state, fx.ctx);
  fx.run_worker();
  log.clear();
  fx.frame(state);
  ASSERT_NE(log.text("Not computed"), nullptr);
  EXPECT_NE(log.text("Fill in n (the degree n), then press Compute."), nullptr);
  EXPECT_EQ(log.text_containing("solve("), nullptr);
  EXPECT_NE(log.item("needed:n"), nullptr);
  EXPECT_EQ(log.item("needed:a"), nullptr);
  n->value = "3";
  log.clear();
  fx.frame(state);
  EXPECT_EQ(log.item("needed:n"), nullptr) << "filled: no longer marked";
  app_start_compute(state, fx.ctx);
  fx.run_worker();
  fx.frame(state);
  ASSERT_TRUE(state.page()->result->solved);
  n->value.clear();
  log.clear();
  fx.frame(state);
  EXPECT_EQ(log.item("needed:n"), nullptr) << "solved: marked only once computed again";

  state.page()->inputs[0].value = std::string(1000001, 'x');
  app_start_compute(state, fx.ctx);
  fx.run_worker();
  log.clear();
  fx.frame(state);
  EXPECT_NE(log.text("f: allows at most 300 characters, got 1000001."), nullptr);
}

}  // namespace
}  // namespace ko::desktop
