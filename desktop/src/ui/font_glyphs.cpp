// The glyph set: fixed blocks every text may use, the symbols of the
// interface's own texts, and every code point the embedded model texts hold,
// so that a name or formula of the model never shows a missing-glyph box.
#include "ui/font_glyphs.h"

#include "data/embedded.h"
#include "py/unicode.h"

namespace ko::desktop {

namespace {

// Blocks for texts typed by the user and written by the engine.
constexpr ImWchar kTextBlocks[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1
    0x0370, 0x03FF,  // Greek
    0x2000, 0x206F,  // General Punctuation (dashes, thin spaces, ellipsis, primes)
    0x2070, 0x209F,  // superscripts and subscripts
    0x2212, 0x2212,  // minus sign
    0xFFFD, 0xFFFD,  // the replacement character of ill-formed text
    0,
};

// What the formula typesetter draws besides letters and digits.
constexpr ImWchar kFormulaBlocks[] = {
    0x2100, 0x214F,  // letterlike symbols
    0x2190, 0x21FF,  // arrows
    0x2200, 0x22FF,  // mathematical operators
    0x2308, 0x230B,  // ceiling and floor
    0x239B, 0x23AD,  // bracket pieces
    0,
};

// Symbols of the interface's own texts (theme switch, separators, keys).
constexpr std::string_view kInterfaceSymbols = "☀☾·↑↓…•→←×÷≤≥≠±√∞∫∑∂∇";

}  // namespace

void add_text_glyphs(ImFontGlyphRangesBuilder& builder, std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = ko::unicode::decode_at(utf8, pos);
    if (c <= 0xFFFF) builder.AddChar(static_cast<ImWchar>(c));
  }
}

void build_glyph_ranges(bool formula, ImVector<ImWchar>& out) {
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(kTextBlocks);
  if (formula) builder.AddRanges(kFormulaBlocks);
  add_text_glyphs(builder, kInterfaceSymbols);
  add_text_glyphs(builder, embedded_family_index());
  add_text_glyphs(builder, embedded_calculus_catalogue());
  builder.BuildRanges(&out);
}

}  // namespace ko::desktop
