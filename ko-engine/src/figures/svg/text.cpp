// Figure texts: numbers, escaping, cutting and case changes (see text.h).
#include "figures/svg/text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/text.h"
#include "py/num.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

// Characters an XML 1.0 document may not hold, even as references.
bool xml_forbidden(char32_t c) {
  if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0D;
  return c == 0xFFFE || c == 0xFFFF;
}

// Byte length of the first character of `text` (0 for the empty text).
size_t first_char_bytes(std::string_view text) { return text.empty() ? 0 : unicode::next_char(text, 0); }

// Words that name a symbol rather than say something: Greek letters written
// out, and the functions and operators of calculus.
constexpr std::string_view kSymbolWords[] = {
    "alpha", "beta",  "gamma", "delta", "epsilon", "zeta", "eta",  "theta", "iota", "kappa", "lambda", "mu",
    "nu",    "xi",    "omicron", "pi",  "rho",     "sigma", "tau", "upsilon", "phi", "chi",  "psi",    "omega",
    "sin",   "cos",   "tan",   "sec",   "csc",     "cot",  "asin", "acos",  "atan", "sinh", "cosh",   "tanh",
    "exp",   "log",   "ln",    "sqrt",  "abs",     "erf",  "erfc", "div",   "curl", "grad", "det",    "lim",
};

// First words after which a noun phrase needs no article.
constexpr std::string_view kDeterminers[] = {
    "the", "a",    "an",   "this", "that",   "these", "those", "each", "every", "all",  "any",
    "some", "its", "their", "our", "your",   "his",   "her",   "my",   "no",    "both", "either",
};

bool is_lower_letter(char32_t c) { return unicode::is_alphabetic(c) && unicode::is_lowercase(c); }

// The text's first word: up to the first white space.
std::string_view first_word(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    if (unicode::is_white_space(unicode::decode_at(text, pos))) return text.substr(0, start);
  }
  return text;
}

template <size_t N>
bool listed(const std::string_view (&words)[N], std::string_view w) {
  for (std::string_view x : words)
    if (x == w) return true;
  return false;
}

// "x from" -> "lower limit of x", "y to" -> "upper limit of y".
std::optional<std::string> bound_label(std::string_view label) {
  std::string_view word = first_word(label);
  if (word.empty() || word.size() == label.size()) return std::nullopt;
  std::string_view rest = label.substr(word.size());
  if (rest == " from") return "lower limit of " + std::string(word);
  if (rest == " to") return "upper limit of " + std::string(word);
  return std::nullopt;
}

}  // namespace

uint32_t figure_digits(double x, uint32_t digits) {
  if (std::isfinite(x) && x != 0 && std::fabs(x) < DBL_MIN)
    digits = std::min(digits, std::max<uint32_t>(num_digits(x, DigitMode::Shortest).len, 1));
  return digits;
}

std::string figure_number(double x, uint32_t digits) { return num_format_sig(x, figure_digits(x, digits)); }

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = unicode::decode_at(text, pos);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (xml_forbidden(c) || (c == 0xFFFD && pos - start != 3))
          unicode::append_utf8(out, 0xFFFD);
        else
          out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string truncate_chars(std::string_view text, size_t n) {
  if (unicode::char_count(text) <= n) return std::string(text);
  size_t keep = n >= 3 ? n - 3 : 0;
  std::string_view head = text.substr(0, unicode::byte_offset_of(text, keep));
  size_t end = head.size();
  while (end > 0) {
    size_t start = unicode::prev_char(head, end);
    size_t p = start;
    if (!unicode::is_white_space(unicode::decode_at(head, p))) break;
    end = start;
  }
  std::string out(head.substr(0, end));
  out += "...";
  return out;
}

std::string figures_tail_text(std::string_view text, size_t n) {
  size_t count = unicode::char_count(text);
  if (count <= n) return std::string(text);
  size_t keep = n >= 2 ? n - 2 : 0;
  std::string out = "..";
  out += text.substr(unicode::byte_offset_of(text, count - keep));
  return out;
}

bool leads_with_ordinary_word(std::string_view text) {
  size_t pos = 0, letters = 0, end = 0;
  while (pos < text.size()) {
    size_t start = pos;
    if (!is_lower_letter(unicode::decode_at(text, pos))) {
      pos = start;
      break;
    }
    ++letters;
    end = pos;
  }
  if (letters < 2 || listed(kSymbolWords, text.substr(0, end))) return false;
  if (end == text.size()) return true;
  char32_t next = unicode::decode_at(text, pos);
  if (unicode::is_white_space(next) || std::u32string_view(U",;:.!?").find(next) != std::u32string_view::npos)
    return true;
  return next == U'-' && pos < text.size() && is_lower_letter(unicode::decode_at(text, pos));
}

std::string capitalize_first(std::string_view text) {
  if (!leads_with_ordinary_word(text)) return std::string(text);
  size_t len = first_char_bytes(text);
  return unicode::to_upper(text.substr(0, len)) + std::string(text.substr(len));
}

std::string label_in_sentence(std::string_view label) {
  if (std::optional<std::string> bound = bound_label(label)) return "the " + *bound;
  std::string s = lower_first_word(label);
  if (!leads_with_ordinary_word(s) || listed(kDeterminers, first_word(s))) return s;
  return "the " + s;
}

std::string label_as_title(std::string_view label) {
  std::optional<std::string> bound = bound_label(label);
  return capitalize_first(bound ? *bound : label);
}

std::string close_apposition(std::string_view phrase) {
  std::string out(phrase);
  int depth = 0;
  bool apposition = false;
  for (size_t i = 0; i < out.size(); ++i) {
    char ch = out[i];
    if (ch == '(' || ch == '[' || ch == '{') ++depth;
    if ((ch == ')' || ch == ']' || ch == '}') && depth > 0) --depth;
    if (ch == ',' && depth == 0 && i + 1 < out.size() && out[i + 1] == ' ') apposition = true;
  }
  if (apposition && !out.ends_with(",")) out += ",";
  return out;
}

std::string figures_lowercase_first(std::string_view text) {
  size_t len = first_char_bytes(text);
  return unicode::to_lower(text.substr(0, len)) + std::string(text.substr(len));
}

std::string lower_first_word(std::string_view text) {
  size_t pos = 0;
  size_t word = text.size();
  while (pos < text.size()) {
    size_t start = pos;
    if (!unicode::is_white_space(unicode::decode_at(text, pos))) {
      word = start;
      break;
    }
  }
  if (word == text.size()) return std::string(text);
  pos = word;
  char32_t first = unicode::decode_at(text, pos);
  size_t first_end = pos;
  size_t chars = 1;
  bool rest_lower = true;
  while (pos < text.size()) {
    char32_t c = unicode::decode_at(text, pos);
    if (unicode::is_white_space(c)) break;
    ++chars;
    if (!unicode::is_lowercase(c)) rest_lower = false;
  }
  if (chars < 2 || !unicode::is_uppercase(first) || !rest_lower) return std::string(text);
  std::string out(text.substr(0, word));
  out += unicode::to_lower(text.substr(word, first_end - word));
  out += text.substr(first_end);
  return out;
}

std::string strip_unit_suffix(std::string_view text) {
  if (text.empty() || text.back() != ')') return std::string(text);
  size_t open = text.rfind(" (");
  if (open == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, open));
}

std::string figures_computed_title(std::string_view label) {
  std::string t = truncate_chars(label, 70);
  std::string lead = unicode::to_lower(first_word(t));
  if (lead.size() < t.size() && listed(kDeterminers, lead)) return unicode::to_upper(t.substr(0, 1)) + t.substr(1) + ", as computed";
  return "The computed " + lower_first_word(t);
}

std::optional<std::pair<double, std::string>> split_number_unit(std::string_view text) {
  std::string s = replace_all(trim_white_space(text), "\u2212", "-");
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t run = i;
  bool digit = false;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) digit |= s[i++] != '.';
  if (i == run || !digit) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t digits = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j > digits) i = j;
  }
  std::optional<double> x = parse_decimal_literal(std::string_view(s).substr(0, i));
  if (!x || !std::isfinite(*x)) return std::nullopt;
  std::string unit(trim_white_space(std::string_view(s).substr(i)));
  if (!unit.empty() && std::string_view("(*+-/^").find(unit[0]) != std::string_view::npos) return std::nullopt;
  return std::make_pair(*x, std::move(unit));
}

}  // namespace ko::figures
