// More of the capability page in headless frames: Reset, the note for an
// answer without figures, a new page starting at the top, texts fitted
// before an ellipsis, and the product word leading home.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>
#include <string_view>
#include <variant>

#include "app/actions.h"
#include "app/widgets.h"
#include "data/family_index.h"
#include "py/unicode.h"
#include "ui/draw_log.h"
#include "ui/fonts.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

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
