// Text widths (see text_width.h). The advance tables are the horizontal
// advances of the printable ASCII characters (" " to "~") in the DejaVu Sans
// and DejaVu Sans Bold faces the figures are drawn with, in font units of
// 2048 to the em; DejaVu Sans Mono gives every character 1233.
#include "figures/svg/text_width.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "py/num.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

constexpr double kUnitsPerEm = 2048;
constexpr double kMonoAdvance = 1233;
// A character beyond ASCII is taken as one em wide, about the widest letter
// of the faces, so that a text holding one is never wider than measured.
constexpr double kWideAdvance = 2048;

constexpr unsigned short kSansAdvance[95] = {
    651, 821, 942, 1716, 1303, 1946, 1597, 563, 799, 799, 1024, 1716, 651, 739, 651, 690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690, 690, 1716, 1716, 1716, 1087,
    2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604, 604, 1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799, 690, 799, 1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 721, 1300, 1298, 569, 569, 1186, 569, 1995, 1298, 1253,
    1300, 1300, 842, 1067, 803, 1298, 1212, 1675, 1212, 1212, 1075, 1303, 690, 1303, 1716,
};

constexpr unsigned short kSansBoldAdvance[95] = {
    713, 934, 1067, 1716, 1425, 2052, 1786, 627, 936, 936, 1071, 1716, 778, 850, 778, 748,
    1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 819, 819, 1716, 1716, 1716, 1188,
    2048, 1585, 1561, 1503, 1700, 1399, 1399, 1681, 1714, 762, 762, 1587, 1305, 2038, 1714, 1741,
    1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579, 1483, 1485, 936, 748, 936, 1716, 1024,
    1024, 1382, 1466, 1214, 1466, 1389, 891, 1466, 1458, 702, 702, 1362, 702, 2134, 1458, 1407,
    1466, 1466, 1010, 1219, 979, 1458, 1335, 1892, 1321, 1335, 1192, 1458, 748, 1458, 1716,
};

}  // namespace

double text_width(std::string_view text, TextFace face, double font_size) {
  double units = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::decode_at(text, pos);
    if (face == TextFace::Mono) {
      units += kMonoAdvance;
      continue;
    }
    const unsigned short* table = face == TextFace::SansBold ? kSansBoldAdvance : kSansAdvance;
    units += c >= 0x20 && c < 0x7F ? table[c - 0x20] : kWideAdvance;
  }
  return units / kUnitsPerEm * font_size;
}

namespace {

// Where a text may be cut or broken: the byte offsets just before a
// separator of values (";"), of list items (",") or of words (a blank).
std::vector<size_t> boundaries(std::string_view text, std::string_view marks) {
  std::vector<size_t> out;
  for (size_t i = 1; i < text.size(); ++i)
    if (marks.find(text[i]) != std::string_view::npos && text[i - 1] != ' ') out.push_back(i);
  return out;
}

std::string trimmed_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == ';' || s.back() == ',')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string shorten_to_width(std::string_view text, TextStyle style, double width) {
  if (text_width(text, style) <= width) return std::string(text);
  for (std::string_view marks : {std::string_view(";"), std::string_view(", ")}) {
    std::vector<size_t> cuts = boundaries(text, marks);
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
      std::string head = trimmed_right(text.substr(0, *it));
      if (!head.empty() && text_width(head + " ...", style) <= width) return head + (marks == ";" ? ";  ..." : " ...");
    }
  }
  return "...";
}

std::pair<std::string, std::string> break_to_width(std::string_view text, TextStyle style, double first_width) {
  if (text_width(text, style) <= first_width) return {std::string(text), {}};
  auto split = [&](size_t at, size_t rest) {
    std::string_view second = text.substr(rest);
    while (!second.empty() && second.front() == ' ') second.remove_prefix(1);
    return std::make_pair(std::string(text.substr(0, at)), std::string(second));
  };
  for (std::string_view marks : {std::string_view(";"), std::string_view(" ")}) {
    std::vector<size_t> cuts = boundaries(text, marks);
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
      size_t at = marks == ";" ? *it + 1 : *it;
      if (text_width(text.substr(0, at), style) <= first_width) return split(at, at);
    }
  }
  size_t at = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t next = unicode::next_char(text, pos);
    if (text_width(text.substr(0, next), style) > first_width) break;
    at = pos = next;
  }
  return split(at, at);
}

FittedText fit_to_width(std::string_view text, TextStyle style, double width) {
  double w = text_width(text, style);
  if (w <= width) return {std::string(text), style.size};
  double smallest = style.size * 0.75;
  double size = std::max(smallest, std::floor(style.size * width / w * 10) / 10);
  TextStyle set{style.face, size};
  if (text_width(text, set) <= width) return {std::string(text), size};
  return {shorten_to_width(text, set, width), size};
}

Anchored anchored_beside(double x, double gap, double width) {
  double right = kCanvasWidth - kCanvasMargin;
  if (x + gap + width <= right) return {x + gap, "start"};
  if (x - gap - width >= kCanvasMargin) return {x - gap, "end"};
  return {centred_on_canvas(x, width), "middle"};
}

double centred_on_canvas(double x, double width) {
  double right = kCanvasWidth - kCanvasMargin, half = width / 2;
  return std::clamp(x, kCanvasMargin + half, std::max(kCanvasMargin + half, right - half));
}

std::string anchor_attribute(const Anchored& a) {
  if (std::string_view(a.anchor) == "start") return {};
  return std::string(" text-anchor=\"") + a.anchor + "\"";
}

// How far the faces' glyphs reach above and below the baseline, in ems.
constexpr double kAscent = 0.76, kDescent = 0.24;

Box text_box(double x, std::string_view anchor, double baseline, double width, TextStyle style) {
  double left = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
  return Box{left, baseline - kAscent * style.size, left + width, baseline + kDescent * style.size};
}

double baseline_on_canvas(double y, TextStyle style) {
  double ascent = kAscent * style.size, descent = kDescent * style.size;
  return std::clamp(y, kCanvasMargin + ascent, kCanvasHeight - kCanvasMargin - descent);
}

std::string size_attribute(const FittedText& t, TextStyle style) {
  if (t.size == style.size) return {};
  return " style=\"font-size:" + num_format_fixed(t.size, 1) + "px\"";
}

}  // namespace ko::figures
