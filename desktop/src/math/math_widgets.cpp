// The formula widgets: sizing, line breaking and placing of typeset
// formulas on the capability page, with the plain-text fallbacks.
#include "math/math_widgets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/text.h"
#include "imgui_internal.h"
#include "math/math_check.h"

namespace ko::desktop {

namespace {

MathLayout layout_at(const MathFonts& fonts, ImU32 ink, const JsonValue& formula, float size) {
  return math_layout(fonts, ink, formula, MathStyle{size, size, false});
}

bool is_break_space(const JsonValue& child) {
  if (!child.is_array() || child.items().size() != 2) return false;
  const JsonValue& tag = child.items()[0];
  const JsonValue& em = child.items()[1];
  if (!tag.is_string() || tag.text() != "s" || !em.is_number()) return false;
  std::optional<double> value = parse_decimal_literal(em.text());
  return value && *value >= kBreakSpaceEm;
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
    if (is_break_space(child) && !piece.empty()) {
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

// Words keep their trailing blanks; a word that does not fit starts a new
// line unless it is the line's first. Raised runs hang from the line's top,
// lowered runs stand on its bottom, the rest are centred.
RunsLabel math_runs_label(const MathFonts& fonts, std::span<const EquationRunView> runs, float wrap_width) {
  struct Word {
    PlacedText text;
    int placement;
  };
  RunsLabel label;
  std::vector<Word> line;
  float x = 0, top = 0;
  auto finish_line = [&] {
    float height = 0;
    for (const Word& w : line) height = std::max(height, w.text.size);
    for (Word& w : line) {
      float room = height - w.text.size;
      w.text.y = top + (w.placement == 1 ? 0 : w.placement == 2 ? room : room / 2);
      label.pieces.push_back(w.text);
    }
    label.width = std::max(label.width, x);
    top += height;
    line.clear();
    x = 0;
  };
  for (const EquationRunView& run : runs) {
    const float size = run.placement == 1 || run.placement == 2 ? kEquationScriptTextSize : kEquationTextSize;
    ImFont* font = fonts ? fonts(kProportionalFamily, size) : nullptr;
    if (!font) continue;
    for (size_t start = 0; start < run.text.size();) {
      size_t blank = run.text.find(' ', start);
      size_t end = blank == std::string_view::npos ? run.text.size() : run.text.find_first_not_of(' ', blank);
      if (end == std::string_view::npos) end = run.text.size();
      std::string_view word = run.text.substr(start, end - start);
      float w = font->CalcTextSizeA(size, FLT_MAX, 0, word.data(), word.data() + word.size()).x;
      if (!line.empty() && x + w > wrap_width) finish_line();
      line.push_back({{word, font, size, x, 0}, run.placement});
      x += w;
      start = end;
    }
  }
  if (!line.empty()) finish_line();
  label.height = top;
  return label;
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
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  RunsLabel label = math_runs_label(fonts, eq, avail);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect rect(pos, ImVec2(pos.x + label.width, pos.y + label.height));
  ImGui::ItemSize(ImVec2(label.width, label.height));
  if (!ImGui::ItemAdd(rect, 0)) return;
  for (const PlacedText& p : label.pieces)
    window->DrawList->AddText(p.font, p.size, ImVec2(pos.x + p.x, pos.y + p.y), text, p.text.data(),
                              p.text.data() + p.text.size());
}

}  // namespace ko::desktop
