// Checks that a figure document is what a renderer can show: well-formed
// XML (libxml2), read and rendered by librsvg without an error, and no
// coordinate written as "nan" or "inf" (both libraries let those pass).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ko::figures::testing {

// "" for a sound document, else what is wrong with it.
std::string svg_problem(std::string_view svg);

// "" when every text of the document lies on its 520 x 340 canvas, measured
// by the advances of the faces the figures are drawn with (the style of its
// "kop-" class, or the size its attributes set); else the first text that
// leaves it, with its extent.
std::string svg_text_off_canvas(std::string_view svg);

// "" when no two texts of the document cover the same place, measured as
// svg_text_off_canvas measures them (from the capitals' top to the
// descenders' bottom; texts turned by a transform are left out); else the
// first two that do.
std::string svg_texts_meeting(std::string_view svg);

// "" when the line chart's marked point (a "kop-m" circle of radius 6 and
// the "kop-mt" label after it) has its label inside the plot frame and
// clear of every drawn curve ("kop-c" paths), or when there is no marker;
// else what is wrong. Works on a body or a whole document.
std::string svg_marker_label_problem(std::string_view svg);

// The drawn segments of the first curve (the first "kop-c" path) of a body
// or document, as their pixel x from and to: a break leaves no segment
// across it.
std::vector<std::pair<double, double>> svg_curve_spans(std::string_view svg);

}  // namespace ko::figures::testing
