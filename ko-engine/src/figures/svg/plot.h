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

// The canvas's right edge: what a text row may reach when nothing else is in it.
inline constexpr double kCanvasRight = 520;

// One axis scale: `min` is drawn at `pixel_min`, `max` at `pixel_max`;
// logarithmic (base 10) only when 0 < min < max. `min`, `max` and the
// ticks are in the scale's own units, the data times 10^exp10. exp10 is 0
// but for data so small that doubles cannot space their margins and ticks
// (see tiny_data_exp10): those are carried in units that bring them to
// 1 .. 10, where steps, margins and tick positions keep all their digits,
// and the tick labels are written for the data ("3e-322").
struct PlotAxis {
  double min = 0;
  double max = 1;
  double pixel_min = 0;
  double pixel_max = 1;
  bool log = false;
  int exp10 = 0;
};

// The power of ten that brings data between lo and hi into the doubles'
// full precision: -floor(log10(s)) for the larger size s of the two when s
// is below 1e-270 (subnormal doubles and those a few steps of a tick or a
// margin away from them), else 0 (also for NaN and zero data).
int tiny_data_exp10(double lo, double hi);

// v times 10^e, in two steps so that neither factor leaves the doubles.
double times_pow10(double v, int e);

// A scale from min to max given in units of the data times 10^exp10; ends
// that are themselves tiny data (tiny_data_exp10) are brought into units of
// their own first, so every scale keeps its ticks' digits.
PlotAxis x_plot_axis(double min, double max, bool log, int exp10 = 0);
PlotAxis y_plot_axis(double min, double max, bool log, int exp10 = 0);

// Where the data value v is drawn (not clamped; NaN or infinite when it
// cannot be).
double plot_map(const PlotAxis& axis, double v);

// Whether a scale can be drawn: finite ends and a finite span (on a
// logarithmic scale, in decades).
bool plot_axis_drawable(const PlotAxis& axis);

// A scale end held within the doubles: +-infinity becomes +-DBL_MAX.
double clamp_to_finite(double x);

// x with exactly one digit after the point ("96.0", "-3.0").
std::string fixed1(double x);

// Tick values in the axis's units, ascending: powers of ten on a
// logarithmic axis (at most 6), "nice" steps of 1, 2 or 5 on a linear one
// (at most 12), never a step finer than the doubles' own spacing near the
// data, where no value could fall between two ticks.
std::vector<double> figures_ticks(const PlotAxis& axis);

// The labels of ticks (in the units of an axis with that exp10) in order:
// each shows its tick's value to the step between the ticks, with 4
// significant digits or more where the step needs them (ticks 0.5 apart
// read 10000, 10000.5, 10001, not 10000, 10000, 10001; 1.0002 and 1.0004
// are not both "1"), no more than a subnormal tick carries (see
// figure_number). All labels of one axis take one form: all positional,
// or all in exponent form where any tick asks for it at the digits of the
// axis's longest label (77435, 77440, 77445; 1e-06, 1e-04, 1e-02, 1e+00);
// 0 is "0" in either.
std::vector<std::string> figures_tick_labels(const std::vector<double>& ticks, int exp10 = 0);

// Appends grid lines with tick labels for each present axis, the frame,
// the axis titles and the heading. An x title too long for its side of the
// canvas, or a y title longer than the plot is high, is set smaller, and
// shortened at a word when even that is not enough; value labels too wide
// for the margin (or for the room beside the y title) are set smaller.
// `legend_left` is where a legend row the caller draws begins (see
// figures_legend_left).
void figures_axes(std::string& out, const std::optional<PlotAxis>& x, const std::optional<PlotAxis>& y,
                  std::string_view x_title, std::string_view y_title, std::string_view heading,
                  double legend_left = kCanvasRight);

// Appends the heading (nothing for an empty one): one line from x 96; a
// heading too wide for the canvas is broken after a value onto a second
// line, which ends a few units before `second_line_end` (the legend's left
// edge), and is shortened there at a value boundary if it must. When no
// value of the rest fits there, the heading stays one line, shortened at a
// value boundary and marked "...".
void figures_title_text(std::string& out, std::string_view heading, double second_line_end = kCanvasRight);

// The chart's own rule for a pole: two neighbouring points of a curve, of
// strictly opposite signs, drawn more than 0.6 of the plot height apart
// (y0 at py0, y1 at py1) are taken to hold a pole, and are not joined.
bool figures_pole_jump(double y0, double py0, double y1, double py1);

// One drawn point of a series' path: where it is drawn, and whether the
// line starts anew there.
struct PathPoint {
  double px = 0, py = 0;
  bool starts = true;
};

// The drawn points of one series: absent points, points that a logarithmic
// axis cannot show and points that map to no finite place break the line,
// and so does a change of sign with a jump of more than 0.6 of the plot
// height (taken for a pole), unless `sign_jumps_break` is false because the
// caller knows where its series break (a sweep asks its answers; an order
// has nothing between its integers).
std::vector<PathPoint> figures_path_points(const std::vector<std::optional<std::pair<double, double>>>& points,
                                           const PlotAxis& x, const PlotAxis& y, bool sign_jumps_break = true);

// The path data of those points ("M96.0,278.0 L...").
std::string figures_path_data(const std::vector<std::optional<std::pair<double, double>>>& points,
                              const PlotAxis& x, const PlotAxis& y, bool sign_jumps_break = true);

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
// the right edge of the plot area; labels are shortened further when the
// row would pass the canvas's left edge.
void figures_legend(std::string& out, const std::vector<LegendEntry>& entries);

// Where the legend row of these entries begins (the left edge of its first
// swatch); kCanvasRight when it draws nothing.
double figures_legend_left(const std::vector<LegendEntry>& entries);

}  // namespace ko::figures
