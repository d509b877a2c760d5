// The glyph set baked into the interface's fonts.
#pragma once

#include <imgui.h>

#include <string_view>

namespace ko::desktop {

// Adds every code point of a UTF-8 text to the builder (ill-formed bytes add
// U+FFFD; code points beyond the 16-bit range the toolkit holds are skipped).
void add_text_glyphs(ImFontGlyphRangesBuilder& builder, std::string_view utf8);

// The glyph ranges of the text families, or with `formula` of the formula
// families (which add arrows and the mathematical operator blocks).
void build_glyph_ranges(bool formula, ImVector<ImWchar>& out);

}  // namespace ko::desktop
