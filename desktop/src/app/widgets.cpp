// The screens' building blocks.
#include "app/widgets.h"

#include <algorithm>
#include <cfloat>

#include "app/input_queue.h"
#include "ui/draw_log.h"
#include "ui/fonts.h"
#include "ui/rich_text.h"
#include "py/unicode.h"

namespace ko::desktop {

FrameStyle card_style(const ThemePalette& palette) {
  return FrameStyle{palette.card, palette.border, 1.0f, 10.0f, 16.0f, 16.0f, true};
}

ContentWidth::ContentWidth(float width) : window_(ImGui::GetCurrentWindow()) {
  work_max_ = window_->WorkRect.Max.x;
  content_max_ = window_->ContentRegionRect.Max.x;
  const float right = window_->DC.CursorPos.x + (width > 0.0f ? width : 0.0f);
  window_->WorkRect.Max.x = right;
  window_->ContentRegionRect.Max.x = right;
}

ContentWidth::~ContentWidth() {
  window_->WorkRect.Max.x = work_max_;
  window_->ContentRegionRect.Max.x = content_max_;
}

Frame::Frame(const FrameStyle& style) : style_(style) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) {
    done_ = true;
    return;
  }
  draw_ = window->DrawList;
  origin_ = window->DC.CursorPos;
  outer_width_ = ImGui::GetContentRegionAvail().x;
  splitter_.Split(draw_, 2);
  splitter_.SetCurrentChannel(draw_, 1);
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(origin_.x + style_.margin_x, origin_.y + style_.margin_y));
  ImGui::BeginGroup();
  narrowed_.emplace(outer_width_ - 2.0f * style_.margin_x);
}

ImRect Frame::finish() {
  if (done_) return rect_;
  done_ = true;
  narrowed_.reset();
  ImGui::EndGroup();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  const float right = style_.full_width ? origin_.x + outer_width_ : content_max.x + style_.margin_x;
  rect_ = ImRect(origin_, ImVec2(right, content_max.y + style_.margin_y));
  ImGui::SetCursorScreenPos(origin_);
  ImGui::Dummy(rect_.GetSize());
  ImGui::EndGroup();
  splitter_.SetCurrentChannel(draw_, 0);
  if (style_.fill != 0) draw_->AddRectFilled(rect_.Min, rect_.Max, style_.fill, style_.rounding);
  if (style_.stroke_width > 0.0f) {
    // The stroke lies inside the rectangle.
    const float h = style_.stroke_width * 0.5f;
    draw_->AddRect(ImVec2(rect_.Min.x + h, rect_.Min.y + h), ImVec2(rect_.Max.x - h, rect_.Max.y - h),
                   style_.stroke, style_.rounding, 0, style_.stroke_width);
  }
  splitter_.Merge(draw_);
  return rect_;
}

void app_space(float height) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + height); }

WrapRow::WrapRow() : right_(ImGui::GetContentRegionMax().x + ImGui::GetWindowPos().x) {}

void WrapRow::next(float width, float gap) {
  if (!first_ && ImGui::GetItemRectMax().x + gap + width <= right_) ImGui::SameLine(0.0f, gap);
  first_ = false;
}

void WrapRow::text(std::string_view text, std::string_view family, float size, ImU32 colour) {
  ImFont* font = app_font(family, size);
  if (font == nullptr) return;
  DrawLog* log = draw_log();
  const size_t logged = log ? log->texts.size() : 0;
  // Each word is its own item; the blanks after a word become the gap
  // before the next one on the same line.
  float gap = ImGui::GetStyle().ItemSpacing.x;
  for (size_t start = 0; start < text.size();) {
    size_t blank = text.find(' ', start);
    size_t word_end = blank == std::string_view::npos ? text.size() : blank;
    size_t end = blank == std::string_view::npos ? text.size() : text.find_first_not_of(' ', blank);
    if (end == std::string_view::npos) end = text.size();
    const TextRun run{text.substr(start, word_end - start), family, size, colour};
    const std::span<const TextRun> runs(&run, 1);
    RichLayout word = rich_layout(app_font_lookup(), runs, FLT_MAX);
    next(word.width, gap);
    rich_place(word, runs);
    const std::string_view blanks = text.substr(word_end, end - word_end);
    gap = font->CalcTextSizeA(size, FLT_MAX, 0.0f, blanks.data(), blanks.data() + blanks.size()).x;
    start = end;
  }
  // The log keeps the whole text as one entry.
  if (log != nullptr && log->texts.size() > logged + 1) {
    DrawnText whole = log->texts[logged];
    whole.text = std::string(text);
    for (size_t i = logged + 1; i < log->texts.size(); ++i) {
      whole.min = ImMin(whole.min, log->texts[i].min);
      whole.max = ImMax(whole.max, log->texts[i].max);
    }
    log->texts.resize(logged);
    log->texts.push_back(std::move(whole));
  }
}

bool WrapRow::link(std::string_view label, ImU32 colour) {
  next(app_link_size(label).x, ImGui::GetStyle().ItemSpacing.x);
  return app_link(label, colour);
}

ImVec2 app_link_size(std::string_view label) {
  if (label.empty()) return ImVec2(0.0f, ImGui::GetFontSize());
  return ImGui::CalcTextSize(label.data(), label.data() + label.size());
}

bool app_link(std::string_view label, ImU32 colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  const ImVec2 size = app_link_size(label);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  if (!label.empty())
    window->DrawList->AddText(pos, colour, label.data(), label.data() + label.size());
  if (hovered) {
    window->DrawList->AddLine(ImVec2(bb.Min.x, bb.Max.y - 1.0f), ImVec2(bb.Max.x, bb.Max.y - 1.0f), colour, 1.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  draw_log_item(label);
  return pressed;
}

std::string app_fit_text(ImFont* font, float size, std::string_view text, float width) {
  auto width_of = [&](std::string_view s) {
    return s.empty() ? 0.0f : font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
  };
  if (width_of(text) <= width) return std::string(text);
  constexpr std::string_view kEllipsis = "\u2026";
  const float room = std::max(width - width_of(kEllipsis), 0.0f);
  const char* end = text.data();
  // the toolkit stops before a character that would reach the width exactly
  font->CalcTextSizeA(size, room + 1e-3f, 0.0f, text.data(), text.data() + text.size(), &end);
  std::string_view kept = text.substr(0, static_cast<size_t>(end - text.data()));
  kept = kept.substr(0, kept.find_last_not_of(' ') + 1);  // no blank before the ellipsis
  return std::string(kept) + std::string(kEllipsis);
}

// A text wider than the visible part of its row is cut with an ellipsis,
// and the whole text is its hover text.
bool app_selectable(std::string_view text, bool selected, std::string_view log_label) {
  ImGui::PushID(text.data(), text.data() + text.size());
  const bool pressed = ImGui::Selectable("##row", selected, 0, ImVec2(0.0f, ImGui::GetFontSize()));
  ImGui::PopID();
  const ImVec2 min = ImGui::GetItemRectMin();
  const float right = std::min(ImGui::GetItemRectMax().x, ImGui::GetCurrentWindow()->ClipRect.Max.x);
  const std::string shown = app_fit_text(ImGui::GetFont(), ImGui::GetFontSize(), text, right - min.x);
  if (ImGui::IsItemVisible() && !shown.empty()) {
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::GetWindowDrawList()->AddText(min, colour, shown.data(), shown.data() + shown.size());
    if (DrawLog* log = draw_log()) {
      const ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
      log->texts.push_back(DrawnText{shown, "", ImGui::GetFontSize(), colour, min, ImVec2(min.x + size.x, min.y + size.y)});
    }
  }
  if (shown.size() != text.size()) app_hover_text(text);
  draw_log_item(log_label.empty() ? text : log_label);
  return pressed;
}

bool app_enter_pressed() {
  return key_pressed_fresh(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
         key_pressed_fresh(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
}

bool app_button(const char* label, ImVec2 size, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  draw_log_item(label, enabled);
  return pressed && enabled;
}

void app_hover_text(std::string_view text) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  draw_log_hover(text);
}

void app_section_label(ImU32 colour, std::string_view text) {
  rich_text(ko::unicode::to_upper(text), "bold", 11.5f, colour);
}

void app_plain_label(std::string_view text, ImU32 colour) {
  const TextStyleFont body = text_style_font(TextStyle::Body);
  rich_text(text, body.family, body.size, colour);
}

void app_small_label(std::string_view text, ImU32 colour) {
  const TextStyleFont small = text_style_font(TextStyle::Small);
  rich_text(text, small.family, small.size, colour);
}

std::string app_cut_text(std::string_view text, size_t max_chars) {
  const size_t cut = ko::unicode::byte_offset_of(text, max_chars);
  if (cut >= text.size()) return std::string(text);
  return std::string(text.substr(0, cut)) + " \u2026";
}

}  // namespace ko::desktop
