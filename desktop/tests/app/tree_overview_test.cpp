// The model tree and the overview in headless frames: topics that open,
// the open capability revealed and scrolled to the middle, names cut at
// the panel's edge, and the overview's links.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/actions.h"
#include "app/overview.h"
#include "data/family_index.h"
#include "ui/draw_log.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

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

}  // namespace
}  // namespace ko::desktop
