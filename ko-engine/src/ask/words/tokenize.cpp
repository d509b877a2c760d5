// The tokenizer: words, numbers with the sign where a sign can stand,
// bracketed groups and parenthesised number lists, and single symbols.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "ask/words/token.h"
#include "engine/text.h"
#include "py/unicode.h"

namespace ko {

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_letter(char32_t c) { return unicode::is_alphabetic(c); }
// Letters and the numeric categories (Nd, Nl, No) continue a word.
bool continues_word(char32_t c) { return c == '_' || unicode::is_alphabetic(c) || unicode::is_numeric(c); }

std::string utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) unicode::append_utf8(out, c);
  return out;
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && unicode::is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && unicode::is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

void substitute(std::u32string& out, char32_t c) {
  switch (c) {
    case 0x00A0: out += U' '; break;
    case 0x00B7:
    case 0x00D7:
    case 0x22C5: out += U'*'; break;
    case 0x2212:
    case 0x2013:
    case 0x2014: out += U'-'; break;
    case 0x2264: out += U"<="; break;
    case 0x2265: out += U">="; break;
    case 0x2018:
    case 0x2019: out += U'\''; break;
    case 0x201C:
    case 0x201D: out += U'"'; break;
    default: out += c;
  }
}

// One piece of a parenthesised list: digits, signs, point and exponent
// letters only, with a digit, and a decimal literal as a whole.
bool is_list_number(std::u32string_view piece) {
  bool digit = false;
  for (char32_t c : piece) {
    if (is_digit(c)) {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
      return false;
    }
  }
  return digit && parse_decimal_literal(utf8(piece)).has_value();
}

class Tokenizer {
 public:
  explicit Tokenizer(std::u32string w) : w_(std::move(w)) {}

  std::vector<AskToken> run() {
    out_.reserve(std::min(kAskMaxTokens, w_.size() / 2 + 1));
    while (pos_ < w_.size() && out_.size() < kAskMaxTokens) {
      if (unicode::is_white_space(w_[pos_])) {
        ++pos_;
        continue;
      }
      space_ = pos_ == 0 || unicode::is_white_space(w_[pos_ - 1]);
      if (!number_list() && !bracket_group() && !number() && !word()) symbol();
    }
    return std::move(out_);
  }

 private:
  char32_t at(size_t i) const { return i < w_.size() ? w_[i] : 0; }

  void emit(AskTokenKind kind, std::string text, std::string lower, size_t end, double number) {
    out_.push_back(AskToken{std::move(lower), std::move(text), number, space_, kind});
    pos_ = end;
  }
  void emit(AskTokenKind kind, size_t end, double number = std::numeric_limits<double>::quiet_NaN()) {
    std::string text = utf8(std::u32string_view(w_).substr(pos_, end - pos_));
    std::string lower = unicode::to_lower(text);
    emit(kind, std::move(text), std::move(lower), end, number);
  }

  // "(1,2 ,3)" becomes the group "(1, 2, 3)"; anything else leaves the "(".
  bool number_list() {
    if (w_[pos_] != '(' || pos_ + 1 >= w_.size()) return false;
    size_t close = pos_ + 1;
    while (close < w_.size() && w_[close] != '(' && w_[close] != ')') ++close;
    if (close >= w_.size() || w_[close] != ')') return false;
    std::u32string_view inside = std::u32string_view(w_).substr(pos_ + 1, close - pos_ - 1);
    std::vector<std::u32string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= inside.size(); ++i) {
      if (i == inside.size() || inside[i] == ',') {
        pieces.push_back(trim(inside.substr(start, i - start)));
        start = i + 1;
      }
    }
    if (pieces.size() < 2) return false;
    for (auto piece : pieces)
      if (!is_list_number(piece)) return false;
    std::u32string text = U"(";
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i) text += U", ";
      text += pieces[i];
    }
    text += U")";
    std::string t = utf8(text);
    emit(AskTokenKind::Group, t, t, close + 1, std::numeric_limits<double>::quiet_NaN());
    return true;
  }

  // "[" through its matching "]"; an unmatched "[" is a symbol.
  bool bracket_group() {
    if (w_[pos_] != '[') return false;
    size_t depth = 0;
    for (size_t i = pos_; i < w_.size(); ++i) {
      if (w_[i] == '[') ++depth;
      if (w_[i] == ']' && --depth == 0) {
        emit(AskTokenKind::Group, i + 1);
        return true;
      }
    }
    emit(AskTokenKind::Symbol, pos_ + 1);
    return true;
  }

  bool sign_context() const {
    if (pos_ == 0) return true;
    char32_t before = w_[pos_ - 1];
    return unicode::is_white_space(before) || std::u32string_view(U"([{,=:;<>").find(before) != std::u32string_view::npos;
  }

  bool digit_start(size_t i) const { return is_digit(at(i)) || (at(i) == '.' && is_digit(at(i + 1))); }

  bool number() {
    char32_t c = w_[pos_];
    bool sign = (c == '+' || c == '-') && digit_start(pos_ + 1) && sign_context();
    if (!sign && !digit_start(pos_)) return false;
    size_t i = pos_ + (sign ? 1 : 0);
    while (is_digit(at(i))) ++i;
    if (at(i) == '.' && is_digit(at(i + 1))) {
      ++i;
      while (is_digit(at(i))) ++i;
    }
    if (at(i) == 'e' || at(i) == 'E') {
      size_t j = i + 1;
      if (at(j) == '+' || at(j) == '-') ++j;
      if (is_digit(at(j))) {
        while (is_digit(at(j))) ++j;
        if (j >= w_.size() || !is_letter(w_[j])) i = j;
      }
    }
    std::string text = utf8(std::u32string_view(w_).substr(pos_, i - pos_));
    emit(AskTokenKind::Number, i, parse_decimal_literal(text).value_or(std::numeric_limits<double>::quiet_NaN()));
    return true;
  }

  bool word() {
    char32_t c = w_[pos_];
    if (c != '_' && !is_letter(c)) return false;
    size_t i = pos_ + 1;
    while (i < w_.size()) {
      char32_t d = w_[i];
      if (continues_word(d)) {
        ++i;
      } else if ((d == '-' || d == '\'') && i + 1 < w_.size() && is_letter(w_[i + 1])) {
        i += 2;
      } else {
        break;
      }
    }
    emit(AskTokenKind::Word, i);
    return true;
  }

  void symbol() { emit(AskTokenKind::Symbol, pos_ + 1); }

  std::u32string w_;
  size_t pos_ = 0;
  bool space_ = true;
  std::vector<AskToken> out_;
};

}  // namespace

std::u32string ask_working_text(std::string_view text) {
  std::u32string w;
  size_t pos = 0;
  for (size_t n = 0; n < kAskMaxChars && pos < text.size(); ++n) substitute(w, unicode::decode_at(text, pos));
  return w;
}

std::vector<AskToken> ask_tokenize(std::string_view text) { return Tokenizer(ask_working_text(text)).run(); }

}  // namespace ko
