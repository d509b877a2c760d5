#include "engine/units.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/text.h"
#include "py/float_text.h"

namespace ko {

// ---- Exact exponents ----------------------------------------------------------

namespace {

uint64_t magnitude(int64_t x) { return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x); }

uint64_t gcd_u64(uint64_t a, uint64_t b) {
  while (b) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

std::optional<Ratio> ratio_make(int64_t num, int64_t den) {
  if (den == 0) return std::nullopt;
  uint64_t g = gcd_u64(magnitude(num), magnitude(den));
  if (g > 1) {
    // Dividing by the common factor cannot overflow except for -2^63 / 1,
    // which g > 1 rules out.
    num /= static_cast<int64_t>(g);
    den /= static_cast<int64_t>(g);
  }
  if (den < 0) {
    if (num == INT64_MIN || den == INT64_MIN) return std::nullopt;
    num = -num;
    den = -den;
  }
  return Ratio{num, den};
}

std::optional<Ratio> ratio_add(Ratio a, Ratio b) {
  int64_t x, y, d;
  if (__builtin_mul_overflow(a.num, b.den, &x) || __builtin_mul_overflow(b.num, a.den, &y) ||
      __builtin_mul_overflow(a.den, b.den, &d))
    return std::nullopt;
  int64_t n;
  if (__builtin_add_overflow(x, y, &n)) return std::nullopt;
  return ratio_make(n, d);
}

std::optional<Ratio> ratio_sub(Ratio a, Ratio b) {
  int64_t x, y, d;
  if (__builtin_mul_overflow(a.num, b.den, &x) || __builtin_mul_overflow(b.num, a.den, &y) ||
      __builtin_mul_overflow(a.den, b.den, &d))
    return std::nullopt;
  int64_t n;
  if (__builtin_sub_overflow(x, y, &n)) return std::nullopt;
  return ratio_make(n, d);
}

std::optional<Ratio> ratio_mul(Ratio a, Ratio b) {
  int64_t n, d;
  if (__builtin_mul_overflow(a.num, b.num, &n) || __builtin_mul_overflow(a.den, b.den, &d)) return std::nullopt;
  return ratio_make(n, d);
}

// ---- Rational texts -----------------------------------------------------------

std::optional<Ratio> parse_ratio(std::string_view text) {
  std::string_view t = trim_white_space(text);
  size_t slash = t.find('/');
  if (slash != std::string_view::npos) {
    auto num = parse_i64(trim_white_space(t.substr(0, slash)));
    auto den = parse_i64(trim_white_space(t.substr(slash + 1)));
    if (!num || !den) return std::nullopt;
    return ratio_make(*num, *den);
  }
  size_t point = t.find('.');
  if (point != std::string_view::npos) {
    bool neg = false;
    std::string_view whole = t.substr(0, point);
    if (!whole.empty() && (whole[0] == '+' || whole[0] == '-')) {
      neg = whole[0] == '-';
      whole.remove_prefix(1);
    }
    std::string_view frac = t.substr(point + 1);
    std::string digits;
    digits.append(whole).append(frac);
    if (digits.empty() || frac.size() > 18) return std::nullopt;
    for (char c : digits)
      if (c < '0' || c > '9') return std::nullopt;
    auto n = parse_i64(digits);
    if (!n) return std::nullopt;
    int64_t den = 1;
    for (size_t i = 0; i < frac.size(); ++i) den *= 10;
    return ratio_make(neg ? -*n : *n, den);
  }
  auto n = parse_i64(t);
  if (!n) return std::nullopt;
  return Ratio{*n, 1};
}

// ---- The symbol table ---------------------------------------------------------

namespace {

struct SymbolEntry {
  std::string_view symbol;
  UnitDef def;
};

// Dimension order: mass, length, time, current, temperature, amount, luminous, angle.
const SymbolEntry kSymbols[] = {
    {"%", {{0, 0, 0, 0, 0, 0, 0, 0}, 0.01, false}},
    {"A", {{0, 0, 0, 1, 0, 0, 0, 0}, 1, true}},
    {"C", {{0, 0, 1, 1, 0, 0, 0, 0}, 1, true}},
    {"F", {{-1, -2, 4, 2, 0, 0, 0, 0}, 1, true}},
    {"H", {{1, 2, -2, -2, 0, 0, 0, 0}, 1, true}},
    {"J", {{1, 2, -2, 0, 0, 0, 0, 0}, 1, true}},
    {"K", {{0, 0, 0, 0, 1, 0, 0, 0}, 1, true}},
    {"L", {{0, 3, 0, 0, 0, 0, 0, 0}, 0.001, true}},
    {"N", {{1, 1, -2, 0, 0, 0, 0, 0}, 1, true}},
    {"S", {{-1, -2, 3, 2, 0, 0, 0, 0}, 1, true}},
    {"T", {{1, 0, -2, -1, 0, 0, 0, 0}, 1, true}},
    {"V", {{1, 2, -3, -1, 0, 0, 0, 0}, 1, true}},
    {"W", {{1, 2, -3, 0, 0, 0, 0, 0}, 1, true}},
    {"g", {{1, 0, 0, 0, 0, 0, 0, 0}, 0.001, true}},
    {"h", {{0, 0, 1, 0, 0, 0, 0, 0}, 3600, false}},
    {"m", {{0, 1, 0, 0, 0, 0, 0, 0}, 1, true}},
    {"s", {{0, 0, 1, 0, 0, 0, 0, 0}, 1, true}},
    {"t", {{1, 0, 0, 0, 0, 0, 0, 0}, 1000, false}},
    {"kg", {{1, 0, 0, 0, 0, 0, 0, 0}, 1, false}},
    {"cd", {{0, 0, 0, 0, 0, 0, 1, 0}, 1, false}},
    {"hr", {{0, 0, 1, 0, 0, 0, 0, 0}, 3600, false}},
    {"Pa", {{1, -1, -2, 0, 0, 0, 0, 0}, 1, true}},
    {"Hz", {{0, 0, -1, 0, 0, 0, 0, 0}, 1, true}},
    {"\u03A9", {{1, 2, -3, -2, 0, 0, 0, 0}, 1, true}},
    {"Wb", {{1, 2, -2, -1, 0, 0, 0, 0}, 1, true}},
    {"eV", {{1, 2, -2, 0, 0, 0, 0, 0}, 1.602176634e-19, true}},
    {"Wh", {{1, 2, -2, 0, 0, 0, 0, 0}, 3600, true}},
    {"Nm", {{1, 2, -2, 0, 0, 0, 0, 0}, 1, false}},
    {"ft", {{0, 1, 0, 0, 0, 0, 0, 0}, 0.3048, false}},
    {"mi", {{0, 1, 0, 0, 0, 0, 0, 0}, 1609.344, false}},
    {"yd", {{0, 1, 0, 0, 0, 0, 0, 0}, 0.9144, false}},
    {"hp", {{1, 2, -3, 0, 0, 0, 0, 0}, 745.6998715822702, false}},
    {"yr", {{0, 0, 1, 0, 0, 0, 0, 0}, 31557600, false}},
    {"VA", {{1, 2, -3, 0, 0, 0, 0, 0}, 1, true}},
    {"mol", {{0, 0, 0, 0, 0, 1, 0, 0}, 1, true}},
    {"rad", {{0, 0, 0, 0, 0, 0, 0, 1}, 1, true}},
    {"min", {{0, 0, 1, 0, 0, 0, 0, 0}, 60, false}},
    {"day", {{0, 0, 1, 0, 0, 0, 0, 0}, 86400, false}},
    {"atm", {{1, -1, -2, 0, 0, 0, 0, 0}, 101325, false}},
    {"bar", {{1, -1, -2, 0, 0, 0, 0, 0}, 100000, true}},
    {"ohm", {{1, 2, -3, -2, 0, 0, 0, 0}, 1, true}},
    {"mph", {{0, 1, -1, 0, 0, 0, 0, 0}, 0.44704, false}},
    {"cal", {{1, 2, -2, 0, 0, 0, 0, 0}, 4.184, true}},
    {"Cal", {{1, 2, -2, 0, 0, 0, 0, 0}, 4184, false}},
    {"rpm", {{0, 0, -1, 0, 0, 0, 0, 1}, 0.10471975511965977, false}},
    {"var", {{1, 2, -3, 0, 0, 0, 0, 0}, 1, true}},
    {"VAr", {{1, 2, -3, 0, 0, 0, 0, 0}, 1, true}},
    {"mho", {{-1, -2, 3, 2, 0, 0, 0, 0}, 1, false}},
    {"mmHg", {{1, -1, -2, 0, 0, 0, 0, 0}, 133.322387415, false}},
};
static_assert(sizeof kSymbols / sizeof kSymbols[0] == 49);

struct SpecialEntry {
  std::string_view symbol;
  int angle;        // exponent of angle (else temperature)
  double scale;
  double offset;
};

const SpecialEntry kSpecials[] = {
    {"\u00B0", 1, 0.017453292519943295, 0},
    {"deg", 1, 0.017453292519943295, 0},
    {"rev", 1, 6.283185307179586, 0},
    {"\u00B0C", 0, 1, 273.15},
    {"degC", 0, 1, 273.15},
};

struct Prefix {
  std::string_view text;
  double factor;
};

const Prefix kPrefixes[] = {
    {"G", 1e9}, {"M", 1e6}, {"k", 1e3}, {"c", 1e-2}, {"m", 1e-3}, {"u", 1e-6},
    {"\u00B5", 1e-6}, {"\u03BC", 1e-6}, {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15},
};

Unit unit_from_def(const UnitDef& d, double scale) {
  Unit u;
  for (int i = 0; i < kDimCount; ++i) u.dims[i] = Ratio{d.dims[i], 1};
  u.scale = scale;
  return u;
}

}  // namespace

std::optional<UnitDef> unit_symbol(std::string_view symbol) {
  for (const auto& e : kSymbols)
    if (e.symbol == symbol) return e.def;
  return std::nullopt;
}

std::string normalize_unit_char(char32_t c) {
  switch (c) {
    case 0x00B2: return "^2";
    case 0x00B3: return "^3";
    case 0x00B7:
    case 0x22C5: return "*";
    case 0x2212: return "-";
    default: {
      std::string s;
      unicode::append_utf8(s, c);
      return s;
    }
  }
}

// ---- Unit texts ---------------------------------------------------------------

namespace {

enum class Tok { Open, Close, Star, Slash, One, Power, Symbol };

struct Token {
  Tok kind;
  std::string text;  // the power token or the symbol (Percent reads as the symbol "%")
};

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_symbol_char(char32_t c) {
  return is_ascii_letter(c) || c == 0x00B0 || c == 0x00B5 || c == 0x03BC || c == 0x03A9;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class UnitParser {
 public:
  UnitParser(std::string_view caller_text) : caller_(caller_text) {}

  Result<Unit> run(std::string_view norm) {
    if (!tokenize(norm)) return not_a_unit();
    KO_TRY(Unit u, product());
    if (pos_ != toks_.size()) return not_a_unit();
    return u;
  }

 private:
  PyErr not_a_unit() const { return PyErr::value("not a unit: " + std::string(caller_)); }

  // Reads white space at s[i..]; returns the index after it.
  static size_t skip_space(std::string_view s, size_t i) {
    while (i < s.size()) {
      size_t j = i;
      if (!unicode::is_white_space(unicode::decode_at(s, j))) break;
      i = j;
    }
    return i;
  }

  // The length of a power token starting at s[i] == '^', or 0.
  static size_t power_token_length(std::string_view s, size_t i) {
    size_t j = i + 1;
    if (j < s.size() && s[j] == '(') {
      j = skip_space(s, j + 1);
      if (j < s.size() && s[j] == '-') ++j;
      size_t d = j;
      while (j < s.size() && is_digit(s[j])) ++j;
      if (j == d) return 0;
      size_t k = skip_space(s, j);
      if (k < s.size() && s[k] == '/') {
        k = skip_space(s, k + 1);
        size_t d2 = k;
        while (k < s.size() && is_digit(s[k])) ++k;
        if (k == d2) return 0;
        j = k;
      }
      j = skip_space(s, j);
      if (j < s.size() && s[j] == ')') return j + 1 - i;
      return 0;
    }
    if (j < s.size() && s[j] == '-') ++j;
    size_t d = j;
    while (j < s.size() && is_digit(s[j])) ++j;
    if (j == d) return 0;
    if (j + 1 < s.size() && s[j] == '.' && is_digit(s[j + 1])) {
      j += 1;
      while (j < s.size() && is_digit(s[j])) ++j;
    }
    return j - i;
  }

  bool tokenize(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      size_t j = i;
      char32_t c = unicode::decode_at(s, j);
      if (unicode::is_white_space(c)) {
        i = j;
        continue;
      }
      switch (c) {
        case '(': toks_.push_back({Tok::Open, {}}); i = j; continue;
        case ')': toks_.push_back({Tok::Close, {}}); i = j; continue;
        case '*': toks_.push_back({Tok::Star, {}}); i = j; continue;
        case '/': toks_.push_back({Tok::Slash, {}}); i = j; continue;
        case '%': toks_.push_back({Tok::Symbol, "%"}); i = j; continue;
        default: break;
      }
      if (c == '1') {
        if (j < s.size()) {
          size_t k = j;
          char32_t next = unicode::decode_at(s, k);
          const bool word_char = unicode::is_alphabetic(next) || unicode::is_numeric(next);
          if (word_char || next == '.' || next == '_') return false;
        }
        toks_.push_back({Tok::One, {}});
        i = j;
        continue;
      }
      if (c == '^') {
        size_t n = power_token_length(s, i);
        if (n == 0) return false;
        toks_.push_back({Tok::Power, std::string(s.substr(i, n))});
        i += n;
        continue;
      }
      if (is_symbol_char(c)) {
        size_t end = j;
        while (end < s.size()) {
          size_t k = end;
          if (!is_symbol_char(unicode::decode_at(s, k))) break;
          end = k;
        }
        toks_.push_back({Tok::Symbol, std::string(s.substr(i, end - i))});
        i = end;
        continue;
      }
      return false;
    }
    return true;
  }

  Result<Unit> product() {
    KO_TRY(Unit acc, factor());
    while (pos_ < toks_.size() && (toks_[pos_].kind == Tok::Star || toks_[pos_].kind == Tok::Slash)) {
      bool divide = toks_[pos_].kind == Tok::Slash;
      ++pos_;
      KO_TRY(Unit f, factor());
      if (acc.offset != 0 || f.offset != 0)
        return PyErr::value("an offset unit cannot be combined with another unit");
      for (int d = 0; d < kDimCount; ++d) {
        auto r = divide ? ratio_sub(acc.dims[d], f.dims[d]) : ratio_add(acc.dims[d], f.dims[d]);
        if (!r) return not_a_unit();
        acc.dims[d] = *r;
      }
      acc.scale = divide ? acc.scale / f.scale : acc.scale * f.scale;
    }
    return acc;
  }

  Result<Unit> symbol(const std::string& sym) {
    if (auto def = unit_symbol(sym)) return unit_from_def(*def, def->scale);
    for (const auto& sp : kSpecials) {
      if (sp.symbol != sym) continue;
      Unit u;
      u.dims[sp.angle ? 7 : 4] = Ratio{1, 1};
      u.scale = sp.scale;
      u.offset = sp.offset;
      return u;
    }
    size_t first_len = 0;
    unicode::decode_at(sym, first_len);
    if (first_len < sym.size()) {
      std::string_view first = std::string_view(sym).substr(0, first_len);
      for (const auto& p : kPrefixes) {
        if (p.text != first) continue;
        auto def = unit_symbol(std::string_view(sym).substr(first_len));
        if (def && def->prefixable) return unit_from_def(*def, p.factor * def->scale);
        break;
      }
    }
    return PyErr::value("unknown unit: " + sym);
  }

  Result<Unit> factor() {
    if (pos_ == toks_.size()) return not_a_unit();
    const Token& t = toks_[pos_++];
    Unit u;
    switch (t.kind) {
      case Tok::One: break;
      case Tok::Open: {
        KO_TRY(Unit inner, product());
        if (pos_ == toks_.size() || toks_[pos_].kind != Tok::Close) return PyErr::value("unbalanced parenthesis");
        ++pos_;
        u = inner;
        break;
      }
      case Tok::Close:
      case Tok::Star:
      case Tok::Slash:
      case Tok::Power: return not_a_unit();
      case Tok::Symbol: {
        KO_TRY(Unit s, symbol(t.text));
        u = s;
        break;
      }
    }
    if (pos_ < toks_.size() && toks_[pos_].kind == Tok::Power) {
      // The token grammar puts parentheses only at its ends, so dropping every
      // parenthesis and blank leaves the bare ratio text.
      std::string body;
      std::string_view tok = std::string_view(toks_[pos_].text).substr(1);
      for (size_t i = 0; i < tok.size();) {
        char32_t c = unicode::decode_at(tok, i);
        if (c != '(' && c != ')' && !unicode::is_white_space(c)) unicode::append_utf8(body, c);
      }
      ++pos_;
      auto p = parse_ratio(body);
      if (!p) return not_a_unit();
      if (u.offset != 0) return PyErr::value("an offset unit cannot be raised to a power");
      for (int d = 0; d < kDimCount; ++d) {
        auto r = ratio_mul(u.dims[d], *p);
        if (!r) return not_a_unit();
        u.dims[d] = *r;
      }
      u.scale = std::pow(u.scale, static_cast<double>(p->num) / static_cast<double>(p->den));
    }
    return u;
  }

  std::string_view caller_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
};

}  // namespace

Result<Unit> parse_unit(std::string_view text) {
  std::string norm;
  norm.reserve(text.size());
  for (size_t i = 0; i < text.size();) norm += normalize_unit_char(unicode::decode_at(text, i));
  norm = replace_all(norm, "**", "^");
  std::string_view trimmed = trim_white_space(norm);
  if (trimmed.empty() || unicode::char_count(trimmed) > 60) return PyErr::value("empty or oversized unit");
  return UnitParser(text).run(trimmed);
}

// ---- Quantities ---------------------------------------------------------------

std::optional<std::pair<double, std::string>> read_quantity(const InputValue& value, std::string_view default_unit) {
  if (value.is_int()) return std::make_pair(static_cast<double>(value.as_int()), std::string(default_unit));
  if (value.is_float()) return std::make_pair(value.as_float(), std::string(default_unit));
  if (!value.is_text()) return std::nullopt;
  const std::string& s = value.as_text();
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    if (!unicode::is_white_space(unicode::decode_at(s, j))) break;
    i = j;
  }
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    size_t k = i + 1;
    while (k < s.size() && is_digit(s[k])) ++k, ++frac_digits;
    if (int_digits > 0 || frac_digits > 0) i = k;
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    size_t d = k;
    while (k < s.size() && is_digit(s[k])) ++k;
    if (k > d) i = k;
  }
  auto x = parse_decimal_literal(std::string_view(s).substr(start, i - start));
  if (!x) return std::nullopt;
  std::string_view rest = trim_white_space(std::string_view(s).substr(i));
  return std::make_pair(*x, rest.empty() ? std::string(default_unit) : std::string(rest));
}

}  // namespace ko
