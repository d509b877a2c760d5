// The light and dark themes: the ten colours the screens draw with, the
// toolkit's visuals made from them, and the text styles.
#pragma once

#include <imgui.h>

#include <string_view>

namespace ko::desktop {

// The colours of one theme, each opaque.
struct ThemePalette {
  ImU32 window, panel, card, border, text, weak_text, accent, success, error, inset;
};

ThemePalette theme_palette(bool dark);

// Colour as the toolkit's float form (for style colour slots).
ImVec4 to_vec4(ImU32 c);

// Sets every colour of the toolkit's style from the theme's palette and
// accent, and the text styles' spacing; takes effect in the current frame.
void app_apply_theme(ImGuiStyle& style, bool dark);

// The spacing of the text styles: item spacing 8 x 7, buttons' inner space
// 10 across, interactive widgets 26 points high at the body size.
void app_text_styles(ImGuiStyle& style);

enum class TextStyle { Small, Body, Button, Heading, Monospace };

struct TextStyleFont {
  std::string_view family;
  float size;
};

// The font family and size of a text style.
TextStyleFont text_style_font(TextStyle style);

}  // namespace ko::desktop
