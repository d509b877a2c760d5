// The frame every plotted figure shares: a fixed plot area on the 520 x 340
// canvas, axis scales that map data onto it, ticks, grid lines, titles, the
// heading, series paths and the legend row. Bodies are SVG elements written
// one after another, attributes in a fixed order, coordinates with one
// digit after the point, and only "kop-" classes for their look.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ko::figures {

// The plot area: x 96 .. 504, y 44 .. 278 (y grows downwards).
inline constexpr double kPlotLeft = 96, kPlotRight = 504, kPlotTop = 44, kPlotBottom = 278;

// One axis scale: `min` is drawn at `pixel_min`, `max` at `pixel_max`;
// logarithmic (base 10) only when 0 < min < max.
struct PlotAxis {
  double min = 0;
  double max = 1;
  double pixel_min = 0;
  double pixel_max = 1;
  bool log = false;
};

PlotAxis x_plot_axis(double min, double max, bool log);
PlotAxis y_plot_axis(double min, double max, bool log);

// Where v is drawn (not clamped; NaN or infinite when it cannot be).
double plot_map(const PlotAxis& axis, double v);

// Whether a scale can be drawn: finite ends and a finite span (on a
// logarithmic scale, in decades).
bool plot_axis_drawable(const PlotAxis& axis);

// A scale end held within the doubles: +-infinity becomes +-DBL_MAX.
double clamp_to_finite(double x);

// x with exactly one digit after the point ("96.0", "-3.0").
std::string fixed1(double x);

// Tick values, ascending: powers of ten on a logarithmic axis (at most 6),
// "nice" steps of 1, 2 or 5 on a linear one (at most 12).
std::vector<double> figures_ticks(const PlotAxis& axis);

// Appends grid lines with tick labels for each present axis, the frame,
// the axis titles and the heading.
void figures_axes(std::string& out, const std::optional<PlotAxis>& x, const std::optional<PlotAxis>& y,
                  std::string_view x_title, std::string_view y_title, std::string_view heading);

// Appends the heading (nothing for an empty one).
void figures_title_text(std::string& out, std::string_view heading);

// The path data of one series ("M96.0,278.0 L..."): absent points, points
// that a logarithmic axis cannot show and points that map to no finite
// place break the line, and so does a change of sign with a jump of more
// than 0.6 of the plot height (a pole).
std::string figures_path_data(const std::vector<std::optional<std::pair<double, double>>>& points,
                              const PlotAxis& x, const PlotAxis& y);

// Appends a clip path of the plot area (id "CLIPID") and opens a group
// clipped by it; the caller closes the group with "</g>".
void figures_clip_group_open(std::string& out);

// The x and y scales of a plot whose two axes share one scale (a unit has
// the same length across and up): the larger span fills 1/1.16 of its side,
// the other is centred. Nothing when the values reach beyond the doubles.
struct EqualScale {
  PlotAxis x;
  PlotAxis y;
};
std::optional<EqualScale> equal_scale_axes(const std::vector<double>& xs, const std::vector<double>& ys);

struct LegendEntry {
  std::string label;
  std::string css_class;
};

// Appends the legend row (the last four labelled entries) leftwards from
// the right edge of the plot area.
void figures_legend(std::string& out, const std::vector<LegendEntry>& entries);

}  // namespace ko::figures
