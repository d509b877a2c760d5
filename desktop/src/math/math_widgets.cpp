// The formula widgets: sizing, line breaking and placing of typeset
// formulas on the capability page, with the plain-text fallbacks.
#include "math/math_widgets.h"

#include <algorithm>
#include <cmath>

#include "imgui_internal.h"
#include "math/math_check.h"

namespace ko::desktop {

namespace {

MathLayout layout_at(const MathFonts& fonts, ImU32 ink, const JsonValue& formula, float size) {
  return math_layout(fonts, ink, formula, MathStyle{size, size, false});
}

JsonValue line_space() { return JsonValue::array({JsonValue::string("s"), JsonValue::number(1.0)}); }

// Fills pieces into lines in order: a piece joins the current line, after a
// 1 em space, while the line stays within the limit; the first piece of a
// line is taken whatever its width, so no line is ever empty.
std::vector<JsonValue> fill_lines(const MathFonts& fonts, ImU32 ink, std::vector<JsonValue> pieces, float limit) {
  const float s = kEquationSize;
  std::vector<JsonValue> lines;
  std::vector<JsonValue> current;
  float running = 0;
  for (JsonValue& piece : pieces) {
    float w = layout_at(fonts, ink, piece, s).width;
    if (!current.empty() && limit < s + running + w) {
      lines.push_back(math_group_node(current));
      current.clear();
    }
    if (current.empty()) {
      running = w;
    } else {
      current.push_back(line_space());
      running += s + w;
    }
    current.push_back(std::move(piece));
  }
  if (!current.empty()) lines.push_back(math_group_node(current));
  return lines;
}

}  // namespace

std::vector<JsonValue> math_equation_pieces(const JsonValue& formula) {
  const bool is_group = formula.is_array() && formula.items().size() == 2 && formula.items()[0].is_string() &&
                        formula.items()[0].text() == "g" && formula.items()[1].is_array();
  if (!is_group) return {formula};
  std::vector<JsonValue> pieces;
  std::vector<JsonValue> piece;
  for (const JsonValue& child : formula.items()[1].items()) {
    if (math_is_wide_space(child) && !piece.empty()) {
      pieces.push_back(math_group_node(piece));
      piece.clear();
    } else {
      piece.push_back(child);
    }
  }
  if (!piece.empty()) pieces.push_back(math_group_node(piece));
  return pieces;
}

std::vector<MathLayout> math_equation_lines(const MathFonts& fonts, ImU32 ink, const JsonValue& formula,
                                            float limit) {
  const float s = kEquationSize;
  MathLayout whole = layout_at(fonts, ink, formula, s);
  if (whole.width <= limit) return {std::move(whole)};
  std::vector<MathLayout> lines;
  for (const JsonValue& line : fill_lines(fonts, ink, math_equation_pieces(formula), limit)) {
    MathLayout l = layout_at(fonts, ink, line, s);
    if (l.width > limit) l = layout_at(fonts, ink, line, std::max(limit / l.width, kEquationShrinkFloor) * s);
    lines.push_back(std::move(l));
  }
  return lines;
}

MathLayout math_condition_layout(const MathFonts& fonts, ImU32 ink, const JsonValue& formula, float limit) {
  MathLayout l = layout_at(fonts, ink, formula, kConditionSize);
  if (l.width > limit)
    l = layout_at(fonts, ink, formula, std::max(kConditionSize * limit / l.width, kConditionSizeFloor));
  return l;
}

std::string math_condition_text(const JsonValue& condition) {
  return condition.is_string() ? condition.text() : json_write(condition);
}

namespace {

std::vector<TextRun> equation_runs(std::span<const EquationRunView> runs, ImU32 colour) {
  std::vector<TextRun> out;
  out.reserve(runs.size());
  for (const EquationRunView& run : runs) {
    const bool script = run.placement == 1 || run.placement == 2;
    out.push_back(TextRun{run.text, kProportionalFamily, script ? kEquationScriptTextSize : kEquationTextSize,
                          colour,
                          run.placement == 1   ? RunAlign::Top
                          : run.placement == 2 ? RunAlign::Bottom
                                               : RunAlign::Centre});
  }
  return out;
}

}  // namespace

RunsLabel math_runs_label(const MathFonts& fonts, std::span<const EquationRunView> runs, float wrap_width,
                          ImU32 colour) {
  return rich_layout(fonts, equation_runs(runs, colour), wrap_width);
}

void math_place(const MathLayout& layout, float extra_height, float baseline_offset, float limit) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const float width = std::isnan(limit) ? layout.width : std::min(layout.width, limit);
  const ImVec2 size(width, layout.ascent + layout.descent + extra_height);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect rect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(rect, 0)) return;
  ImDrawList* painter = window->DrawList;
  painter->PushClipRect(ImVec2(rect.Min.x - 2, rect.Min.y - 2), ImVec2(rect.Max.x + 2, rect.Max.y + 2), true);
  math_paint(painter, rect.Min.x, rect.Min.y + baseline_offset + layout.ascent, layout.items, layout.ink);
  painter->PopClipRect();
}

void math_formula_widget(const MathFonts& fonts, ImU32 text, ImU32 accent, const JsonValue* formula,
                         const JsonValue& condition) {
  ImGui::PushStyleColor(ImGuiCol_Text, accent);
  ImGui::TextUnformatted("•");
  ImGui::PopStyleColor();
  ImGui::SameLine();
  if (formula) {
    const float limit = std::max(ImGui::GetContentRegionAvail().x, kFormulaMinWidth);
    math_place(math_condition_layout(fonts, text, *formula, limit), 2, 1, limit);
    return;
  }
  const std::string label = math_condition_text(condition);
  ImGui::PushStyleColor(ImGuiCol_Text, text);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void math_equation_widget(const MathFonts& fonts, const JsonValue* math, std::span<const EquationRunView> eq,
                          ImU32 text) {
  const float avail = ImGui::GetContentRegionAvail().x;
  if (math && !math_to_text(*math)) {
    const float limit = std::max(avail, kFormulaMinWidth);
    for (const MathLayout& line : math_equation_lines(fonts, text, *math, limit)) math_place(line, 4, 2, limit);
    return;
  }
  const std::vector<TextRun> runs = equation_runs(eq, text);
  rich_place(rich_layout(fonts, runs, avail), runs);
}

}  // namespace ko::desktop
