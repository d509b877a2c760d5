// The screens in headless frames: the width rules of the central column,
// the form, the figure rows and the topic cards; the result card's
// headings, times, cut values, hover and Copy; the form's fields under
// clicks and keys; the capability page's requests (Compute, Enter,
// Ctrl+Enter, Reset, readings); the model tree with its cut names, the
// overview and Home; the search's messages; and the answers of questions
// asked on a worker. Texts are read back through the draw log.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/actions.h"
#include "ui/draw_log.h"
#include "app/form_card.h"
#include "app/jobs.h"
#include "app/needs.h"
#include "app/overview.h"
#include "app/page.h"
#include "app/panels.h"
#include "app/result_card.h"
#include "app/widgets.h"
#include "py/unicode.h"
#include "search/search_cache.h"
#include "app_fixture.h"

namespace ko::desktop {
namespace {

using testing::Fixture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const ThemePalette kLight = theme_palette(false);

// A tall display, so that whole pages are drawn without scrolling.
void tall_display() { ImGui::GetIO().DisplaySize = ImVec2(1320, 4000); }

// Draws `body` in a window whose content is exactly `width` points wide.
template <class Body>
void in_window(float width, Body&& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, 3900));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  body();
  ImGui::End();
}

// One frame of `body` in a test window.
template <class Body>
void draw_once(testing::HeadlessUi& ui, float width, Body&& body) {
  ui.frame([&] { in_window(width, body); });
}

// Hover, press and release at a point, each a frame of `body`.
template <class Body>
void click_in(testing::HeadlessUi& ui, float width, ImVec2 at, Body&& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  draw_once(ui, width, body);
  io.MouseDown[0] = true;
  draw_once(ui, width, body);
  io.MouseDown[0] = false;
  draw_once(ui, width, body);
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

std::set<float> item_lefts(const DrawLog& log, std::string_view prefix) {
  std::set<float> xs;
  for (const DrawnItem& item : log.items)
    if (item.label.rfind(prefix, 0) == 0) xs.insert(item.min.x);
  return xs;
}

FormRow row(std::string symbol, std::string kind_unit = "1", std::string type = "", bool required = true) {
  FormRow r;
  r.symbol = symbol;
  r.meaning = "meaning of " + symbol;
  r.kind_display_unit = std::move(kind_unit);
  r.type = std::move(type);
  r.required = required;
  r.value = r.example_value = "1";
  return r;
}

CapabilityPage synthetic_page(std::vector<FormRow> rows) {
  CapabilityPage page;
  page.key = "synthetic";
  page.name = "Synthetic";
  page.inputs = std::move(rows);
  return page;
}

ValueRow value_row(std::string display, std::string full, std::string unit) {
  return ValueRow{"x", "the value", std::move(display), std::move(full), std::move(unit)};
}

// ---- width rules ----------------------------------------------------------

TEST(Widths, CentralColumn) {
  const struct {
    float available, width, gap;
  } rows[] = {
      {600, 586, 7}, {1000, 986, 7}, {1194, 1180, 7}, {1195, 1180, 7.5f}, {1600, 1180, 210},
  };
  for (const auto& r : rows) {
    const CentralColumn c = app_central_column_width(r.available);
    EXPECT_FLOAT_EQ(c.width, r.width) << r.available;
    EXPECT_FLOAT_EQ(c.gap, r.gap) << r.available;
  }
}

TEST(Widths, ColumnCounts) {
  const struct {
    float width;
    int form, figures, topics;
  } rows[] = {
      {-5, 1, 1, 1},  {0, 1, 1, 1},    {329, 1, 1, 1},  {659, 1, 1, 1},   {660, 2, 1, 1},   {719, 2, 1, 1},
      {720, 2, 1, 2}, {899, 2, 1, 2},  {900, 2, 2, 2},  {989, 2, 2, 2},   {990, 3, 2, 2},   {1079, 3, 2, 2},
      {1080, 3, 2, 3}, {5000, 3, 2, 3}, {kNaN, 1, 1, 1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(app_form_columns(r.width), r.form) << r.width;
    EXPECT_EQ(app_figures_per_row(r.width), r.figures) << r.width;
    EXPECT_EQ(app_topic_columns(r.width), r.topics) << r.width;
  }
}

TEST(Widths, FormGridInFrames) {
  Fixture fx;
  tall_display();
  DrawLog log;
  // Four inputs: one, two or three to a grid row.
  CapabilityPage page = synthetic_page({row("a"), row("b"), row("c"), row("d")});
  const struct {
    float width;
    size_t columns;
  } rows[] = {{659, 1}, {660, 2}, {989, 2}, {990, 3}, {1400, 3}};
  for (const auto& r : rows) {
    FormRequests requests;
    log.clear();
    draw_once(fx.ui, r.width, [&] { app_form_card(page, kLight, std::nullopt, requests); });
    EXPECT_EQ(item_lefts(log, "value:").size(), r.columns) << r.width;
  }
  // At three columns the fourth input is alone in a third-wide column.
  const DrawnItem* a = log.item("value:a");
  const DrawnItem* d = log.item("value:d");
  ASSERT_TRUE(a && d);
  EXPECT_FLOAT_EQ(d->min.x, a->min.x);
  EXPECT_FLOAT_EQ(d->max.x - d->min.x, a->max.x - a->min.x);
  EXPECT_GT(d->min.y, a->min.y);
}

TEST(Widths, UnitFieldsAndAChosenTarget) {
  Fixture fx;
  tall_display();
  DrawLog log;
  CapabilityPage page = synthetic_page({row("v", "m/s"), row("n", "1"), row("k", "")});
  FormRequests requests;
  draw_once(fx.ui, 500, [&] { app_form_card(page, kLight, std::nullopt, requests); });
  const DrawnItem *v = log.item("value:v"), *n = log.item("value:n"), *unit = log.item("unit:v");
  ASSERT_TRUE(v && n && unit);
  EXPECT_FLOAT_EQ(unit->max.x - unit->min.x, 84.0f);
  EXPECT_FLOAT_EQ((n->max.x - n->min.x) - (v->max.x - v->min.x), 96.0f);
  EXPECT_EQ(log.item("unit:n"), nullptr);
  EXPECT_EQ(log.item("unit:k"), nullptr);

  // With a target chosen its row is left out and the others take the columns.
  page.target_choosable = true;
  page.target = "n";
  log.clear();
  draw_once(fx.ui, 700, [&] { app_form_card(page, kLight, std::nullopt, requests); });
  EXPECT_EQ(log.item("value:n"), nullptr);
  EXPECT_EQ(item_lefts(log, "value:").size(), 2u);
  ASSERT_NE(log.item("target:n \u2014 meaning of n"), nullptr);
  EXPECT_NE(log.text_containing("Choose the quantity to find"), nullptr);
  EXPECT_EQ(app_target_preview(page), "n \u2014 meaning of n");
  page.target = "zz";
  EXPECT_EQ(app_target_preview(page), "zz");
  page.target.reset();
  EXPECT_EQ(app_target_preview(page), "");
}

TEST(Widths, FigureRowsAndDisplaySize) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  CapabilityPage page = synthetic_page({row("a")});
  for (int i = 0; i < 3; ++i) {
    FigureItem item{"f" + std::to_string(i), "Figure " + std::to_string(i), "", "", nullptr};
    item.image = std::make_shared<const FigureImage>(FigureImage{std::vector<uint8_t>(4 * 1000 * 500), 1000, 500});
    page.figures.push_back(PageFigure{item, make_texture(fx.textures, item.image->pixels.data(), 1000, 500)});
  }
  state.view = std::move(page);
  for (float width : {899.0f, 900.0f}) {
    log.clear();
    draw_once(fx.ui, width, [&] { app_capability_page(state, fx.ctx, kLight, width); });
    const DrawnItem *f0 = log.item("figure:f0"), *f1 = log.item("figure:f1"), *f2 = log.item("figure:f2");
    ASSERT_TRUE(f0 && f1 && f2) << width;
    if (width < 900) {
      EXPECT_EQ(item_lefts(log, "figure:").size(), 1u);
    } else {
      EXPECT_FLOAT_EQ(f0->min.y, f1->min.y) << "two to a row";
      EXPECT_LT(f0->min.x, f1->min.x);
      EXPECT_GT(f2->min.y, f0->min.y) << "the odd one alone";
      EXPECT_FLOAT_EQ(f2->min.x, f0->min.x) << "in the first of the two columns";
    }
    EXPECT_NE(log.text("FIGURES FOR THESE INPUTS"), nullptr);
  }
  // 1000 pixels: 800 points in a wide card, the card's width in a narrow one.
  EXPECT_EQ(app_figure_display_size(2000, 1000, 500).x, 800.0f);
  EXPECT_EQ(app_figure_display_size(2000, 1000, 500).y, 400.0f);
  EXPECT_EQ(app_figure_display_size(500, 1000, 500).x, 500.0f);
  EXPECT_EQ(app_figure_display_size(500, 1000, 500).y, 250.0f);
}

TEST(Widths, TopicCardsInFrames) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  for (const auto& [width, per_row] : {std::pair{719.0f, 1u}, {720.0f, 2u}, {1080.0f, 3u}}) {
    log.clear();
    draw_once(fx.ui, width, [&] { app_model_overview(state, fx.ctx, kLight, "calculus"); });
    std::set<float> lefts;
    for (const DrawnText& t : log.texts)
      if (t.family == "bold" && t.size == 15.0f) lefts.insert(t.min.x);
    EXPECT_EQ(lefts.size(), per_row) << width;
  }
  ASSERT_NE(log.text("Calculus"), nullptr);
  const IndexModel* model = data_find_model("calculus");
  ASSERT_NE(model, nullptr);
  EXPECT_NE(log.text(app_model_counts(*model)), nullptr);
  EXPECT_EQ(app_model_counts(*model), "71 capabilities in 14 topics \u00B7 version " + model->version);
}

// ---- result card -----------------------------------------------------------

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

// ---- the form under clicks and keys ---------------------------------------

// The application showing a page of the given rows (no model: a computation
// answers as one that stopped).
void show_page(AppState& state, CapabilityPage page) {
  page.figures_token = state.new_figures_token();
  state.view = std::move(page);
}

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
  fx.press(state, GLFW_KEY_ENTER);
  EXPECT_TRUE(fx.workers.empty());
  EXPECT_EQ(state.page()->inputs[0].unit, "k");
  fx.click(state, log.item("value:n")->centre());
  fx.press(state, GLFW_KEY_ENTER);
  EXPECT_EQ(fx.workers.size(), 1u);
  EXPECT_TRUE(state.page()->running);
}

TEST(Page, CtrlEnterComputesWhileNoFieldIsEdited) {
  Fixture fx;
  tall_display();
  AppState state;
  show_page(state, synthetic_page({row("a")}));
  fx.frame(state);
  fx.press(state, GLFW_KEY_ENTER);
  EXPECT_TRUE(fx.workers.empty()) << "Enter alone, outside a field, does nothing";
  fx.press(state, GLFW_KEY_ENTER, true);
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

QuestionReading integral_reading() {
  QuestionReading r;
  r.hit = SearchHit{"definite_integral", "Definite integral", "Integrals", "Calculus", "calculus", 2};
  r.alternatives = {SearchHit{"arc_length", "Arc length of a graph", "Integrals", "Calculus", "calculus", 0},
                    SearchHit{"work", "Work of a force", "Mechanics", "Physics", "physics", 0}};
  r.values = {{"f", "x^2", ""}, {"a", "0", ""}, {"b", "3", ""}};
  r.outcome = "SOLVED";
  r.message = "read from the words";
  r.answered = false;
  return r;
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
  fx.press(state, GLFW_KEY_ENTER);
  EXPECT_EQ(fx.workers.size(), 1u);
}

// ---- questions ----------------------------------------------------------------

TEST(Ask, QuestionsAreReadOnAWorkerAndOnlyTheNewestAnswerCounts) {
  Fixture fx;
  tall_display();
  AppState state;
  state.ask_text = "   ";
  app_ask(state, fx.ctx);
  EXPECT_TRUE(fx.workers.empty()) << "a blank question is not asked";
  EXPECT_EQ(state.ask_counter, 0u);

  state.ask_text = "  first question ";
  app_ask(state, fx.ctx);
  state.ask_text = "second question";
  app_ask(state, fx.ctx);
  ASSERT_EQ(fx.workers.size(), 2u);
  EXPECT_FALSE(state.reading || state.no_reading) << "nothing is read on the interface's thread";

  // The newer question's answer lands first, the older one's after it.
  ASSERT_TRUE(state.result_sender.send(AskDone{2, NoReading{"none", {}}}));
  ASSERT_TRUE(state.result_sender.send(AskDone{1, integral_reading()}));
  fx.frame(state);
  ASSERT_TRUE(state.no_reading.has_value());
  EXPECT_EQ(state.no_reading->message, "none");
  EXPECT_FALSE(state.reading.has_value());
  EXPECT_EQ(state.page(), nullptr) << "the older reading opened nothing";

  // A reading replaces the card and opens its page.
  ASSERT_TRUE(state.result_sender.send(AskDone{2, integral_reading()}));
  fx.frame(state);
  EXPECT_FALSE(state.no_reading.has_value());
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, "definite_integral");
}

TEST(Ask, TheWorkerAnswersEvenWhenReadingCrashesOrNoThreadStarts) {
  auto [sender, receiver] = JobChannel::open();
  int repaints = 0;
  AskJob job{sender, "q", std::make_shared<const UiHandle>([&] { ++repaints; }), 4};
  ask_job(job, [](const std::string&) -> AskResult { throw std::runtime_error("boom"); });
  auto message = receiver.try_receive();
  ASSERT_TRUE(message.has_value());
  auto& answer = std::get<AskDone>(*message);
  EXPECT_EQ(answer.ask_id, 4u);
  EXPECT_TRUE(std::holds_alternative<NoReading>(answer.result));
  EXPECT_EQ(repaints, 1);

  Fixture fx;
  fx.ctx.start_worker = [](std::function<void()>) { return false; };
  AppState state;
  state.ask_text = "q";
  app_ask(state, fx.ctx);
  ASSERT_TRUE(state.no_reading.has_value()) << "answered at once";
  EXPECT_EQ(state.no_reading->message, kNoReadingMessage);
}

// ---- the model tree and the overview ---------------------------------------

TEST(Tree, OpensCapabilitiesRevealsTheOpenOneAndLeadsToTheOverview) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  fx.frame(state);
  EXPECT_NE(log.item("Overview \u00B7 71 capabilities"), nullptr);
  EXPECT_EQ(log.item("tree:Definite integral"), nullptr) << "topics start closed";
  fx.click(state, log.item("topic:Integrals")->centre());
  log.clear();
  fx.frame(state);
  ASSERT_NE(log.item("tree:Definite integral"), nullptr);
  fx.click(state, log.item("tree:Definite integral")->centre());
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, "definite_integral");
  EXPECT_EQ(fx.workers.size(), 1u);
  EXPECT_FALSE(state.reveal.has_value()) << "opened from the tree: nothing to reveal";

  // Opened from elsewhere: its closed topic opens and its row is marked.
  app_open_capability(state, fx.ctx, "calculus", "curl", true);
  log.clear();
  fx.frame(state);
  EXPECT_FALSE(state.reveal.has_value()) << "taken by the tree";
  ASSERT_NE(log.item("tree:Curl"), nullptr);

  fx.click(state, log.item("Overview \u00B7 71 capabilities")->centre());
  ASSERT_TRUE(std::holds_alternative<ModelOverviewView>(state.view));
  EXPECT_EQ(std::get<ModelOverviewView>(state.view).model_id, "calculus");
}

TEST(Overview, ALinkOpensAndComputes) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  state.view = ModelOverviewView{"calculus"};
  fx.frame(state);
  const DrawnItem* gamma = log.item("Gamma function");
  ASSERT_NE(gamma, nullptr);
  fx.click(state, gamma->centre());
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, "gamma_function");
  EXPECT_EQ(fx.workers.size(), 1u);
  EXPECT_EQ(state.reveal, CapabilityRef("calculus", "gamma_function"));
}

// ---- bad input -------------------------------------------------------------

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

// ---- the search box --------------------------------------------------------

// The hits' keys in the order the side list drew them.
std::vector<std::string> drawn_hits(const DrawLog& log) {
  std::vector<std::string> keys;
  for (const DrawnItem& item : log.items)
    if (item.label.rfind("hit:", 0) == 0) keys.push_back(item.label.substr(4));
  return keys;
}

// Ctrl+K, then the text typed into the search box.
void search_for(Fixture& fx, AppState& state, std::string_view text) {
  fx.frame(state);
  fx.press(state, GLFW_KEY_K, true);
  fx.type(state, text);
}

TEST(Search, KeysMoveTheHighlightAndEnterOpensIt) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  search_for(fx, state, "integral");
  EXPECT_EQ(state.search_text, "integral");
  log.clear();
  fx.frame(state);
  const std::vector<std::string> hits = drawn_hits(log);
  ASSERT_GE(hits.size(), 5u) << log.all_text();
  EXPECT_EQ(hits[0], "definite_integral");
  EXPECT_EQ(state.selected_hit, 0u);

  const struct {
    int key;
    size_t presses, selected;
  } steps[] = {
      {GLFW_KEY_UP, 1, 0},                        // the first stays
      {GLFW_KEY_DOWN, 2, 2},                      //
      {GLFW_KEY_UP, 1, 1},                        //
      {GLFW_KEY_DOWN, hits.size() + 3, hits.size() - 1},  // the last stays
  };
  for (const auto& step : steps) {
    for (size_t i = 0; i < step.presses; ++i) fx.press(state, step.key);
    EXPECT_EQ(state.selected_hit, step.selected) << step.key;
  }
  fx.type(state, " ");
  EXPECT_EQ(state.selected_hit, 0u) << "typing starts from the first hit again";
  fx.press(state, GLFW_KEY_DOWN);
  log.clear();
  fx.frame(state);
  const std::string second = drawn_hits(log).at(1);
  fx.press(state, GLFW_KEY_ENTER);
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, second);
  EXPECT_EQ(fx.workers.size(), 1u) << "its worked example computes";
  EXPECT_EQ(state.search_text, "integral ") << "the search stays";

  // Escape empties the box; the tree comes back with the opened topic open
  // and its row marked.
  fx.press(state, GLFW_KEY_K, true);
  fx.press(state, GLFW_KEY_ESCAPE);
  EXPECT_EQ(state.search_text, "");
  log.clear();
  fx.frame(state);
  EXPECT_TRUE(drawn_hits(log).empty());
  EXPECT_NE(log.item("Overview \u00B7 71 capabilities"), nullptr);
  const IndexModel* model = data_find_model("calculus");
  std::optional<IndexPlace> place = data_index_capability("calculus", second);
  ASSERT_TRUE(model && place);
  EXPECT_NE(log.item("tree:" + place->capability->name), nullptr);
}

TEST(Search, ClicksBlanksMissesAndAHighlightPastTheHits) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  search_for(fx, state, "   ");
  log.clear();
  fx.frame(state);
  EXPECT_NE(log.item("Overview \u00B7 71 capabilities"), nullptr) << "blanks show the tree";
  fx.press(state, GLFW_KEY_ENTER);
  EXPECT_EQ(state.page(), nullptr);

  state.search_text = "zqxwv";
  log.clear();
  fx.frame(state);
  EXPECT_NE(log.text(kNothingMatches), nullptr);
  EXPECT_EQ(log.item("Overview \u00B7 71 capabilities"), nullptr);

  // The hits shrank under a highlight that stayed: Enter opens nothing.
  state.search_text = "integral";
  state.selected_hit = 99;
  fx.press(state, GLFW_KEY_K, true);
  fx.press(state, GLFW_KEY_ENTER);
  EXPECT_EQ(state.page(), nullptr);

  // A click opens the hit under the pointer and leaves the highlight.
  state.selected_hit = 0;
  log.clear();
  fx.frame(state);
  const std::vector<std::string> hits = drawn_hits(log);
  ASSERT_GE(hits.size(), 3u);
  fx.click(state, log.item("hit:" + hits[2])->centre());
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, hits[2]);
  EXPECT_EQ(state.selected_hit, 0u);
  EXPECT_EQ(fx.workers.size(), 1u);
}

TEST(Search, AQueryShorterThanAMatchedWordAsksForMoreLetters) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  const std::string more_letters = "Type at least 2 letters to search.";
  const struct { const char* query; const char* message; } rows[] = {
      {"a", more_letters.c_str()},
      {" e  ", more_letters.c_str()},
      {"\u00E9", more_letters.c_str()},  // one character of two bytes
      {"zqxwv", kNothingMatches},
      {"ab cd", kNothingMatches},
      {"x", nullptr},  // a one-letter word of the catalogue is still found
  };
  for (const auto& r : rows) {
    state.search_text = r.query;
    log.clear();
    fx.frame(state);
    if (r.message == nullptr) {
      EXPECT_FALSE(drawn_hits(log).empty()) << r.query;
      EXPECT_EQ(log.text(more_letters), nullptr) << r.query;
      continue;
    }
    EXPECT_TRUE(drawn_hits(log).empty()) << r.query;
    EXPECT_NE(log.text(r.message), nullptr) << r.query << ": " << log.all_text();
  }
}

TEST(Search, TheHighlightedHitIsKeptInView) {
  Fixture fx;  // the window's own height: 30 hits do not fit
  DrawLog log;
  AppState state;
  search_for(fx, state, "integral");
  const std::vector<SearchHit> hits = search_query("integral", kSearchLimit);
  ASSERT_GT(hits.size(), 20u);
  for (size_t i = 0; i < hits.size(); ++i) fx.press(state, GLFW_KEY_DOWN);
  ASSERT_EQ(state.selected_hit, hits.size() - 1);
  log.clear();
  fx.frame(state);
  const DrawnItem* last = log.item("hit:" + hits.back().key);
  ASSERT_NE(last, nullptr) << "the highlighted last hit is drawn";
  EXPECT_LE(last->max.y, ImGui::GetIO().DisplaySize.y);
  EXPECT_EQ(log.item("hit:" + hits.front().key), nullptr) << "the first is scrolled out";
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

// ---- more of the page ---------------------------------------------------------

TEST(Page, ResetRestoresValuesUnitsAndTargetAndComputes) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  FormRow v = row("v", "m/s");
  v.example_unit = "km/h";
  v.unit = "km/h";
  CapabilityPage page = synthetic_page({v, row("t", "s")});
  page.target_choosable = true;
  page.example_target = "t";
  page.target = "v";
  page.inputs[0].value = "99";
  page.inputs[0].unit = "mi/h";
  show_page(state, std::move(page));
  fx.frame(state);
  fx.click(state, log.item("Reset")->centre());
  const CapabilityPage& reset = *state.page();
  EXPECT_EQ(reset.inputs[0].value, "1");
  EXPECT_EQ(reset.inputs[0].unit, "km/h");
  EXPECT_EQ(reset.target, "t");
  EXPECT_EQ(fx.workers.size(), 1u);
  EXPECT_TRUE(reset.running);
}

TEST(Page, TheNoFigureNoteOnlyForASolvedResultWhileNothingRuns) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  const char* note = "No figure is drawn for these inputs.";
  ResultView solved;
  solved.outcome = "SOLVED";
  solved.solved = true;
  solved.rows.push_back(value_row("2", "2", ""));
  ResultView refused;
  refused.outcome = "INVALID_INPUT";
  refused.message = "no";
  const struct {
    const ResultView* result;
    bool running, note;
  } cases[] = {{&solved, false, true}, {&solved, true, false}, {&refused, false, false}, {nullptr, false, false}};
  for (const auto& c : cases) {
    CapabilityPage page = synthetic_page({row("a")});
    if (c.result) page.result = *c.result;
    page.running = c.running;
    show_page(state, std::move(page));
    log.clear();
    fx.frame(state);
    EXPECT_EQ(log.text(note) != nullptr, c.note) << (c.result ? c.result->outcome : "none") << " " << c.running;
    EXPECT_EQ(log.text_containing("What this means"), nullptr) << "no explanation to show";
  }
}

TEST(Page, ANewPageStartsAtTheTop) {
  Fixture fx;  // the window's own height, so the page scrolls
  DrawLog log;
  AppState state;
  app_open_capability(state, fx.ctx, "calculus", "curl", true);
  fx.run_worker();
  fx.frame(state);
  fx.frame(state);
  const float top = log.text("CALCULUS \u00B7 VECTOR CALCULUS")->min.y;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(800, 500);
  io.MouseWheel = -20.0f;
  fx.frame(state);
  io.MouseWheel = 0.0f;
  log.clear();
  fx.frame(state);
  const DrawnText* header = log.text("CALCULUS \u00B7 VECTOR CALCULUS");
  EXPECT_TRUE(header == nullptr || header->min.y < top) << "scrolled down";
  app_open_capability(state, fx.ctx, "calculus", "divergence", false);
  log.clear();
  fx.frame(state);
  ASSERT_NE(log.text("CALCULUS \u00B7 VECTOR CALCULUS"), nullptr);
  EXPECT_EQ(log.text("CALCULUS \u00B7 VECTOR CALCULUS")->min.y, top);
  EXPECT_FALSE(state.scroll_to_top);
}

// The side panel's scroll area.
ImGuiWindow* side_list_window() {
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string_view(w->Name).rfind("##side/##side_list", 0) == 0) return w;
  return nullptr;
}

TEST(Tree, ARevealedCapabilityIsScrolledToTheMiddle) {
  Fixture fx;  // the window's own height, so the tree scrolls
  DrawLog log;
  AppState state;
  fx.frame(state);
  // The topics the panel shows are opened: the tree grows taller than the panel.
  for (const IndexTopic& topic : data_find_model("calculus")->topics) {
    log.clear();
    fx.frame(state);
    if (const DrawnItem* header = log.item("topic:" + topic.name)) fx.click(state, header->centre());
  }
  ImGuiWindow* list = side_list_window();
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->ScrollMax.y, 0.0f);
  ASSERT_EQ(list->Scroll.y, 0.0f);
  const float centre = (list->InnerRect.Min.y + list->InnerRect.Max.y) / 2;
  log.clear();
  fx.frame(state);
  ASSERT_NE(log.item("tree:Definite integral"), nullptr);
  const float before = log.item("tree:Definite integral")->centre().y;
  ASSERT_GT(std::abs(before - centre), 20.0f) << "not in the middle to begin with";

  app_open_capability(state, fx.ctx, "calculus", "definite_integral", true);
  fx.frame(state);
  log.clear();
  fx.frame(state);
  ASSERT_NE(log.item("tree:Definite integral"), nullptr);
  EXPECT_NEAR(log.item("tree:Definite integral")->centre().y, centre, 2.0f);
}

TEST(Tree, ANameCutAtThePanelEdgeEndsWithAnEllipsisAndShowsWholeOnHover) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  fx.frame(state);
  fx.click(state, log.item("topic:Integrals")->centre());
  log.clear();
  fx.frame(state);
  const std::string cut_name = "Derivative of an integral (fundamental theorem)";
  const DrawnItem* cut_row = log.item("tree:" + cut_name);
  const DrawnText* cut = log.text_containing("Derivative of an integral");
  ImGuiWindow* list = side_list_window();
  ASSERT_TRUE(cut_row && cut && list);
  ASSERT_TRUE(cut->text.ends_with("\u2026")) << cut->text;
  const std::string kept = cut->text.substr(0, cut->text.size() - std::string_view("\u2026").size());
  EXPECT_TRUE(cut_name.starts_with(kept)) << cut->text;
  EXPECT_GT(kept.size(), 10u);
  EXPECT_LE(cut->max.x, list->ClipRect.Max.x) << "the ellipsis is in sight";
  ASSERT_NE(log.text("Definite integral"), nullptr) << "a name that fits is drawn whole";

  ImGuiIO& io = ImGui::GetIO();
  const struct { const DrawnItem* row; const char* hover; } rows[] = {
      {cut_row, cut_name.c_str()},
      {log.item("tree:Definite integral"), nullptr},
  };
  for (const auto& r : rows) {
    io.MousePos = r.row->centre();
    fx.frame(state);
    log.clear();
    fx.frame(state);
    if (r.hover)
      EXPECT_EQ(log.hover_texts, std::vector<std::string>{r.hover});
    else
      EXPECT_TRUE(log.hover_texts.empty());
  }
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

TEST(Widgets, TextsAreFittedByWholeCharactersBeforeAnEllipsis) {
  testing::HeadlessUi ui;
  ImFont* font = app_font("proportional", 13.5f);
  ASSERT_NE(font, nullptr);
  auto width = [&](std::string_view s) { return font->CalcTextSizeA(13.5f, FLT_MAX, 0, s.data(), s.data() + s.size()).x; };
  const std::string ellipsis = "\u2026";
  const struct { std::string text; float room; std::string shown; } rows[] = {
      {"Tangent line", width("Tangent line"), "Tangent line"},
      {"Tangent line", width("Tangent l" + ellipsis), "Tangent l" + ellipsis},
      {"Tangent line", width("Tangent " + ellipsis), "Tangent" + ellipsis},  // no blank before the ellipsis
      {"\u03B1\u03B2\u03B3\u03B4", width("\u03B1\u03B2" + ellipsis), "\u03B1\u03B2" + ellipsis},
      {"Tangent line", 0.0f, ellipsis},
      {"", 0.0f, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(app_fit_text(font, 13.5f, r.text, r.room), r.shown) << r.text << " " << r.room;
}

TEST(Home, TheProductWordOpensTheOverviewAtItsTop) {
  Fixture fx;  // the window's own height, so the page and the overview scroll
  DrawLog log;
  AppState state;
  const std::string field = ko::unicode::to_upper(data_find_model("calculus")->field);
  fx.frame(state);
  fx.frame(state);
  ASSERT_NE(log.text(field), nullptr);
  const float top = log.text(field)->min.y;

  app_open_capability(state, fx.ctx, "calculus", "curl", true);
  fx.run_worker();
  fx.frame(state);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(800, 500);
  io.MouseWheel = -20.0f;
  fx.frame(state);
  io.MouseWheel = 0.0f;
  ImGuiWindow* central = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string_view(w->Name).find("##central_scroll") != std::string_view::npos) central = w;
  ASSERT_NE(central, nullptr);
  ASSERT_GT(central->Scroll.y, 100.0f) << "the page scrolled down";

  log.clear();
  fx.frame(state);
  fx.click(state, log.item("Kestro")->centre());
  EXPECT_TRUE(std::holds_alternative<HomeView>(state.view));
  log.clear();
  fx.frame(state);
  ASSERT_NE(log.text(field), nullptr);
  EXPECT_EQ(log.text(field)->min.y, top);
  EXPECT_FALSE(state.scroll_to_top);
}


}  // namespace
}  // namespace ko::desktop
