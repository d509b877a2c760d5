// The glyph set baked into the interface's fonts.
#pragma once

#include <imgui.h>

#include <string_view>

namespace ko::desktop {

// Adds every code point of a UTF-8 text to the builder (ill-formed bytes add
// U+FFFD; code points beyond the 16-bit range the toolkit holds are skipped).
void add_text_glyphs(ImFontGlyphRangesBuilder& builder, std::string_view utf8);

// Which glyphs a font is baked with: the formula families add arrows and
// the mathematical operator blocks; the sizes that draw what a user types
// add the letters and signs the common keyboard layouts type.
struct GlyphSet {
  bool formula = false;
  bool typed = false;
};

void build_glyph_ranges(GlyphSet set, ImVector<ImWchar>& out);

}  // namespace ko::desktop
