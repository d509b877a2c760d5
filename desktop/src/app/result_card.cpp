// The result card.
#include "app/result_card.h"

#include <cmath>
#include <cstdio>

#include "ui/rich_text.h"
#include "app/widgets.h"
#include "py/unicode.h"

namespace ko::desktop {

namespace {

constexpr float kHeadingSize = 17.0f;
constexpr float kValueWrapRoom = 60.0f;  // kept free for the Copy button

void copy_button(const ValueRow& row) {
  ImGui::PushID(&row);
  const bool pressed = app_button("Copy");
  app_hover_text("Copy every digit");
  ImGui::PopID();
  if (pressed) ImGui::SetClipboardText(app_value_copy_text(row).c_str());
}

void app_note(const std::string& note, const ThemePalette& palette) {
  app_small_label("Note: " + note + ".", palette.weak_text);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string_view app_result_heading(std::string_view outcome) {
  if (outcome == "SOLVED") return "Answer";
  if (outcome == "AMBIGUOUS") return "More than one reading";
  if (outcome == "OUT_OF_SCOPE") return "Outside this model";
  if (outcome == "INVALID_INPUT") return "An input cannot be used";
  if (outcome == "UNRECOGNIZED_FORMAT") return "Not understood";
  return "Not computed";
}

std::string app_elapsed_text(double ms) {
  if (std::isnan(ms)) return "NaN ms";
  const char* format = ms < 1.0 ? "%.2f ms" : ms < 100.0 ? "%.1f ms" : "%.0f ms";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, ms);
  return buffer;
}

std::string app_value_display(std::string_view display) { return app_cut_text(display, kValueDisplayChars); }

std::string app_value_copy_text(const ValueRow& row) {
  return row.unit.empty() ? row.full : row.full + " " + row.unit;
}

void app_value_row(const ValueRow& row, const ThemePalette& palette) {
  const std::string value = app_value_display(row.display);
  const std::string unit = " " + row.unit;
  TextRun runs[] = {
      {row.name, "monospace", 17.0f, palette.accent},
      {" = ", "monospace", 17.0f, palette.weak_text},
      {value, "bold", 19.0f, palette.text},
      {unit, "proportional", 16.0f, palette.text},
  };
  const size_t count = row.unit.empty() ? 3 : 4;
  const float right = ImGui::GetContentRegionMax().x;
  rich_label(std::span<const TextRun>(runs, count), ImGui::GetContentRegionAvail().x - kValueWrapRoom);
  app_hover_text(row.full);
  // The Copy button at the row's right end, beside the value's first line.
  const float button_w = ImGui::CalcTextSize("Copy").x + 2.0f * ImGui::GetStyle().FramePadding.x;
  const float top = ImGui::GetItemRectMin().y;
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + right - button_w, top));
  copy_button(row);
  if (!row.meaning.empty()) app_small_label(row.meaning, palette.weak_text);
  for (const std::string& note : row.notes) app_note(note, palette);
}

void app_result_view(const ResultView& result, const ThemePalette& palette) {
  rich_text(app_result_heading(result.outcome), "bold", kHeadingSize,
            result.solved ? palette.success : palette.error);
  if (!result.solved) {
    app_plain_label(result.message, palette.text);
    return;
  }
  const FrameStyle row_frame{palette.inset, 0, 0.0f, 8.0f, 12.0f, 8.0f, true};
  for (const ValueRow& row : result.rows) {
    {
      Frame frame(row_frame);
      app_value_row(row, palette);
    }
    app_space(2.0f);
  }
  for (const std::string& note : result.notes) app_note(note, palette);
  if (!result.line.empty()) app_small_label(result.line, palette.weak_text);
  if (!result.assumptions.empty())
    app_small_label("Assumes: " + joined(result.assumptions, "; "), palette.weak_text);
  app_small_label("Computed in " + app_elapsed_text(result.elapsed_ms) + " on this computer.", palette.weak_text);
}

}  // namespace ko::desktop
