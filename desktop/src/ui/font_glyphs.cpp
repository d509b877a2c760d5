// The glyph set: fixed blocks every text may use, the symbols of the
// interface's own texts, and every code point the embedded model texts hold,
// so that a name or formula of the model never shows a missing-glyph box;
// at the sizes that draw typed text, also what the common keyboard layouts
// type beyond Latin-1 and Greek.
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
    0x25A1, 0x25A1,  // white square: what a field shows for a character kept through a stand-in
    0xFFFD, 0xFFFD,  // the replacement character of ill-formed text
    0,
};

// What the common keyboard layouts type beyond Latin-1 and Greek (each
// layout's keys at every level, and what their dead keys compose): the
// letters of the European Latin alphabets, of Turkish, Azerbaijani and
// Vietnamese, the Cyrillic alphabets, the spacing forms of dead keys,
// currency signs and the few signs layouts put on a third level. These
// alone hold about as many glyphs as the rest of a text font, so they are
// baked only at the sizes that draw typed text.
constexpr ImWchar kTypedBlocks[] = {
    0x0100, 0x017F,  // Latin Extended-A
    0x018F, 0x018F,  // Ə
    0x01A0, 0x01A1,  // Ơ ơ
    0x01AF, 0x01B0,  // Ư ư
    0x01B7, 0x01B7,  // Ʒ
    0x0218, 0x021B,  // Ș ș Ț ț
    0x0259, 0x0259,  // ə
    0x0292, 0x0292,  // ʒ
    0x02BC, 0x02BC,  // ʼ (Ukrainian apostrophe)
    0x02C7, 0x02C7,  // caron
    0x02D8, 0x02DD,  // breve, dot above, ring, ogonek, tilde, double acute
    0x0300, 0x0301,  // combining grave and acute
    0x0303, 0x0303,  // combining tilde
    0x0309, 0x0309,  // combining hook above
    0x0400, 0x04FF,  // Cyrillic
    0x1E9E, 0x1E9E,  // capital sharp s
    0x1EA0, 0x1EF9,  // Vietnamese
    0x20A0, 0x20BF,  // currency signs
    0x2116, 0x2116,  // numero sign
    0x2122, 0x2122,  // trade mark
    0x215B, 0x215E,  // eighths
    0x2194, 0x2194,  // left right arrow
    0x2215, 0x2215,  // division slash
    0x2227, 0x2228,  // logical and, or
    0x2248, 0x2248,  // almost equal
    0x22C5, 0x22C5,  // dot operator
    0x2329, 0x232A,  // angle brackets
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

void build_glyph_ranges(GlyphSet set, ImVector<ImWchar>& out) {
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(kTextBlocks);
  if (set.formula) builder.AddRanges(kFormulaBlocks);
  if (set.typed) builder.AddRanges(kTypedBlocks);
  add_text_glyphs(builder, kInterfaceSymbols);
  add_text_glyphs(builder, embedded_family_index());
  add_text_glyphs(builder, embedded_calculus_catalogue());
  builder.BuildRanges(&out);
}

}  // namespace ko::desktop
