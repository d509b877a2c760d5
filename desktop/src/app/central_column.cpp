// The central panel's scroll area and centred column, the reading lines and
// the row of figure cards.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/page.h"
#include "app/panels.h"
#include "ui/rich_text.h"
#include "app/widgets.h"

namespace ko::desktop {

namespace {

constexpr float kColumnMax = 1180.0f;
constexpr float kColumnRoom = 14.0f;
constexpr float kColumnTop = 12.0f;  // the first card keeps clear of the top bar

}  // namespace

CentralColumn app_central_column_width(float available) {
  const float width = std::min(available - kColumnRoom, kColumnMax);
  return CentralColumn{width, std::max((available - width) / 2.0f, 0.0f)};
}

void app_central_panel(AppState& state, UiContext& ctx, const ThemePalette& palette) {
  if (state.scroll_to_top) {
    ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
    state.scroll_to_top = false;
  }
  if (ImGui::BeginChild("##central_scroll", ImVec2(0, 0), false)) app_central_column(state, ctx, palette);
  ImGui::EndChild();
}

void app_central_column(AppState& state, UiContext& ctx, const ThemePalette& palette) {
  const CentralColumn column = app_central_column_width(ImGui::GetContentRegionAvail().x);
  app_space(kColumnTop);
  // The page column: the gap in whole 1/32 points, then the body.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::round(column.gap * 32.0f) / 32.0f);
  ImGui::BeginGroup();
  {
    ContentWidth width(column.width);
    app_capability_page(state, ctx, palette, column.width);
  }
  ImGui::EndGroup();
}

void app_read_as_line(std::string_view name, ImU32 weak_text, ImU32 accent, bool own) {
  const float size = text_style_font(TextStyle::Body).size;
  WrapRow row;
  row.text("Read as:", "bold", size, ImGui::GetColorU32(ImGuiCol_Text));
  row.text(name, "bold", size, accent);
  if (!own) row.text("(your choice)", "proportional", size, weak_text);
}

void app_or_read_as_line(std::span<const SearchHit> others, ImU32 label, ImU32 link, std::string_view model_id,
                         std::optional<CapabilityRef>& chosen) {
  const TextStyleFont body = text_style_font(TextStyle::Body);
  WrapRow row;
  row.text("Or read as:", body.family, body.size, label);
  for (const SearchHit& hit : others) {
    const std::string text = hit.model_id == model_id ? hit.name : hit.name + " (" + hit.model_display + ")";
    ImGui::PushID(hit.model_id.c_str());
    ImGui::PushID(hit.key.c_str());
    if (row.link(text, link)) chosen = CapabilityRef(hit.model_id, hit.key);
    ImGui::PopID();
    ImGui::PopID();
  }
}

void app_figure_columns(std::span<const PageFigure* const> entries, int columns, const ThemePalette& palette) {
  if (entries.empty() || columns < 1) return;
  if (!ImGui::BeginTable("##figures", columns, ImGuiTableFlags_SizingStretchSame)) return;
  ImGui::TableNextRow();
  for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(columns); ++i) {
    ImGui::TableSetColumnIndex(static_cast<int>(i));
    ImGui::PushID(static_cast<int>(i));
    {
      Frame card(card_style(palette));
      app_figure_card(*entries[i], palette.weak_text, palette.error);
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

}  // namespace ko::desktop
