// The attribute pass, number clamping and dark-theme colours of a figure's
// SVG text (see svg_text.h); path values go through svg_path.cpp.
#include "compute/svg_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "compute/svg_path.h"
#include "engine/text.h"
#include "py/float_text.h"

namespace ko::desktop {

namespace {

constexpr double kNumberLimit = 100000.0;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_numeric_attribute(std::string_view name) {
  static constexpr std::string_view kNames[] = {"d",  "r",  "x",  "y",  "cx", "cy",    "x1",     "y1",
                                                "x2", "y2", "rx", "ry", "width", "height", "points"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

// True when the token certainly lies within the limit without reading it:
// no exponent anywhere and at most five digits before the first point.
// Digits after a point never make a number large without an exponent, not
// even in a run such as "12.5.7" that the reader takes as two numbers.
bool obviously_small(std::string_view token) {
  if (token.find_first_of("eE") != std::string_view::npos) return false;
  size_t digits = 0;
  for (char c : token.substr(0, token.find('.')))
    if (c >= '0' && c <= '9') ++digits;
  return digits <= 5;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t digits_from(std::string_view s, size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// The length of the number the SVG reader takes from the start of `s`, 0
// when none starts there: an optional sign, digits, a point only when a
// digit follows it, an exponent only when a digit follows it (after its
// optional sign). So "1.2.3e9" is read as 1.2 followed by .3e9.
size_t svg_number_length(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  size_t end = digits_from(s, i);
  if (end + 1 < s.size() && s[end] == '.' && is_digit(s[end + 1])) end = digits_from(s, end + 1);
  if (end == i || (end == i + 1 && s[i] == '.')) return 0;
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    size_t j = end + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && is_digit(s[j])) end = digits_from(s, j);
  }
  return end;
}

// The replacement of a number of value v written as `text`: the text itself
// within the limit, "0" for an overflow to infinity, else the limit.
void append_clamped_value(double v, std::string_view text, std::string& out) {
  if (std::fabs(v) <= kNumberLimit)
    out += text;
  else if (std::isinf(v))
    out += '0';
  else
    append_formatted_number(v < 0 ? -kNumberLimit : kNumberLimit, out);
}

// A token that does not read as one number may still hold several as the
// reader splits it. A piece beyond the limit is replaced and set apart by
// blanks, so that it cannot run into its neighbours; a token whose pieces
// all lie within the limit is copied as written.
void append_clamped_pieces(std::string_view token, std::string& out) {
  std::string rewritten;
  bool replaced = false;
  for (size_t i = 0; i < token.size();) {
    size_t n = svg_number_length(token.substr(i));
    if (n == 0) {
      rewritten += token[i++];
      continue;
    }
    std::string_view piece = token.substr(i, n);
    double v = parse_decimal_literal(piece).value_or(0.0);
    bool beyond = std::fabs(v) > kNumberLimit;
    if (beyond && i > 0) rewritten += ' ';
    append_clamped_value(v, piece, rewritten);
    i += n;
    if (beyond && i < token.size()) rewritten += ' ';
    replaced |= beyond;
  }
  out += replaced ? std::string_view(rewritten) : token;
}

bool is_digit_or_point(char c) { return is_digit(c) || c == '.'; }

}  // namespace

void append_formatted_number(double x, std::string& out) {
  char buf[400];  // the widest double in fixed notation has 309 integer digits
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  if (s.find('.') != std::string_view::npos) {
    while (!s.empty() && s.back() == '0') s.remove_suffix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  }
  if (s.empty() || s == "-") s = "0";
  out += s;
}

std::string svg_format_number(double x) {
  std::string out;
  append_formatted_number(x, out);
  return out;
}

void append_clamped_number(std::string_view token, std::string& out) {
  if (token.empty()) return;
  if (obviously_small(token)) {
    out += token;
    return;
  }
  if (std::optional<double> v = parse_decimal_literal(token))
    append_clamped_value(*v, token, out);
  else
    append_clamped_pieces(token, out);
}

void compute_clamp_number(std::string& token, std::string& out) {
  append_clamped_number(token, out);
  token.clear();
}

void append_rewritten_numbers(std::string_view value, std::string& out) {
  // A token is always a contiguous run of the value: every character either
  // extends it or ends it and is copied.
  size_t start = 0, i = 0;
  auto flush_and_copy = [&](size_t at) {
    append_clamped_number(value.substr(start, at - start), out);
    out += value[at];
    start = at + 1;
  };
  for (; i < value.size(); ++i) {
    char c = value[i];
    bool token_empty = start == i;
    char last = token_empty ? '\0' : value[i - 1];
    if (is_digit_or_point(c)) continue;
    if (c == '+' || c == '-') {
      if (token_empty || last == 'e' || last == 'E') continue;
    } else if (c == 'e' || c == 'E') {
      if (!token_empty) continue;
    }
    flush_and_copy(i);
  }
  append_clamped_number(value.substr(start), out);
}

std::string svg_rewrite_numbers(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  append_rewritten_numbers(value, out);
  return out;
}

std::string svg_rewrite_attributes(std::string_view svg) {
  std::string out;
  out.reserve(svg.size() + svg.size() / 16);
  size_t copied = 0;  // end of the previous attribute's closing quote
  for (;;) {
    size_t eq = svg.find("=\"", copied);
    if (eq == std::string_view::npos) break;
    size_t name_start = eq;
    while (name_start > copied && is_name_char(svg[name_start - 1])) --name_start;
    size_t value_start = eq + 2;
    const void* close_ptr = std::memchr(svg.data() + value_start, '"', svg.size() - value_start);
    if (close_ptr == nullptr) break;
    size_t close = static_cast<size_t>(static_cast<const char*>(close_ptr) - svg.data());
    out.append(svg.substr(copied, value_start - copied));
    std::string_view name = svg.substr(name_start, eq - name_start);
    std::string_view value = svg.substr(value_start, close - value_start);
    // Only an attribute that stands after a blank is rewritten: one glued to
    // the previous closing quote, to a line break or to the text's start is
    // left as written.
    bool after_blank = name_start > 0 && svg[name_start - 1] == ' ';
    if (after_blank && is_numeric_attribute(name)) {
      if (name == "d")
        append_rewritten_path(value, out);
      else
        append_rewritten_numbers(value, out);
    } else {
      out.append(value);
    }
    out += '"';
    copied = close + 1;
  }
  out.append(svg.substr(copied));
  return out;
}

std::string svg_dark_colours(std::string_view svg) {
  static constexpr std::string_view kSwaps[][2] = {
      {"#85828f", "#b4b1bf"}, {"#7f7c8a", "#b9b6c4"}, {"#8a8794", "#a19eac"}};
  std::string text(svg);
  for (const auto& swap : kSwaps)
    if (text.find(swap[0]) != std::string::npos) text = replace_all(text, swap[0], swap[1]);
  return text;
}

std::string svg_reader_text(std::string_view svg, bool dark) {
  std::string text = svg_rewrite_attributes(svg);
  return dark ? svg_dark_colours(text) : text;
}

}  // namespace ko::desktop
