// The interface's font families: the embedded DejaVu faces baked into the
// toolkit's font atlas at the sizes the screens draw, and the lookup of a
// family at a size.
#pragma once

#include <string_view>

struct ImFont;
struct ImFontAtlas;
struct ImGuiIO;

namespace ko::desktop {

// Bakes the families "proportional" (DejaVu Sans), "bold" (Sans Bold),
// "monospace" (Sans Mono) and the formula families "math" (Serif),
// "math-italic" (Serif Italic) and "math-bold" (Serif Bold) into io.Fonts and
// builds the atlas. Needs a current toolkit context but no window, so
// headless frames can use it. The default font becomes "proportional" at the
// body size. When io.Fonts already holds the installed families (a context
// created over the atlas of app_bake_fonts) nothing is baked again.
void app_install_fonts(ImGuiIO& io);

// Bakes the families into a new atlas without any toolkit context, so that it
// can run on another thread while the window opens; the context is then
// created over it (ImGui::CreateContext(atlas)) and app_install_fonts keeps
// it. The atlas lives as long as the process.
ImFontAtlas* app_bake_fonts();

// The font baked for `family` at the smallest baked size >= size (the largest
// when none is that large); draw it at `size` to get the exact size. nullptr
// for an unknown family, before app_install_fonts ran, or when the current
// context's atlas is not the one the families were installed into.
ImFont* app_font(std::string_view family, float size);

// Makes `family` at exactly `size` points the current font of the toolkit for
// its lifetime (the baked font scaled when the size is not baked). Without an
// installed family it changes nothing.
class ScopedFont {
 public:
  ScopedFont(std::string_view family, float size);
  ~ScopedFont();
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;

 private:
  bool pushed_ = false;
};

}  // namespace ko::desktop
