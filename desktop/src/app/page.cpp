// The capability page and the cards above and on it.
#include "app/page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/actions.h"
#include "ui/draw_log.h"
#include "app/form_card.h"
#include "app/result_card.h"
#include "ui/rich_text.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "data/family_index.h"
#include "engine/text.h"
#include "math/math_check.h"
#include "math/math_widgets.h"

namespace ko::desktop {

namespace {

constexpr float kFigureRowWidth = 900.0f;
constexpr float kFigureZoom = 1.6f;
// The question is echoed this far: a pasted megabyte would otherwise be
// laid out again in every frame.
constexpr size_t kQuestionEchoChars = 300;

// What the cards ask for in this frame; carried out after all are drawn.
struct PageRequests {
  FormRequests form;
  std::optional<CapabilityRef> reading;
};

std::string_view page_model_id(const CapabilityPage& page) { return page.model ? page.model->id : kModelId; }

bool same_capability(const SearchHit& hit, std::string_view model_id, std::string_view key) {
  return hit.model_id == model_id && hit.key == key;
}

void your_question(const AppState& state, ImU32 weak_text) {
  const std::string line =
      "Your question: " + app_cut_text(ko::trim_white_space(state.ask_text), kQuestionEchoChars);
  rich_text(line, "math-italic", text_style_font(TextStyle::Body).size, weak_text);
}

// The no-reading card; a clicked closest capability comes back.
std::optional<SearchHit> no_reading_card(const AppState& state, const NoReading& none, const ThemePalette& palette) {
  std::optional<SearchHit> clicked;
  app_card(palette, [&] {
    rich_text("Not read", "bold", text_style_font(TextStyle::Body).size, palette.text);
    your_question(state, palette.weak_text);
    app_plain_label(none.message, palette.error);
    if (none.hits.empty()) return;
    const TextStyleFont body = text_style_font(TextStyle::Body);
    WrapRow row;
    row.text("Closest capabilities:", body.family, body.size, palette.weak_text);
    for (const SearchHit& hit : none.hits) {
      ImGui::PushID(hit.model_id.c_str());
      ImGui::PushID(hit.key.c_str());
      if (row.link(hit.name + " (" + hit.model_display + ")", palette.accent)) clicked = hit;
      ImGui::PopID();
      ImGui::PopID();
    }
  });
  return clicked;
}

void reading_card(const AppState& state, const QuestionReading& reading, const CapabilityPage& page, bool own,
                  const ThemePalette& palette, std::optional<CapabilityRef>& chosen) {
  app_card(palette, [&] {
    app_read_as_line(page.name, palette.weak_text, palette.accent, own);
    your_question(state, palette.weak_text);
    if (own && !reading.answered && !reading.message.empty()) app_plain_label(reading.message, palette.error);
    if (own && !reading.values.empty()) app_plain_label(app_read_values_text(reading.values), palette.weak_text);
    const std::vector<SearchHit> others = search_hits_except(reading, page_model_id(page), page.key);
    if (!others.empty())
      app_or_read_as_line(others, palette.weak_text, palette.accent, page_model_id(page), chosen);
  });
}

// Element i of cond_math when it is there, not null and well formed.
const JsonValue* condition_formula(const CapData& cap, size_t i) {
  if (i >= cap.cond_math.size() || !cap.cond_math[i]) return nullptr;
  const JsonValue& formula = *cap.cond_math[i];
  if (formula.is_null() || math_to_text(formula)) return nullptr;
  return &formula;
}

void capability_header(const CapabilityPage& page, const ThemePalette& palette) {
  const IndexModel* model = data_find_model(page_model_id(page));
  const std::string display = model ? model->display : std::string(page_model_id(page));
  app_section_label(palette.weak_text, display + " \u00B7 " + page.topic);
  rich_text(page.name, "bold", 24.0f, palette.text);
  const CapData* cap = page.capability;
  if (cap == nullptr) return;
  if (!cap->eq.empty() || cap->math) {
    app_space(4.0f);
    Frame box(FrameStyle{palette.inset, palette.border, 1.0f, 8.0f, 14.0f, 10.0f, false});
    math_equation_widget(app_font_lookup(), cap->math ? &*cap->math : nullptr, cap->eq, palette.text);
  }
  if (!cap->purpose.empty()) {
    app_space(4.0f);
    app_plain_label(cap->purpose, palette.text);
  }
  if (!cap->conditions.empty()) {
    app_space(4.0f);
    app_section_label(palette.weak_text, "Holds when");
    for (size_t i = 0; i < cap->conditions.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      math_formula_widget(app_font_lookup(), palette.text, palette.accent, condition_formula(*cap, i),
                          cap->conditions[i]);
      ImGui::PopID();
    }
  }
}

// An explanation that spells out a long result (a derivative of thousands of
// characters) is cut as the value rows are.
void explanation_card(const std::string& explanation, const ThemePalette& palette) {
  rich_text("What this means", "bold", 17.0f, palette.text);
  app_plain_label(app_cut_text(explanation, kValueDisplayChars), palette.text);
}

void figures(const CapabilityPage& page, const ThemePalette& palette) {
  if (page.figures.empty()) {
    if (page.result && page.result->solved && !page.running)
      app_small_label("No figure is drawn for these inputs.", palette.weak_text);
    return;
  }
  app_section_label(palette.weak_text, "Figures for these inputs");
  const int per_row = app_figures_per_row(ImGui::GetContentRegionAvail().x);
  std::vector<const PageFigure*> row;
  for (size_t first = 0; first < page.figures.size(); first += per_row) {
    row.clear();
    for (size_t i = first; i < page.figures.size() && i < first + per_row; ++i) row.push_back(&page.figures[i]);
    ImGui::PushID(static_cast<int>(first));
    app_figure_columns(row, per_row, palette);
    ImGui::PopID();
    app_space(8.0f);
  }
}

void reset_to_example(CapabilityPage& page) {
  for (FormRow& row : page.inputs) {
    row.value = row.example_value;
    row.unit = row.example_unit;
  }
  page.target = page.example_target;
}

// Ctrl+Enter asks for Compute while no text field holds the keyboard (a
// field on the page answers Enter itself; the search and ask boxes keep
// theirs).
bool ctrl_enter_on_page() {
  return ImGui::GetIO().KeyCtrl && app_enter_pressed() && GImGui->ActiveIdPreviousFrame == 0;
}

void page_body(AppState& state, UiContext& ctx, const ThemePalette& palette, CapabilityPage& page) {
  const std::optional<std::string> hint = std::exchange(state.page_hint, std::nullopt);
  PageRequests requests;
  if (state.reading && state.reading_capability &&
      state.reading_capability->first == page_model_id(page) && state.reading_capability->second == page.key) {
    const QuestionReading& reading = *state.reading;
    const bool own = same_capability(reading.hit, page_model_id(page), page.key);
    const bool listed = own || std::any_of(reading.alternatives.begin(), reading.alternatives.end(),
                                           [&](const SearchHit& h) {
                                             return same_capability(h, page_model_id(page), page.key);
                                           });
    if (listed) reading_card(state, reading, page, own, palette, requests.reading);
  }
  app_card(palette, [&] { capability_header(page, palette); });
  app_card(palette, [&] { app_form_card(page, palette, hint, requests.form); });
  if (page.result) {
    app_card(palette, [&] { app_result_view(*page.result, palette); });
    if (page.result->solved && page.result->explanation)
      app_card(palette, [&] { explanation_card(*page.result->explanation, palette); });
  }
  figures(page, palette);
  if (ctrl_enter_on_page()) requests.form.compute = true;

  if (requests.form.reset) reset_to_example(page);
  if (requests.form.compute || requests.form.reset) app_start_compute(state, ctx);
  if (requests.reading) app_open_reading(state, ctx, requests.reading->first, requests.reading->second);
}

}  // namespace

int app_figures_per_row(float width) { return width >= kFigureRowWidth ? 2 : 1; }

ImVec2 app_figure_display_size(float available, int w, int h) {
  if (w <= 0 || h <= 0) return ImVec2(0, 0);
  const float width = std::min(available, 0.5f * static_cast<float>(w) * kFigureZoom);
  return ImVec2(width, width * static_cast<float>(h) / static_cast<float>(w));
}

std::string app_read_values_text(const std::vector<ReadValue>& values) {
  if (values.empty()) return {};
  std::string text = "Read from the question: ";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += values[i].name + " = " + values[i].value;
    if (!values[i].unit.empty()) text += " " + values[i].unit;
  }
  return text + ".";
}

void app_figure_card(const PageFigure& figure, ImU32 weak_text, ImU32 error) {
  rich_text(figure.item.title, "bold", 15.0f, ImGui::GetColorU32(ImGuiCol_Text));
  if (!figure.item.image) {
    app_plain_label("This figure could not be drawn.", error);
  } else if (figure.texture) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 size = app_figure_display_size(avail, figure.texture->width(), figure.texture->height());
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - size.x) * 0.5f, 0.0f));
    ImGui::Image(figure.texture->id(), size);
    draw_log_item("figure:" + figure.item.slug);
  }
  if (!figure.item.caption.empty()) app_small_label(figure.item.caption, weak_text);
}

void app_capability_page(AppState& state, UiContext& ctx, const ThemePalette& palette, float column_width) {
  ContentWidth width(column_width);
  if (state.no_reading) {
    const NoReading none = *state.no_reading;
    if (std::optional<SearchHit> hit = no_reading_card(state, none, palette)) {
      state.no_reading.reset();
      app_open_capability(state, ctx, hit->model_id, hit->key, true);
    }
  }
  if (std::holds_alternative<HomeView>(state.view)) {
    app_model_overview(state, ctx, palette, kModelId);
  } else if (const auto* overview = std::get_if<ModelOverviewView>(&state.view)) {
    const std::string model_id = overview->model_id;
    app_model_overview(state, ctx, palette, model_id);
  } else if (CapabilityPage* page = state.page()) {
    page_body(state, ctx, palette, *page);
  }
  app_space(24.0f);
}

}  // namespace ko::desktop
