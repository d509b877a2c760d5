// UTF-8 well-formedness, shared by the JSON reader (which refuses malformed
// text) and the writer (which never emits it).
#pragma once

#include <cstddef>

namespace ko {

// Length of the well-formed UTF-8 sequence at p (p < end, *p >= 0x80), or 0
// for an overlong form, a surrogate, a value past U+10FFFF or a cut sequence.
inline size_t utf8_sequence_length(const char* p, const char* end) {
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  size_t avail = static_cast<size_t>(end - p);
  unsigned char c = q[0];
  auto cont = [&](size_t i) { return i < avail && (q[i] & 0xC0) == 0x80; };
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

}  // namespace ko
