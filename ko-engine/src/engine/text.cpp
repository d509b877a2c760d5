#include "engine/text.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

#include "json/json.h"
#include "py/unicode.h"

namespace ko {

char32_t utf8_next(std::string_view s, size_t& i) { return unicode::decode_at(s, i); }

void utf8_append(std::string& out, char32_t cp) { unicode::append_utf8(out, cp); }

size_t utf8_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    utf8_next(s, i);
    ++n;
  }
  return n;
}

bool is_white_space(char32_t c) { return unicode::is_white_space(c); }

bool is_py_space(char32_t c) { return is_white_space(c) || (c >= 0x1C && c <= 0x1F); }

bool is_alpha_or_numeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

namespace {

template <class Pred>
std::string_view trim_by(std::string_view s, Pred pred) {
  size_t start = 0;
  while (start < s.size()) {
    size_t j = start;
    if (!pred(utf8_next(s, j))) break;
    start = j;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    size_t j = k;
    if (!pred(utf8_next(s, j))) break;
    end = k;
  }
  return s.substr(start, end - start);
}

}  // namespace

std::string_view trim_white_space(std::string_view s) { return trim_by(s, is_white_space); }
std::string_view trim_py_space(std::string_view s) { return trim_by(s, is_py_space); }

std::string unicode_lower(std::string_view s) { return unicode::to_lower(s); }

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  for (;;) {
    size_t j = s.find(from, i);
    if (j == std::string_view::npos) break;
    out.append(s.substr(i, j - i));
    out.append(to);
    i = j + from.size();
  }
  out.append(s.substr(i));
  return out;
}

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// digits [ "." digits ] | "." digits, then [ (e|E) [sign] digits ]; "5." counts.
bool is_unsigned_literal(std::string_view t) {
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < t.size() && is_ascii_digit(t[i])) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_ascii_digit(t[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && is_ascii_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

}  // namespace

std::optional<double> parse_decimal_literal(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!is_unsigned_literal(text)) return std::nullopt;
  double v = json_number_as_double(text);
  return neg ? -v : v;
}

std::optional<double> parse_float_text(std::string_view text) {
  std::string_view t = trim_white_space(text);
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  if (ascii_iequals(t, "inf") || ascii_iequals(t, "infinity")) return neg ? -HUGE_VAL : HUGE_VAL;
  if (ascii_iequals(t, "nan")) return std::nan("");
  std::string plain;
  plain.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '_') {
      if (i == 0 || i + 1 == t.size() || !is_ascii_digit(t[i - 1]) || !is_ascii_digit(t[i + 1])) return std::nullopt;
      continue;
    }
    plain += t[i];
  }
  if (!is_unsigned_literal(plain)) return std::nullopt;
  double v = json_number_as_double(plain);
  return neg ? -v : v;
}

std::optional<int64_t> parse_i64(std::string_view text) {
  std::string_view t = text;
  bool plus = !t.empty() && t[0] == '+';
  if (plus) t.remove_prefix(1);
  size_t first_digit = !t.empty() && t[0] == '-' ? 1 : 0;
  if (t.size() == first_digit) return std::nullopt;
  for (size_t i = first_digit; i < t.size(); ++i)
    if (!is_ascii_digit(t[i])) return std::nullopt;
  if (plus && first_digit) return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace ko
