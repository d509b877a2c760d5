// The model overview page and the model tree's entries.
#include "app/overview.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "app/actions.h"
#include "ui/fonts.h"
#include "ui/rich_text.h"
#include "app/widgets.h"
#include "py/unicode.h"

namespace ko::desktop {

namespace {

constexpr float kTopicCardWidth = 360.0f;
constexpr float kTreeEntrySize = 13.5f;

}  // namespace

size_t app_model_capability_count(const IndexModel& model) {
  size_t n = 0;
  for (const IndexTopic& topic : model.topics) n += topic.caps.size();
  return n;
}

int app_topic_columns(float width) {
  const float c = std::floor(width / kTopicCardWidth);
  if (!(c >= 1.0f)) return 1;
  return c >= 3.0f ? 3 : static_cast<int>(c);
}

std::string app_model_counts(const IndexModel& model) {
  return std::to_string(app_model_capability_count(model)) + " capabilities in " + std::to_string(model.topics.size()) +
         " topics \u00B7 version " + model.version;
}

void app_model_header(const IndexModel& model, ImU32 weak_text, ImU32 accent) {
  rich_text(ko::unicode::to_upper(model.field), "bold", 11.5f, weak_text);
  rich_text(model.display, "bold", 26.0f, ImGui::GetColorU32(ImGuiCol_Text));
  app_plain_label(model.summary, weak_text);
  app_small_label(app_model_counts(model), accent);
}

void app_topic_card(const IndexTopic& topic, ImU32 accent, std::optional<std::string>& chosen) {
  rich_text(topic.name, "bold", 15.0f, ImGui::GetColorU32(ImGuiCol_Text));
  app_space(2.0f);
  for (const IndexCapability& cap : topic.caps) {
    ImGui::PushID(cap.key.c_str());
    if (app_link(cap.name, accent)) chosen = cap.key;
    ImGui::PopID();
  }
}

void app_topic_cards_row(std::span<const IndexTopic> topics, int columns, const ThemePalette& palette,
                         std::optional<std::string>& chosen) {
  if (topics.empty() || columns < 1) return;
  if (!ImGui::BeginTable("##topics", columns, ImGuiTableFlags_SizingStretchSame)) return;
  ImGui::TableNextRow();
  for (size_t k = 0; k < topics.size() && k < static_cast<size_t>(columns); ++k) {
    ImGui::TableSetColumnIndex(static_cast<int>(k));
    ImGui::PushID(topics[k].name.c_str());
    {
      Frame card(card_style(palette));
      app_topic_card(topics[k], palette.accent, chosen);
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void app_model_overview(AppState& state, UiContext& ctx, const ThemePalette& palette, std::string_view model_id) {
  const IndexModel* model = data_find_model(model_id);
  if (model == nullptr) return;
  app_card(palette, [&] { app_model_header(*model, palette.weak_text, palette.accent); });
  const int c = app_topic_columns(ImGui::GetContentRegionAvail().x);
  std::optional<std::string> chosen;
  const std::span<const IndexTopic> topics(model->topics);
  for (size_t first = 0; first < topics.size(); first += c) {
    ImGui::PushID(static_cast<int>(first));
    app_topic_cards_row(topics.subspan(first, std::min<size_t>(c, topics.size() - first)), c, palette, chosen);
    ImGui::PopID();
    app_space(6.0f);
  }
  if (chosen) app_open_capability(state, ctx, model->id, *chosen, true);
}

void app_tree_topic_entries(const IndexTopic& topic, std::string_view model_id,
                            const std::optional<CapabilityRef>& current, const std::optional<CapabilityRef>& reveal,
                            std::optional<CapabilityRef>& chosen) {
  ScopedFont font("proportional", kTreeEntrySize);
  for (const IndexCapability& cap : topic.caps) {
    const bool selected = current && current->first == model_id && current->second == cap.key;
    ImGui::PushID(cap.key.c_str());
    if (app_selectable(cap.name, selected, "tree:" + cap.name)) chosen = CapabilityRef(std::string(model_id), cap.key);
    ImGui::PopID();
    if (selected && reveal) ImGui::ScrollToItem(ImGuiScrollFlags_AlwaysCenterY);
  }
}

}  // namespace ko::desktop
