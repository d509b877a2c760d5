// The text foundation every layer reads characters through: UTF-8 stepping,
// strict (the JSON reader and the expression tokenizer refuse ill-formed
// text) and lenient (an ill-formed byte reads as U+FFFD), the Unicode
// classes, white space and trimming, and the full case mappings.
//
// Text is UTF-8 throughout; positions seen by procedures count code points.
// The helpers here never read past the end of a text, even when it holds
// ill-formed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ko::unicode {

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Number of code points: the bytes that are not continuation bytes.
size_t char_count(std::string_view s);

// Byte offset of code point number `chars` (the text's size when it has no
// more characters than that).
size_t byte_offset_of(std::string_view s, size_t chars);

// Byte offset where the character after the one starting at `pos` begins.
inline size_t next_char(std::string_view s, size_t pos) {
  ++pos;
  while (pos < s.size() && is_continuation(static_cast<unsigned char>(s[pos]))) ++pos;
  return pos;
}

// Byte offset where the character that ends at `pos` begins (pos > 0).
inline size_t prev_char(std::string_view s, size_t pos) {
  --pos;
  while (pos > 0 && is_continuation(static_cast<unsigned char>(s[pos]))) --pos;
  return pos;
}

// Length of the well-formed UTF-8 sequence that starts at p (p < end): 1 for
// an ASCII byte, 2 to 4 for a longer character, 0 for an ill-formed one (a
// stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF or a sequence cut by the end).
inline size_t well_formed_length(const char* p, const char* end) {
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  const auto avail = static_cast<size_t>(end - p);
  const unsigned char c = q[0];
  if (c < 0x80) return 1;
  auto cont = [&](size_t i) { return i < avail && is_continuation(q[i]); };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && q[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && q[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && q[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && q[1] >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Reads the code point at `pos` and moves `pos` past it (lenient). An
// ill-formed or truncated sequence reads as U+FFFD and moves one byte.
char32_t decode_at(std::string_view s, size_t& pos);

// The code points of the whole text (strict); nothing when any sequence is
// ill-formed.
std::optional<std::u32string> decode_strict(std::string_view s);

// Appends the UTF-8 form of one code point.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The name of a code point as Unicode writes it: "U+0444", "U+1F600".
std::string code_point_name(char32_t c);

// A Unicode scalar value: 0 to 0x10FFFF without the surrogates.
inline bool is_scalar_value(int64_t v) { return v >= 0 && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// The White_Space set, fixed: U+0009-000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// U+001C..U+001F are not white space.
bool is_white_space(char32_t c);
// The text without the white space at both ends.
std::string_view trim_white_space(std::string_view s);
bool is_alphabetic(char32_t c);
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);
// Any Numeric_Type other than None (digits, decimals and numerals such as
// fractions, Roman numerals and CJK numbers).
bool is_numeric(char32_t c);
// General category Nd: what \d of a pattern accepts.
bool is_decimal_digit(char32_t c);

// Full case mappings of a whole text (one character may become several, as
// U+00DF becomes "SS"); lowering applies the final-sigma rule.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace ko::unicode
