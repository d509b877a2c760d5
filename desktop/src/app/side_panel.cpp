// The side panel: the search box, the live search results with their
// keyboard highlight, and the model tree.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/actions.h"
#include "ui/draw_log.h"
#include "ui/fonts.h"
#include "app/panels.h"
#include "ui/rich_text.h"
#include "app/texts.h"
#include "app/text_field.h"
#include "app/widgets.h"
#include "ask/match.h"
#include "data/family_index.h"
#include "engine/text.h"
#include "py/unicode.h"
#include "search/search_cache.h"

namespace ko::desktop {

namespace {

constexpr float kTreeHeaderSize = 13.5f;

std::optional<CapabilityRef> shown_capability(const AppState& state) {
  const auto* page = std::get_if<CapabilityPage>(&state.view);
  if (page == nullptr) return std::nullopt;
  return CapabilityRef(std::string(page->model ? page->model->id : kModelId), page->key);
}

bool topic_lists(const IndexTopic& topic, std::string_view key) {
  for (const IndexCapability& cap : topic.caps)
    if (cap.key == key) return true;
  return false;
}

// The arrow keys move the highlight one step a frame; Escape empties the box.
void search_keys(AppState& state, size_t hit_count) {
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)) && state.selected_hit + 1 < hit_count)
    ++state.selected_hit;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow)) && state.selected_hit > 0) --state.selected_hit;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) state.search_text.clear();
}

// The fill is a colour with its alpha multiplied in; the toolkit blends
// colours whose alpha is not, so it gets the same colour divided back out.
ImU32 straight_alpha(ImU32 premultiplied) {
  const ImU32 a = (premultiplied >> IM_COL32_A_SHIFT) & 0xFF;
  if (a == 0) return 0;
  auto channel = [&](int shift) {
    const ImU32 c = (premultiplied >> shift) & 0xFF;
    return std::min<ImU32>(255, (c * 255 + a / 2) / a) << shift;
  };
  return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) | (a << IM_COL32_A_SHIFT);
}

void hit_list(AppState& state, UiContext& ctx, const ThemePalette& palette, std::span<const SearchHit> hits) {
  const ImU32 fill = straight_alpha(app_hit_fill(palette.accent, state.dark));
  std::optional<size_t> clicked;
  for (size_t i = 0; i < hits.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const bool selected = i == state.selected_hit;
    ImRect rect;
    {
      Frame frame(FrameStyle{selected ? fill : 0, 0, 0.0f, 6.0f, 8.0f, 5.0f, true});
      app_hit_row(hits[i], palette.text, palette.weak_text);
      rect = frame.finish();
    }
    // The whole frame is the click target.
    const ImGuiID id = ImGui::GetID("##hit");
    if (ImGui::ItemAdd(rect, id)) {
      bool hovered = false, held = false;
      if (ImGui::ButtonBehavior(rect, id, &hovered, &held)) clicked = i;
      draw_log_item("hit:" + hits[i].key);
    }
    if (selected && hits.size() > 1)
      ImGui::ScrollToRect(ImGui::GetCurrentWindow(), rect, ImGuiScrollFlags_KeepVisibleEdgeY);
    ImGui::PopID();
  }
  if (clicked) app_open_capability(state, ctx, hits[*clicked].model_id, hits[*clicked].key, true);
}

void model_tree(AppState& state, UiContext& ctx, const ThemePalette& palette) {
  const std::optional<CapabilityRef> reveal = std::exchange(state.reveal, std::nullopt);
  const std::optional<CapabilityRef> current = shown_capability(state);
  const IndexModel* model = data_find_model(kModelId);
  if (model == nullptr) return;
  std::optional<CapabilityRef> chosen;
  bool overview = false;
  app_tree_model(*model, palette, current, reveal, chosen, overview);
  if (chosen) {
    app_open_capability(state, ctx, chosen->first, chosen->second, true);
    state.reveal.reset();  // opened from the tree: the tree stays where it is
  }
  if (overview) {
    state.view = ModelOverviewView{model->id};
    state.scroll_to_top = true;
  }
}

}  // namespace

std::string app_no_hits_text(std::string_view search_text) {
  if (ko::unicode::char_count(ko::trim_white_space(search_text)) < kMinMatchChars)
    return "Type at least " + std::to_string(kMinMatchChars) + " letters to search.";
  return kNothingMatches;
}

ImU32 app_hit_fill(ImU32 accent, bool dark) {
  const float factor = dark ? 0.22f : 0.10f;
  auto channel = [&](int shift) {
    const float v = std::round(static_cast<float>((accent >> shift) & 0xFF) * factor);
    return static_cast<ImU32>(std::clamp(v, 0.0f, 255.0f)) << shift;
  };
  return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
         channel(IM_COL32_A_SHIFT);
}

void app_hit_row(const SearchHit& hit, ImU32 text, ImU32 weak_text) {
  app_plain_label(hit.name, text);
  app_small_label(hit.model_display + " \u00B7 " + hit.topic, weak_text);
}

void app_tree_model(const IndexModel& model, const ThemePalette& palette, const std::optional<CapabilityRef>& current,
                    const std::optional<CapabilityRef>& reveal, std::optional<CapabilityRef>& chosen,
                    bool& overview) {
  const std::string link = "Overview \u00B7 " + std::to_string(app_model_capability_count(model)) + " capabilities";
  if (app_link(link, palette.accent)) overview = true;
  ImGui::PushID(model.id.c_str());
  for (const IndexTopic& topic : model.topics) {
    if (reveal && reveal->first == model.id && topic_lists(topic, reveal->second)) ImGui::SetNextItemOpen(true);
    bool open = false;
    {
      ScopedFont font("proportional", kTreeHeaderSize);
      ImGui::PushStyleColor(ImGuiCol_Text, palette.weak_text);
      open = ImGui::TreeNodeEx(topic.name.c_str(), ImGuiTreeNodeFlags_SpanAvailWidth);
      ImGui::PopStyleColor();
    }
    draw_log_item("topic:" + topic.name);
    if (!open) continue;
    app_tree_topic_entries(topic, model.id, current, reveal, chosen);
    ImGui::TreePop();
  }
  ImGui::PopID();
}

void app_side_list(AppState& state, UiContext& ctx, const ThemePalette& palette, std::span<const SearchHit> hits) {
  if (ko::trim_white_space(state.search_text).empty()) {
    model_tree(state, ctx, palette);
  } else if (hits.empty()) {
    app_plain_label(app_no_hits_text(state.search_text), palette.weak_text);
  } else {
    hit_list(state, ctx, palette, hits);
  }
}

void app_search_box(AppState& state, UiContext& ctx, const ThemePalette& palette) {
  if (state.focus_search) {
    ImGui::SetKeyboardFocusHere();
    state.focus_search = false;
  }
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 5.0f));
  const bool changed = app_text_field("##search", kSearchHint, state.search_text);
  ImGui::PopStyleVar();
  draw_log_item("search");
  const bool had_focus = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
  const bool enter = ImGui::IsItemDeactivated() && app_enter_pressed();
  if (changed) state.selected_hit = 0;
  const std::vector<SearchHit> hits = search_query(state.search_text, kSearchLimit);
  if (had_focus) search_keys(state, hits.size());
  if (enter && state.selected_hit < hits.size())
    app_open_capability(state, ctx, hits[state.selected_hit].model_id, hits[state.selected_hit].key, true);
  app_space(6.0f);
  if (ImGui::BeginChild("##side_list", ImVec2(0, 0), false)) {
    app_side_list(state, ctx, palette, hits);
  }
  ImGui::EndChild();
}

}  // namespace ko::desktop
