// The form card and its compute row.
#include "app/form_card.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/draw_log.h"
#include "ui/fonts.h"
#include "app/needs.h"
#include "app/text_field.h"
#include "ui/rich_text.h"
#include "app/widgets.h"

namespace ko::desktop {

namespace {

constexpr float kColumnWidth = 330.0f;
constexpr int kMaxColumns = 3;
constexpr float kUnitRoom = 96.0f;
constexpr float kMinFieldWidth = 60.0f;
constexpr float kTargetBoxMax = 460.0f;
constexpr ImU32 kComputeFill = IM_COL32(0xe0, 0x30, 0x6f, 255);
constexpr float kNeededBorder = 1.5f;

const char* kChoosableHint =
    "Choose the quantity to find, fill in the others (any unit of the right kind), then press Compute.";
const char* kFixedHint = "Fill in the inputs (prefilled with a worked example), then press Compute.";

std::string symbol_and_meaning(const FormRow& row) { return row.symbol + " \u2014 " + row.meaning; }

void target_menu(CapabilityPage& page) {
  for (const FormRow& row : page.inputs) {
    if (app_selectable(symbol_and_meaning(row), page.target == row.symbol)) page.target = row.symbol;
  }
}

void target_row(CapabilityPage& page) {
  WrapRow row;
  row.text("Find", "bold", text_style_font(TextStyle::Body).size, ImGui::GetColorU32(ImGuiCol_Text));
  ImGui::SameLine();
  const float w = ImGui::GetContentRegionAvail().x;
  ImGui::SetNextItemWidth(std::min(w - 8.0f, kTargetBoxMax));
  ImGui::PushID(page.key.c_str());
  const std::string preview = app_target_preview(page);
  if (ImGui::BeginCombo("##target", preview.c_str())) {
    target_menu(page);
    ImGui::EndCombo();
  }
  draw_log_item("target:" + preview);
  ImGui::PopID();
}

void input_label(const FormRow& row, const ThemePalette& palette) {
  WrapRow line;
  const TextStyleFont mono = text_style_font(TextStyle::Monospace);
  const TextStyleFont small = text_style_font(TextStyle::Small);
  line.text(row.symbol, mono.family, mono.size, palette.accent);
  line.text(row.required ? row.meaning : row.meaning + " (optional)", small.family, small.size, palette.weak_text);
}

// Choosing "— default —" empties the value; an option becomes the value.
void choice_menu(FormRow& row) {
  const std::vector<std::string> entries = app_choice_entries(row);
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool is_default = !row.required && i == 0;
    const bool selected = is_default ? row.value.empty() : row.value == entries[i];
    if (app_selectable(entries[i], selected)) {
      if (is_default) row.value.clear();
      else row.value = entries[i];
    }
  }
}

const char* value_hint(const FormRow& row) {
  if (row.type == "vector") return "e.g. 1, 2, 3";
  if (row.type == "matrix") return "e.g. [[1, 2], [3, 4]]";
  return row.required ? "" : "leave empty for the default";
}

// A needed field's frame is drawn in the error colour while it lives.
class NeededMark {
 public:
  NeededMark(bool on, ImU32 error) : on_(on) {
    if (!on_) return;
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(error));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, kNeededBorder);
  }
  ~NeededMark() {
    if (!on_) return;
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  }
  NeededMark(const NeededMark&) = delete;
  NeededMark& operator=(const NeededMark&) = delete;

 private:
  bool on_;
};

void input_field(FormRow& row, const std::optional<std::string>& page_hint, bool mark_needed, ImU32 error,
                 FormRequests& requests) {
  const float u = app_unit_room(row);
  const float f = std::max(ImGui::GetContentRegionAvail().x - u - 8.0f, kMinFieldWidth);
  const bool needed = mark_needed && app_row_needed(row);
  if (row.type == "boolean" || row.type == "choice") {
    const std::string preview = app_choice_preview(row);
    ImGui::SetNextItemWidth(f);
    bool open = false;
    {
      NeededMark mark(needed, error);
      open = ImGui::BeginCombo("##choice", preview.c_str());
    }
    if (open) {
      choice_menu(row);
      ImGui::EndCombo();
    }
    draw_log_item("choice:" + row.symbol);
    if (needed) draw_log_item("needed:" + row.symbol);
  } else {
    if (page_hint && *page_hint == row.symbol) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(f);
    {
      NeededMark mark(needed, error);
      app_text_field("##value", value_hint(row), row.value);
    }
    draw_log_item("value:" + row.symbol);
    if (needed) draw_log_item("needed:" + row.symbol);
    // A single-line field gives up the focus on Enter.
    if (ImGui::IsItemDeactivated() && app_enter_pressed()) requests.compute = true;
  }
  if (u > 0.0f) {
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::SetNextItemWidth(u - 12.0f);
    app_text_field("##unit", nullptr, row.unit);
    draw_log_item("unit:" + row.symbol);
    app_hover_text("Unit (any unit of the same kind, e.g. " + row.kind_display_unit + ")");
  }
}

// A turning arc as high as an interactive widget.
void spinner(ImU32 colour) {
  const float h = ImGui::GetFrameHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(h, h));
  draw_log_item("spinner");
  if (!ImGui::IsItemVisible()) return;
  const float r = h * 0.5f - 3.0f;
  const ImVec2 c(pos.x + h * 0.5f, pos.y + h * 0.5f);
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(c, r, start, start + IM_PI * 1.5f, 24);
  draw->PathStroke(colour, 0, 2.5f);
}

void compute_row(const CapabilityPage& page, const ThemePalette& palette, FormRequests& requests) {
  WrapRow row;
  {
    ScopedFont bold("bold", text_style_font(TextStyle::Button).size);
    const ImVec4 fill = to_vec4(kComputeFill);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(fill.x * 1.1f, fill.y * 1.1f, fill.z * 1.1f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(fill.x * 0.85f, fill.y * 0.85f, fill.z * 0.85f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const float w = std::max(110.0f, ImGui::CalcTextSize("Compute").x + 2.0f * ImGui::GetStyle().FramePadding.x);
    row.next(w, ImGui::GetStyle().ItemSpacing.x);
    if (app_button("Compute", ImVec2(w, 30.0f), !page.running)) requests.compute = true;
    ImGui::PopStyleColor(4);
  }
  app_hover_text("Enter");
  const float reset_w = std::max(80.0f, ImGui::CalcTextSize("Reset").x + 2.0f * ImGui::GetStyle().FramePadding.x);
  row.next(reset_w, ImGui::GetStyle().ItemSpacing.x);
  if (app_button("Reset", ImVec2(reset_w, 30.0f))) requests.reset = true;
  app_hover_text("Back to the worked example");
  if (page.running) {
    row.next(ImGui::GetFrameHeight(), ImGui::GetStyle().ItemSpacing.x);
    spinner(palette.accent);
  }
  const TextStyleFont small = text_style_font(TextStyle::Small);
  row.text("Runs on this computer, offline.", small.family, small.size, palette.weak_text);
}

}  // namespace

std::vector<std::string> app_choice_entries(const FormRow& row) {
  std::vector<std::string> entries;
  if (!row.required) entries.emplace_back(kDefaultEntry);
  if (row.type == "boolean") {
    entries.emplace_back("true");
    entries.emplace_back("false");
  } else {
    entries.insert(entries.end(), row.choices.begin(), row.choices.end());
  }
  return entries;
}

std::string app_choice_preview(const FormRow& row) {
  if (!row.value.empty()) return row.value;
  return row.required ? kChooseEntry : kDefaultEntry;
}

int app_form_columns(float width) {
  const float c = std::floor(width / kColumnWidth);
  if (!(c >= 1.0f)) return 1;
  return static_cast<int>(std::min(c, static_cast<float>(kMaxColumns)));
}

float app_unit_room(const FormRow& row) {
  return row.kind_display_unit.empty() || row.kind_display_unit == "1" ? 0.0f : kUnitRoom;
}

std::vector<size_t> app_shown_rows(const CapabilityPage& page) {
  std::vector<size_t> shown;
  for (size_t i = 0; i < page.inputs.size(); ++i)
    if (!page.target || page.inputs[i].symbol != *page.target) shown.push_back(i);
  return shown;
}

std::string app_target_preview(const CapabilityPage& page) {
  if (!page.target) return {};
  for (const FormRow& row : page.inputs)
    if (row.symbol == *page.target) return symbol_and_meaning(row);
  return *page.target;
}

void app_form_card(CapabilityPage& page, const ThemePalette& palette, const std::optional<std::string>& page_hint,
                   FormRequests& requests) {
  rich_text("Compute", "bold", 17.0f, palette.text);
  app_plain_label(page.target_choosable ? kChoosableHint : kFixedHint, palette.weak_text);
  app_space(6.0f);
  if (page.target_choosable) {
    target_row(page);
    app_space(4.0f);
  }
  const std::vector<size_t> shown = app_shown_rows(page);
  const int c = app_form_columns(ImGui::GetContentRegionAvail().x);
  // Empty required fields are marked once a computation said it needs them,
  // and on a page a question filled without computing.
  const bool mark_needed = !page.result || page.result->outcome == "NEEDS_INPUT";
  for (size_t group = 0; group * c < shown.size(); ++group) {
    ImGui::PushID(static_cast<int>(group));
    if (ImGui::BeginTable("##inputs", c, ImGuiTableFlags_SizingStretchSame)) {
      ImGui::TableNextRow();
      for (int k = 0; k < c && group * c + k < shown.size(); ++k) {
        ImGui::TableSetColumnIndex(k);
        const size_t index = shown[group * c + k];
        FormRow& row = page.inputs[index];
        ImGui::PushID(static_cast<int>(index));
        ImGui::PushID(row.symbol.c_str());
        input_label(row, palette);
        input_field(row, page_hint, mark_needed, palette.error, requests);
        ImGui::PopID();
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::PopID();
    app_space(4.0f);
  }
  app_space(6.0f);
  compute_row(page, palette, requests);
}

}  // namespace ko::desktop
