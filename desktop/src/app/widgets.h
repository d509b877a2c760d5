// The screens' building blocks on top of the toolkit: framed areas (cards,
// the equation box, value rows, hit rows), a narrower content width, rows
// that wrap their items, links, buttons, section labels, hover texts and
// vertical space. Each interactive piece is recorded in the draw log.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/theme.h"

namespace ko::desktop {

inline constexpr float kCardSpaceAfter = 10.0f;

struct FrameStyle {
  ImU32 fill = 0;  // 0: not filled
  ImU32 stroke = 0;
  float stroke_width = 0;
  float rounding = 0;
  float margin_x = 0, margin_y = 0;  // inner margin left and right, top and bottom
  bool full_width = true;            // else as wide as its content
};

// The card: fill `card`, 1-point stroke in `border`, corner radius 10,
// inner margin 16, full width.
FrameStyle card_style(const ThemePalette& palette);

// The content region's right edge moved so that the available width from
// the current cursor is `width`, for the scope's lifetime.
class ContentWidth {
 public:
  explicit ContentWidth(float width);
  ~ContentWidth();
  ContentWidth(const ContentWidth&) = delete;
  ContentWidth& operator=(const ContentWidth&) = delete;

 private:
  ImGuiWindow* window_;
  float work_max_, content_max_;
};

// A framed area: what is drawn while it lives goes inside the margins, and
// the background and stroke are drawn under it when it ends.
class Frame {
 public:
  explicit Frame(const FrameStyle& style);
  ~Frame() { finish(); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Ends the frame (once) and gives its screen rectangle.
  ImRect finish();

 private:
  FrameStyle style_;
  ImDrawListSplitter splitter_;
  ImDrawList* draw_ = nullptr;
  ImVec2 origin_;
  float outer_width_ = 0;
  std::optional<ContentWidth> narrowed_;
  bool done_ = false;
  ImRect rect_;
};

// Vertical space of `height` points after the toolkit's own item spacing.
void app_space(float height);

// Draws `body` in a card, then the space after a card.
template <class Body>
void app_card(const ThemePalette& palette, Body&& body) {
  {
    Frame frame(card_style(palette));
    body();
  }
  app_space(kCardSpaceAfter);
}

// A row whose items go beside each other while they fit and on the next
// line otherwise.
class WrapRow {
 public:
  WrapRow();
  // Puts the cursor where an item of this width goes; `gap` is the space
  // after the previous item when they share a line.
  void next(float width, float gap);
  // Words of a text, each on the line where it fits.
  void text(std::string_view text, std::string_view family, float size, ImU32 colour);
  // A link; true when clicked.
  bool link(std::string_view label, ImU32 colour);

 private:
  bool first_ = true;
  float right_;
};

// A text that reacts like a button: accent colour, underlined while hovered.
// True when clicked (pointer or keyboard activation).
bool app_link(std::string_view label, ImU32 colour);
ImVec2 app_link_size(std::string_view label);

// A selectable row showing `text` as it is (no part of it is read as an
// identifier); true when clicked. A text wider than the row's visible part
// is cut with an ellipsis and shown whole on hover. It is logged under
// `log_label` when given.
bool app_selectable(std::string_view text, bool selected, std::string_view log_label = {});

// `text` as it fits in `width` points at the font and size: whole, or cut
// after a character and ended with "…".
std::string app_fit_text(ImFont* font, float size, std::string_view text, float width);

// True in the frame Enter (or the keypad's Enter) was pressed; a held Enter's
// repeats are not presses here.
bool app_enter_pressed();

// A toolkit button recorded in the draw log; true when clicked.
bool app_button(const char* label, ImVec2 size = ImVec2(0, 0), bool enabled = true);

// Shows `text` as the hover text of the last item.
void app_hover_text(std::string_view text);

// `text` in upper case, font family "bold" at 11.5, in `colour`.
void app_section_label(ImU32 colour, std::string_view text);

// A plain label wrapped at the available width in the body style.
void app_plain_label(std::string_view text, ImU32 colour);

// A label in the small text style.
void app_small_label(std::string_view text, ImU32 colour);

// A text as shown where it may be long: itself, or its first `max_chars`
// characters (code points) followed by " …". Labels are laid out every
// frame, so what a user pasted or a result spelled out is cut here.
std::string app_cut_text(std::string_view text, size_t max_chars);

}  // namespace ko::desktop
