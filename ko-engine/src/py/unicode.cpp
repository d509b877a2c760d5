#include "py/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <memory>

namespace ko::unicode {

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += !is_continuation(static_cast<unsigned char>(c));
  return n;
}

size_t byte_offset_of(std::string_view s, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(s[i]))) {
      if (seen == chars) return i;
      ++seen;
    }
  }
  return s.size();
}

char32_t decode_at(std::string_view s, size_t& pos) {
  const char* p = s.data() + pos;
  const size_t len = well_formed_length(p, s.data() + s.size());
  if (len == 0) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  if (len == 1) return q[0];
  static constexpr unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t c = q[0] & kLeadBits[len];
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (q[k] & 0x3F);
  return c;
}

std::optional<std::u32string> decode_strict(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    if (well_formed_length(s.data() + pos, s.data() + s.size()) == 0) return std::nullopt;
    out.push_back(decode_at(s, pos));
  }
  return out;
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    if (!is_white_space(decode_at(s, next))) break;
    start = next;
  }
  size_t end = s.size();
  while (end > start) {
    const size_t last = prev_char(s, end);
    size_t at = last;
    // A stray continuation byte at the end stands for itself, never white.
    if (last < start || !is_white_space(decode_at(s, at)) || at != end) break;
    end = last;
  }
  return s.substr(start, end - start);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

namespace {

bool all_ascii(std::string_view s) {
  unsigned char acc = 0;
  for (char c : s) acc |= static_cast<unsigned char>(c);
  return acc < 0x80;
}

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// The root-locale case mapper of this thread (no language-specific rules).
UCaseMap* case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &err));
  }();
  return map.get();
}

using Utf8Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view s, Utf8Mapper mapper) {
  UCaseMap* map = case_map();
  if (map == nullptr || s.size() > static_cast<size_t>(INT32_MAX / 3)) return std::string(s);
  // Full mappings grow a character to at most three, each at most 4 bytes
  // from a source character of at least 1 byte; start with a modest guess and
  // retry once with the exact size ICU reports.
  std::string out(s.size() + s.size() / 2 + 8, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = mapper(map, out.data(), static_cast<int32_t>(out.size()), s.data(), static_cast<int32_t>(s.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(len), '\0');
    err = U_ZERO_ERROR;
    len = mapper(map, out.data(), static_cast<int32_t>(out.size()), s.data(), static_cast<int32_t>(s.size()), &err);
  }
  if (U_FAILURE(err)) return std::string(s);
  out.resize(static_cast<size_t>(len));
  return out;
}

}  // namespace

std::string to_upper(std::string_view s) {
  if (all_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  return map_case(s, ucasemap_utf8ToUpper);
}

std::string to_lower(std::string_view s) {
  if (all_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  return map_case(s, ucasemap_utf8ToLower);
}

std::string code_point_name(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace ko::unicode
