#include "py/float_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "py/unicode.h"

namespace ko {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_iequal(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether a literal that the reader found out of range is large (overflow)
// rather than tiny (underflow): the decimal exponent of its first nonzero
// digit is positive.
bool literal_is_large(std::string_view lit) {
  size_t i = !lit.empty() && lit[0] == '-' ? 1 : 0;
  long lead = 0;  // digits before the point, less leading zeros
  long zeros_after_point = 0;
  bool seen_nonzero = false, after_point = false;
  for (; i < lit.size() && lit[i] != 'e' && lit[i] != 'E'; ++i) {
    if (lit[i] == '.') {
      after_point = true;
      continue;
    }
    if (lit[i] != '0') seen_nonzero = true;
    if (!after_point && seen_nonzero) ++lead;
    if (after_point && !seen_nonzero) ++zeros_after_point;
  }
  long exp = 0;
  if (i < lit.size()) {
    ++i;
    bool eneg = false;
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) eneg = lit[i++] == '-';
    for (; i < lit.size(); ++i) {
      if (exp < 100000000) exp = exp * 10 + (lit[i] - '0');  // far beyond any double
    }
    if (eneg) exp = -exp;
  }
  const long e10 = (lead > 0 ? lead - 1 : -zeros_after_point - 1) + exp;
  return e10 > 0;
}

}  // namespace

bool is_decimal_literal(std::string_view t) {
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

double decimal_literal_value(std::string_view literal) {
  const char* first = literal.data();
  const char* last = first + literal.size();
  double v = 0;
  auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc::result_out_of_range) {
    v = literal_is_large(literal) ? std::numeric_limits<double>::infinity() : 0.0;
    return !literal.empty() && literal[0] == '-' ? -v : v;
  }
  if (r.ec != std::errc() || r.ptr != last) return std::numeric_limits<double>::quiet_NaN();
  return v;
}

std::optional<double> parse_decimal_literal(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!is_decimal_literal(text)) return std::nullopt;
  const double v = decimal_literal_value(text);
  return neg ? -v : v;
}

std::optional<double> parse_float_text(std::string_view text, bool underscores) {
  std::string_view s = unicode::trim_white_space(text);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const double inf = std::numeric_limits<double>::infinity();
  if (ascii_iequal(s, "inf") || ascii_iequal(s, "infinity")) return neg ? -inf : inf;
  if (ascii_iequal(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

  std::string without_underscores;
  if (s.find('_') != std::string_view::npos) {
    if (!underscores) return std::nullopt;
    without_underscores.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '_') {
        without_underscores.push_back(s[i]);
        continue;
      }
      if (i == 0 || i + 1 == s.size() || !is_digit(s[i - 1]) || !is_digit(s[i + 1])) return std::nullopt;
    }
    s = without_underscores;
  }
  if (!is_decimal_literal(s)) return std::nullopt;
  const double v = decimal_literal_value(s);
  return neg ? -v : v;
}

}  // namespace ko
