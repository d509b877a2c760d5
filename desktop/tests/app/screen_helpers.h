// Shared pieces of the screen tests: a tall display, frames drawn in a test
// window of a given width, a click as frames, and synthetic form rows,
// pages, value rows and a question reading.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "ui/draw_log.h"
#include "ui/headless.h"

namespace ko::desktop::testing {

inline const ThemePalette kLight = theme_palette(false);

// A tall display, so that whole pages are drawn without scrolling.
inline void tall_display() { ImGui::GetIO().DisplaySize = ImVec2(1320, 4000); }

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

inline std::set<float> item_lefts(const DrawLog& log, std::string_view prefix) {
  std::set<float> xs;
  for (const DrawnItem& item : log.items)
    if (item.label.rfind(prefix, 0) == 0) xs.insert(item.min.x);
  return xs;
}

inline FormRow row(std::string symbol, std::string kind_unit = "1", std::string type = "", bool required = true) {
  FormRow r;
  r.symbol = symbol;
  r.meaning = "meaning of " + symbol;
  r.kind_display_unit = std::move(kind_unit);
  r.type = std::move(type);
  r.required = required;
  r.value = r.example_value = "1";
  return r;
}

inline CapabilityPage synthetic_page(std::vector<FormRow> rows) {
  CapabilityPage page;
  page.key = "synthetic";
  page.name = "Synthetic";
  page.inputs = std::move(rows);
  return page;
}

inline ValueRow value_row(std::string display, std::string full, std::string unit) {
  return ValueRow{"x", "the value", std::move(display), std::move(full), std::move(unit)};
}

// The application showing a page of the given rows (no model: a computation
// answers as one that stopped).
inline void show_page(AppState& state, CapabilityPage page) {
  page.figures_token = state.new_figures_token();
  state.view = std::move(page);
}

// A reading of "Evaluate the integral of x^2 from 0 to 3." with two
// alternatives, not yet answered.
inline QuestionReading integral_reading() {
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

}  // namespace ko::desktop::testing
