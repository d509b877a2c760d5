// Unicode character data and UTF-8 stepping for the text methods.
//
// Text is UTF-8 throughout; positions seen by procedures count code points.
// The helpers here never read past the end of a text, even when it holds
// ill-formed bytes (each such byte stands for one character).
#pragma once

#include <cstddef>
#include <cstdint>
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

// Reads the code point at `pos` and moves `pos` past it. An ill-formed or
// truncated sequence reads as U+FFFD and moves one byte.
char32_t decode_at(std::string_view s, size_t& pos);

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

// A Unicode scalar value: 0 to 0x10FFFF without the surrogates.
inline bool is_scalar_value(int64_t v) { return v >= 0 && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// The White_Space set, fixed: U+0009-000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);
// Any Numeric_Type other than None (digits, decimals and numerals such as
// fractions, Roman numerals and CJK numbers).
bool is_numeric(char32_t c);

// Full case mappings of a whole text (one character may become several, as
// U+00DF becomes "SS"); lowering applies the final-sigma rule.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace ko::unicode
