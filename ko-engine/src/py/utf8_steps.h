// Code-point steps over UTF-8 text, for the container operations that count
// characters. A malformed byte counts as one character, so a walk always ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace ko::utf8_steps {

// Byte length of the code point that starts with lead byte c.
inline size_t char_bytes(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return c < 0xF8 ? 4 : 1;
}

// Byte offset of the code point after the one at byte offset i.
inline size_t next(std::string_view s, size_t i) {
  size_t n = i + char_bytes(static_cast<unsigned char>(s[i]));
  return n < s.size() ? n : s.size();
}

// Number of code points.
inline size_t length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i = next(s, i)) ++n;
  return n;
}

// Byte offset of code point k (the text's size when k is the length or more).
inline size_t offset_of(std::string_view s, size_t k) {
  size_t i = 0;
  while (k > 0 && i < s.size()) {
    i = next(s, i);
    --k;
  }
  return i;
}

}  // namespace ko::utf8_steps
