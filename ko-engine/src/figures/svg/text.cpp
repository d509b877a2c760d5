// Figure texts: escaping, cutting and case changes (see text.h).
#include "figures/svg/text.h"

#include <cmath>

#include "engine/text.h"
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

}  // namespace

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

std::string capitalize_first(std::string_view text) {
  size_t len = first_char_bytes(text);
  return unicode::to_upper(text.substr(0, len)) + std::string(text.substr(len));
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
  bool the = t.size() >= 4 && unicode::to_lower(std::string_view(t).substr(0, 4)) == "the ";
  if (the) return capitalize_first(t) + ", as computed";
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
