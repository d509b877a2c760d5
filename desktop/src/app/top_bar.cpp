// The top bar and the About window.
#include "app/top_bar.h"

#include <imgui.h>

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "ui/draw_log.h"
#include "ui/fonts.h"
#include "app/texts.h"
#include "app/text_field.h"
#include "data/family_index.h"
#include "engine/text.h"

namespace ko::desktop {

namespace {

constexpr float kProductWordSize = 19.0f;
constexpr float kWidgetHeight = 26.0f;

// Puts the next widget of `height` in the middle of the top panel.
void centre_in_bar(float height) { ImGui::SetCursorPosY((kTopPanelHeight - height) * 0.5f); }

bool product_word(ImU32 accent) {
  bool clicked = false, hovered = false;
  {
    ScopedFont font("bold", kProductWordSize);
    ImVec4 a = to_vec4(accent);
    ImGui::PushStyleColor(ImGuiCol_Text, a);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(a.x, a.y, a.z, 0.10f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(a.x, a.y, a.z, 0.20f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    centre_in_bar(ImGui::GetFontSize() + 8.0f);
    clicked = ImGui::Button("Kestro");
    hovered = ImGui::IsItemHovered();
    draw_log_item("Kestro");
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
  }
  // The hover text in the ordinary style, not the product word's.
  if (hovered) ImGui::SetTooltip("Home");
  return clicked;
}

// Home is the overview from its top, however far the last page was scrolled.
void go_home(AppState& state) {
  state.view = HomeView{};
  state.reading.reset();
  state.scroll_to_top = true;
}

}  // namespace

std::string about_count_text(size_t models, uint64_t capabilities, size_t topics, const std::string& version) {
  if (models == 1)
    return app_format_count(capabilities) + " capabilities in " + app_format_count(topics) +
           " topics (model version " + version +
           "). Kestro offers the application with every model of its family at kestro.example.";
  return app_format_count(models) + " models, " + app_format_count(capabilities) + " capabilities.";
}

std::string about_count_line() {
  const std::vector<IndexModel>& models = data_family_index();
  if (models.size() == 1)
    return about_count_text(1, data_index_capability_count(), models[0].topics.size(), models[0].version);
  return about_count_text(models.size(), data_index_capability_count(), 0, "");
}

const char* theme_switch_label(bool dark) { return dark ? "\u2600 Light" : "\u263E Dark"; }

void app_top_panel_row(ImU32 accent, AppState& state, UiContext& ctx) { app_ask_bar(accent, state, ctx); }

void app_ask_bar(ImU32 accent, AppState& state, UiContext& ctx) {
  if (product_word(accent)) go_home(state);
  ImGui::SameLine(0.0f, 10.0f);

  const float w = std::max(ImGui::GetContentRegionAvail().x - 190.0f, 160.0f);
  ImGui::SetNextItemWidth(w - 70.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, ImGui::GetStyle().FramePadding.y));
  centre_in_bar(kWidgetHeight);
  bool enter = app_text_field("##ask", kAskHint.c_str(), state.ask_text, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopStyleVar();

  ImGui::SameLine();
  const bool askable = !ko::trim_white_space(state.ask_text).empty();
  ImGui::BeginDisabled(!askable);
  centre_in_bar(kWidgetHeight);
  bool clicked = ImGui::Button("Ask");
  ImGui::EndDisabled();
  if (clicked || enter) app_ask(state, ctx);

  ImGui::SameLine();
  app_top_bar(state, ctx);
}

void app_top_bar(AppState& state, UiContext& ctx) {
  centre_in_bar(kWidgetHeight);
  if (ImGui::Button("About")) state.about_open = true;
  ImGui::SameLine();
  centre_in_bar(kWidgetHeight);
  bool flip = ImGui::Button(theme_switch_label(state.dark));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Switch theme");
  if (flip) app_switch_theme(state, ctx);
}

void app_about_window(ImU32 weak_text, ImU32 accent) {
  {
    ScopedFont font("bold", 24.0f);
    ImGui::TextColored(to_vec4(accent), "%s", app_title().c_str());
  }
  ImGui::PushTextWrapPos(0.0f);
  ImGui::Text("Version %s", kVersion);
  ImGui::TextUnformatted(about_count_line().c_str());
  ImGui::TextUnformatted("Everything is computed on this computer. The app makes no network connection.");
  ImGui::TextUnformatted(
      "Keyboard: Ctrl+K search \u00B7 Enter compute \u00B7 \u2191 \u2193 choose a search result \u00B7 Esc clear "
      "the search");
  ImGui::TextUnformatted("kestro.example \u00B7 hello@kestro.example \u00B7 support@kestro.example");
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(weak_text));
  ImGui::TextUnformatted(
      "\u00A9 Kestro. DejaVu fonts \u00A9 Bitstream, Inc. and the DejaVu authors, under the Bitstream Vera "
      "license. Dear ImGui, GLFW, librsvg, cairo, GMP and MPFR are used under their own licenses.");
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

}  // namespace ko::desktop
