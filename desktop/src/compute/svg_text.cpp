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
// no exponent and at most five digits before the point.
bool obviously_small(std::string_view token) {
  size_t digits = 0;
  for (char c : token) {
    if (c == 'e' || c == 'E') return false;
    if (c == '.') break;
    if (c >= '0' && c <= '9' && ++digits > 5) return false;
  }
  return true;
}

bool is_digit_or_point(char c) { return (c >= '0' && c <= '9') || c == '.'; }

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
  std::optional<double> v = parse_decimal_literal(token);
  if (!v || std::fabs(*v) <= kNumberLimit) {
    out += token;
  } else if (std::isinf(*v)) {
    out += '0';
  } else {
    append_formatted_number(*v < 0 ? -kNumberLimit : kNumberLimit, out);
  }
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
