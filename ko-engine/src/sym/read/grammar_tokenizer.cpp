// Tokenizer of the expression language.
#include <unicode/uchar.h>

#include <string>

#include "py/unicode.h"
#include "sym/read/grammar.h"

namespace ko::sym {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
// General category N (Nd, Nl, No): the digits and numerals an identifier may
// continue with.
bool is_number_category(char32_t c) {
  int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool is_ident_start(char32_t c) { return is_ascii_letter(c) || c == '_' || (c >= 0xAA && unicode::is_alphabetic(c)); }
bool is_ident_char(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || (c >= 0xAA && unicode::is_alphabetic(c)) ||
         (c >= 0xB2 && is_number_category(c));
}

bool is_string_prefix(const std::u32string& t, size_t from, size_t to) {
  size_t n = to - from;
  if (n < 1 || n > 2) return false;
  for (size_t i = from; i < to; ++i) {
    switch (t[i]) {
      case 'r': case 'R': case 'b': case 'B': case 'u': case 'U': case 'f': case 'F':
        break;
      default:
        return false;
    }
  }
  return true;
}

// After a line break at bracket depth 0 the expression has ended: every
// following line must be blank or a comment.
bool only_blank_or_comment_lines(const std::u32string& t, size_t from) {
  size_t i = from;
  while (i <= t.size()) {
    size_t end = t.find(U'\n', i);
    if (end == std::u32string::npos) end = t.size();
    size_t a = i, b = end;
    if (b > a && t[b - 1] == U'\r' && end < t.size()) --b;  // CR LF is one line break
    while (a < b && unicode::is_white_space(t[a])) ++a;
    while (b > a && unicode::is_white_space(t[b - 1])) --b;
    if (a < b && t[a] != U'#') return false;
    if (end == t.size()) break;
    i = end + 1;
  }
  return true;
}

// Scans a string literal starting at its quote; returns the position after
// it, or npos when it is not terminated.
size_t scan_string(const std::u32string& t, size_t i) {
  char32_t q = t[i];
  if (i + 2 < t.size() && t[i + 1] == q && t[i + 2] == q) {
    if (t.size() - i < 6) return std::u32string::npos;
    size_t j = i + 3;
    for (;;) {
      if (t.size() - j < 3) return std::u32string::npos;
      if (t[j] == q && t[j + 1] == q && t[j + 2] == q) return j + 3;
      j += t[j] == U'\\' ? 2 : 1;
    }
  }
  size_t j = i + 1;
  for (;;) {
    if (j >= t.size() || t[j] == U'\n') return std::u32string::npos;
    if (t[j] == q) return j + 1;
    j += t[j] == U'\\' ? 2 : 1;
  }
}

constexpr const char* kOps3[] = {"**=", "//=", ">>=", "<<=", "..."};
constexpr const char* kOps2[] = {"**", "//", "<<", ">>", "<=", ">=", "==", "!=", "->", ":=",
                                 "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "@="};
constexpr std::string_view kOps1 = "+-*/%@&|^~<>()[]{},:.;=";

bool matches_at(const std::u32string& t, size_t i, const char* op) {
  for (size_t k = 0; op[k]; ++k)
    if (i + k >= t.size() || t[i + k] != static_cast<char32_t>(static_cast<unsigned char>(op[k]))) return false;
  return true;
}

}  // namespace

std::optional<std::vector<Token>> tokenize(std::string_view text) {
  auto decoded = unicode::decode_strict(text);
  if (!decoded) return std::nullopt;
  const std::u32string& t = *decoded;
  std::vector<Token> out;
  long depth = 0;
  size_t i = 0;
  while (i < t.size()) {
    char32_t c = t[i];
    if (c == U' ' || c == U'\t' || c == U'\f') {
      ++i;
    } else if (c == U'\n' || c == U'\r') {
      if (depth > 0) {
        ++i;
        continue;
      }
      if (!only_blank_or_comment_lines(t, i)) return std::nullopt;
      break;
    } else if (c == U'#') {
      while (i < t.size() && t[i] != U'\n') ++i;
    } else if (c == U'\\') {
      if (i + 1 >= t.size() || (t[i + 1] != U'\n' && t[i + 1] != U'\r')) return std::nullopt;
      i += 2;
    } else if (is_ascii_digit(c) || (c == U'.' && i + 1 < t.size() && is_ascii_digit(t[i + 1]))) {
      std::string num;
      size_t j = i;
      for (; j < t.size(); ++j) {
        char32_t d = t[j];
        if (is_ascii_letter(d) || is_ascii_digit(d) || d == U'.' || d == U'_') {
          num += static_cast<char>(d);
        } else if ((d == U'+' || d == U'-') && (num.back() == 'e' || num.back() == 'E') &&
                   !(num.size() >= 2 && num[0] == '0' && (num[1] == 'x' || num[1] == 'X'))) {
          num += static_cast<char>(d);
        } else {
          break;
        }
      }
      out.push_back({TokenKind::Number, std::move(num)});
      i = j;
    } else if (is_ident_start(c)) {
      size_t j = i + 1;
      while (j < t.size() && is_ident_char(t[j])) ++j;
      if (j < t.size() && (t[j] == U'\'' || t[j] == U'"') && is_string_prefix(t, i, j)) {
        i = j;  // the string literal starts at the quote
        continue;
      }
      std::string name;
      for (size_t k = i; k < j; ++k) unicode::append_utf8(name, t[k]);
      out.push_back({TokenKind::Name, std::move(name)});
      i = j;
    } else if (c == U'\'' || c == U'"') {
      size_t j = scan_string(t, i);
      if (j == std::u32string::npos) return std::nullopt;
      out.push_back({TokenKind::String, {}});
      i = j;
    } else {
      const char* op = nullptr;
      for (const char* o : kOps3)
        if (!op && matches_at(t, i, o)) op = o;
      for (const char* o : kOps2)
        if (!op && matches_at(t, i, o)) op = o;
      std::string text;
      if (op) {
        text = op;
      } else if (c < 0x80 && kOps1.find(static_cast<char>(c)) != std::string_view::npos) {
        text = std::string(1, static_cast<char>(c));
      } else {
        return std::nullopt;
      }
      if (text == "(" || text == "[" || text == "{") ++depth;
      if (text == ")" || text == "]" || text == "}") {
        if (--depth < 0) return std::nullopt;
      }
      i += text.size();
      out.push_back({TokenKind::Operator, std::move(text)});
    }
  }
  if (depth != 0) return std::nullopt;
  out.push_back({TokenKind::End, {}});
  return out;
}

}  // namespace ko::sym
