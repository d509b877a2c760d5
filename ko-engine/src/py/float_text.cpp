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

}  // namespace

std::optional<long> decimal_literal_exponent(std::string_view lit) {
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
  if (!seen_nonzero) return std::nullopt;
  long exp = 0;
  if (i < lit.size()) {
    ++i;
    bool eneg = false;
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) eneg = lit[i++] == '-';
    for (; i < lit.size(); ++i) {
      if (exp < 100000000) exp = exp * 10 + (lit[i] - '0');  // far beyond any limit
    }
    if (eneg) exp = -exp;
  }
  return (lead > 0 ? lead - 1 : -zeros_after_point - 1) + exp;
}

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
    v = decimal_literal_exponent(literal).value_or(0) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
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

namespace {

// A float text taken apart: its sign, and either one of the words (inf,
// infinity, nan) or an unsigned decimal literal without underscores (kept
// in `scratch` where they had to be removed). Nothing for any other text.
struct FloatTextParts {
  bool neg = false;
  enum class Word : uint8_t { None, Inf, Nan } word = Word::None;
  std::string_view literal;
};
std::optional<FloatTextParts> float_text_parts(std::string_view text, bool underscores, std::string& scratch) {
  std::string_view s = unicode::trim_white_space(text);
  FloatTextParts parts;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    parts.neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  if (ascii_iequal(s, "inf") || ascii_iequal(s, "infinity")) {
    parts.word = FloatTextParts::Word::Inf;
    return parts;
  }
  if (ascii_iequal(s, "nan")) {
    parts.word = FloatTextParts::Word::Nan;
    return parts;
  }
  if (s.find('_') != std::string_view::npos) {
    if (!underscores) return std::nullopt;
    scratch.clear();
    scratch.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '_') {
        scratch.push_back(s[i]);
        continue;
      }
      if (i == 0 || i + 1 == s.size() || !is_digit(s[i - 1]) || !is_digit(s[i + 1])) return std::nullopt;
    }
    s = scratch;
  }
  if (!is_decimal_literal(s)) return std::nullopt;
  parts.literal = s;
  return parts;
}

}  // namespace

std::optional<double> parse_float_text(std::string_view text, bool underscores) {
  std::string scratch;
  std::optional<FloatTextParts> parts = float_text_parts(text, underscores, scratch);
  if (!parts) return std::nullopt;
  const double inf = std::numeric_limits<double>::infinity();
  switch (parts->word) {
    case FloatTextParts::Word::Inf: return parts->neg ? -inf : inf;
    case FloatTextParts::Word::Nan: return std::numeric_limits<double>::quiet_NaN();
    case FloatTextParts::Word::None: break;
  }
  const double v = decimal_literal_value(parts->literal);
  return parts->neg ? -v : v;
}

std::optional<mpq_class> decimal_literal_exact(std::string_view literal) {
  const bool neg = !literal.empty() && literal[0] == '-';
  if (neg) literal.remove_prefix(1);
  if (!is_decimal_literal(literal)) return std::nullopt;
  std::string digits;
  long point_shift = 0;  // the value is digits * 10^(exp - point_shift)
  size_t i = 0;
  bool after_point = false;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      after_point = true;
      continue;
    }
    if (digits.empty() && literal[i] == '0') {
      if (after_point) ++point_shift;
      continue;
    }
    digits.push_back(literal[i]);
    if (after_point) ++point_shift;
  }
  if (digits.empty()) return mpq_class(0);
  // Digits past what is kept exact: such a text is refused, never computed
  // with as its double.
  if (digits.size() > kExactDigitLimit) return std::nullopt;
  long exp = 0;
  if (i < literal.size()) {
    ++i;
    bool eneg = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) eneg = literal[i++] == '-';
    for (; i < literal.size(); ++i)
      if (exp < 100000000) exp = exp * 10 + (literal[i] - '0');
    if (eneg) exp = -exp;
  }
  const long scale = exp - point_shift;  // value = digits * 10^scale
  const long lead = scale + static_cast<long>(digits.size()) - 1;  // decimal exponent of the first digit
  if (lead > kExactExponentLimit || lead < -kExactExponentLimit) return std::nullopt;
  mpz_class n(digits, 10);
  mpz_class ten_power;
  mpz_ui_pow_ui(ten_power.get_mpz_t(), 10, static_cast<unsigned long>(scale < 0 ? -scale : scale));
  mpq_class q = scale < 0 ? mpq_class(n, ten_power) : mpq_class(n * ten_power);
  q.canonicalize();
  return neg ? mpq_class(-q) : q;
}

std::optional<mpq_class> parse_float_text_exact(std::string_view text, bool underscores) {
  std::string scratch;
  std::optional<FloatTextParts> parts = float_text_parts(text, underscores, scratch);
  if (!parts || parts->word != FloatTextParts::Word::None) return std::nullopt;
  std::optional<mpq_class> q = decimal_literal_exact(parts->literal);
  if (q && parts->neg) *q = -*q;
  return q;
}

size_t decimal_literal_digits(std::string_view literal) {
  size_t count = 0;
  bool leading = true;
  for (char c : literal) {
    if (c == 'e' || c == 'E') break;
    if (!is_digit(c)) continue;
    if (leading && c == '0') continue;
    leading = false;
    ++count;
  }
  return count;
}

std::optional<std::string> decimal_literal_past_exact(std::string_view literal) {
  const size_t digits = decimal_literal_digits(literal);
  if (digits > kExactDigitLimit)
    return "has " + std::to_string(digits) + " significant digits; numbers are computed with at most " +
           std::to_string(kExactDigitLimit);
  const std::optional<long> exponent = decimal_literal_exponent(literal);
  if (exponent && (*exponent > kExactExponentLimit || *exponent < -kExactExponentLimit))
    return "has the decimal exponent " + std::to_string(*exponent) + "; numbers are computed with exponents from " +
           std::to_string(-kExactExponentLimit) + " to " + std::to_string(kExactExponentLimit);
  return std::nullopt;
}

std::optional<std::string> float_text_past_exact(std::string_view text, bool underscores) {
  std::string scratch;
  std::optional<FloatTextParts> parts = float_text_parts(text, underscores, scratch);
  if (!parts || parts->word != FloatTextParts::Word::None) return std::nullopt;
  return decimal_literal_past_exact(parts->literal);
}

}  // namespace ko
