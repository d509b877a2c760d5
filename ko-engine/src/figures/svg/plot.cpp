// Plot frame, ticks, paths and legend (see plot.h).
#include "figures/svg/plot.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdint>

#include "figures/svg/text.h"
#include "figures/svg/text_width.h"
#include "py/float_text.h"
#include "py/num.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

// Decade exponents beyond these have no finite power of ten (or a zero one).
constexpr int64_t kLowestDecade = -323, kHighestDecade = 308;

int64_t decade_of(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2e18) return INT64_MAX;
  if (x <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(x);
}

std::vector<double> log_ticks(const PlotAxis& a) {
  int64_t lo = std::max(decade_of(std::ceil(std::log10(a.min))), kLowestDecade);
  int64_t hi = std::min(decade_of(std::floor(std::log10(a.max))), kHighestDecade);
  if (lo > hi) return {std::sqrt(a.max / a.min) * a.min};
  int64_t c = hi - lo + 1;
  int64_t step = std::max<int64_t>((c + 5) / 6, 1);
  std::vector<double> out;
  for (int64_t k = lo; k <= hi; k += step) out.push_back(std::pow(10.0, static_cast<double>(k)));
  return out;
}

// The spacing of the doubles just below the axis's larger end, in the
// axis's units: what the data themselves can resolve there.
double data_spacing(const PlotAxis& a) {
  double m = std::max(std::fabs(a.min), std::fabs(a.max));
  double d = times_pow10(m, -a.exp10);
  return times_pow10(d - std::nextafter(d, 0.0), a.exp10);
}

// The smallest step of 1, 2 or 5 times a power of ten that is at least x.
double nice_step_above(double x) {
  double magnitude = std::pow(10.0, std::floor(std::log10(x)));
  for (double nice : {1.0, 2.0, 5.0})
    if (magnitude * nice >= x) return magnitude * nice;
  return magnitude * 10;
}

std::vector<double> linear_ticks(const PlotAxis& a) {
  double span = a.max - a.min;
  if (!(span > 0) || !std::isfinite(span)) return {a.min};
  double raw = span / 5;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double r = raw / magnitude;
  double nice = r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10;
  double step = magnitude * nice;
  // Ticks closer than two neighbouring doubles of the data would stand
  // for values no datum can take.
  if (double spacing = data_spacing(a); step < spacing && std::isfinite(spacing)) step = nice_step_above(spacing);
  double t = std::ceil(a.min / step) * step;
  double eps = step * 1e-9;
  std::vector<double> out;
  while (t <= a.max + eps && out.size() < 12) {
    out.push_back(std::fabs(t) < eps ? 0.0 : t);
    t = t + step;
  }
  return out;
}

}  // namespace

namespace {

// The distance from the tick at i to its nearer neighbour; nothing for a
// lone tick.
std::optional<double> tick_gap(const std::vector<double>& ticks, size_t i) {
  std::optional<double> gap;
  if (i > 0) gap = ticks[i] - ticks[i - 1];
  if (i + 1 < ticks.size()) gap = std::min(gap.value_or(HUGE_VAL), ticks[i + 1] - ticks[i]);
  return gap;
}

// The fewest significant digits, 4 at least, with which t reads as itself
// to a thousandth of the gap to its neighbours: 10000.5 among ticks 0.5
// apart takes 6 ("10000.5"), not the 5 that would read it as 10000.
uint32_t tick_digits(double t, std::optional<double> gap) {
  constexpr uint32_t kFewest = 4, kMost = 17;  // 17 digits read back as the double itself
  if (!gap || !std::isfinite(t)) return kFewest;
  for (uint32_t digits = kFewest; digits < kMost; ++digits)
    if (std::fabs(decimal_literal_value(num_format_sig(t, digits)) - t) <= *gap * 1e-3) return digits;
  return kMost;
}

}  // namespace

namespace {

// Whether an axis's labels, with these digits, take the exponent form: the
// form Python's general layout gives a value at the precision of the
// axis's longest label (the most digits any label needs), asked by any one
// of its ticks. One precision for the whole axis: a round tick among ticks
// that need more digits (77440 among 77435 and 77445) is written as they
// are, not in the exponent form its own four digits would give it.
bool axis_in_exponent_form(const std::vector<double>& ticks, const std::vector<uint32_t>& digits, int exp10) {
  uint32_t precision = *std::max_element(digits.begin(), digits.end());
  for (size_t i = 0; i < ticks.size(); ++i) {
    if (ticks[i] == 0 || !std::isfinite(ticks[i])) continue;
    int64_t e = static_cast<int64_t>(num_digits(ticks[i], DigitMode::Significant, digits[i]).exp10) - exp10;
    if (e < -4 || e >= precision) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> figures_tick_labels(const std::vector<double>& ticks, int exp10) {
  if (ticks.empty()) return {};
  std::vector<uint32_t> digits;
  digits.reserve(ticks.size());
  for (size_t i = 0; i < ticks.size(); ++i) {
    uint32_t d = tick_digits(ticks[i], tick_gap(ticks, i));
    digits.push_back(exp10 ? d : figure_digits(ticks[i], d));
  }
  SigLayout layout = axis_in_exponent_form(ticks, digits, exp10) ? SigLayout::Exponent : SigLayout::Positional;
  std::vector<std::string> labels;
  labels.reserve(ticks.size());
  for (size_t i = 0; i < ticks.size(); ++i) labels.push_back(num_format_sig_exp10(ticks[i], digits[i], -exp10, layout));
  return labels;
}

int tiny_data_exp10(double lo, double hi) {
  double size = std::max(std::fabs(lo), std::fabs(hi));
  if (!(size > 0) || !(size < 1e-270)) return 0;
  return -static_cast<int>(std::floor(std::log10(size)));
}

double times_pow10(double v, int e) {
  if (e == 0) return v;
  int half = e / 2;
  return v * std::pow(10.0, half) * std::pow(10.0, e - half);
}

namespace {

PlotAxis plot_axis(double min, double max, bool log, int exp10, double pixel_min, double pixel_max) {
  if (int e = tiny_data_exp10(min, max); e != 0) {
    min = times_pow10(min, e), max = times_pow10(max, e);
    exp10 += e;
  }
  return PlotAxis{min, max, pixel_min, pixel_max, log && 0 < min && min < max, exp10};
}

// Where the value u, in the axis's own units, is drawn.
double axis_pixel(const PlotAxis& a, double u) {
  double lo = a.min, hi = a.max;
  if (a.log) u = std::log10(u), lo = std::log10(lo), hi = std::log10(hi);
  return a.pixel_min + (u - lo) / (hi - lo) * (a.pixel_max - a.pixel_min);
}

}  // namespace

PlotAxis x_plot_axis(double min, double max, bool log, int exp10) {
  return plot_axis(min, max, log, exp10, kPlotLeft, kPlotRight);
}

PlotAxis y_plot_axis(double min, double max, bool log, int exp10) {
  return plot_axis(min, max, log, exp10, kPlotBottom, kPlotTop);
}

double plot_map(const PlotAxis& a, double v) { return axis_pixel(a, times_pow10(v, a.exp10)); }

bool plot_axis_drawable(const PlotAxis& a) {
  if (!std::isfinite(a.min) || !std::isfinite(a.max)) return false;
  if (a.log) return std::isfinite(std::log10(a.max) - std::log10(a.min));
  return std::isfinite(a.max - a.min);
}

double clamp_to_finite(double x) {
  if (x == HUGE_VAL) return DBL_MAX;
  if (x == -HUGE_VAL) return -DBL_MAX;
  return x;
}

std::string fixed1(double x) { return num_format_fixed(x, 1); }

std::vector<double> figures_ticks(const PlotAxis& axis) { return axis.log ? log_ticks(axis) : linear_ticks(axis); }

// The room kept between a heading's second line and the legend in its row.
constexpr double kLegendGap = 8;

void figures_title_text(std::string& out, std::string_view heading, double second_line_end) {
  if (heading.empty()) return;
  double room = kCanvasWidth - kCanvasMargin - kPlotLeft;
  auto [first, rest] = break_to_width(heading, kHeadingStyle, room);
  if (rest.empty()) {
    out += "<text class=\"kop-mt\" x=\"96\" y=\"20\">" + xml_escape(heading) + "</text>";
    return;
  }
  // Two lines above the plot; the second shares its row with the legend,
  // so it ends a little before the legend begins.
  double end = second_line_end < kCanvasRight ? second_line_end - kLegendGap : second_line_end;
  double second_room = std::min(end, kCanvasWidth - kCanvasMargin) - kPlotLeft;
  std::string second = shorten_to_width(rest, kHeadingStyle, second_room);
  if (second == "..." || text_width(second, kHeadingStyle) > second_room) {
    // No value of the rest fits beside the legend: one line, marked as cut
    // where it ends.
    out += "<text class=\"kop-mt\" x=\"96\" y=\"20\">" + xml_escape(shorten_to_width(heading, kHeadingStyle, room)) +
           "</text>";
    return;
  }
  out += "<text class=\"kop-mt\" x=\"96\" y=\"16\">" + xml_escape(first) + "</text>";
  out += "<text class=\"kop-mt\" x=\"96\" y=\"34\">" + xml_escape(second) + "</text>";
}

namespace {

// Where an x tick label of width w on the tick at p begins: centred on it,
// or ending at the canvas's edge where it would pass it.
double x_label_left(double p, double w) { return p + w / 2 > kCanvasWidth ? kCanvasWidth - w : p - w / 2; }

// How the x tick labels are set so that neighbours stand apart: at their
// own size, else smaller down to three quarters of it, else only every
// `stride`-th tick labelled (its grid line still drawn).
struct XLabelSetting {
  double size;
  size_t stride;
};

XLabelSetting set_x_labels(const std::vector<double>& pixels, const std::vector<std::string>& labels) {
  constexpr double kGap = 4;
  for (size_t stride = 1; stride <= labels.size(); ++stride)
    for (double share : {1.0, 0.9, 0.8, 0.75}) {
      TextStyle style{kTickStyle.face, kTickStyle.size * share};
      double right = -HUGE_VAL;
      bool apart = true;
      for (size_t i = 0; i < labels.size() && apart; i += stride) {
        if (!std::isfinite(pixels[i])) continue;
        double w = text_width(labels[i], style);
        double left = x_label_left(pixels[i], w);
        apart = left >= right + kGap;
        right = left + w;
      }
      if (apart) return {style.size, stride};
    }
  return {kTickStyle.size, 1};  // no labels
}

void append_x_ticks(std::string& out, const PlotAxis& x) {
  std::vector<double> ticks = figures_ticks(x);
  std::vector<std::string> labels = figures_tick_labels(ticks, x.exp10);
  std::vector<double> pixels;
  for (double t : ticks) pixels.push_back(axis_pixel(x, t));
  XLabelSetting set = set_x_labels(pixels, labels);
  std::string size = size_attribute(FittedText{{}, set.size}, kTickStyle);
  for (size_t i = 0; i < ticks.size(); ++i) {
    double p = pixels[i];
    if (!std::isfinite(p)) continue;
    std::string ps = fixed1(p);
    out += "<line class=\"kop-g\" x1=\"" + ps + "\" y1=\"44\" x2=\"" + ps + "\" y2=\"278\"/>";
    if (i % set.stride != 0) continue;
    // A label centred on a tick at the right edge that would pass the
    // canvas's edge ends at it instead (as x_label_left places it).
    bool at_edge = p + text_width(labels[i], TextStyle{kTickStyle.face, set.size}) / 2 > kCanvasWidth;
    out += "<text class=\"kop-t\" x=\"" + (at_edge ? fixed1(kCanvasWidth) : ps) + "\" y=\"298\" text-anchor=\"" +
           (at_edge ? "end" : "middle") + "\"" + size + ">" + xml_escape(labels[i]) + "</text>";
  }
}

// The y title as set, turned up the left edge about (16, 161): its text and
// size, and the heights from `top` to `bottom` that it covers.
struct YTitle {
  FittedText text;
  double top = 0, bottom = 0;
  double right() const { return 16 + 0.24 * text.size; }  // its glyphs' descent, turned to the right
};

// A y title no longer than the plot is high, so that it stays beside it.
std::optional<YTitle> fitted_y_title(std::string_view title) {
  if (title.empty()) return std::nullopt;
  YTitle t{fit_to_width(title, kAxisTitleStyle, kPlotBottom - kPlotTop)};
  double half = text_width(t.text.text, TextStyle{kAxisTitleStyle.face, t.text.size}) / 2;
  t.top = 161 - half, t.bottom = 161 + half;
  return t;
}

// Value labels end at x 90; those level with the y title start clear of it.
// Labels too wide for their room (many digits) are all set smaller, as
// much as the tightest needs.
void append_y_ticks(std::string& out, const PlotAxis& y, const std::optional<YTitle>& title) {
  std::vector<double> ticks = figures_ticks(y);
  std::vector<std::string> labels = figures_tick_labels(ticks, y.exp10);
  std::vector<double> pixels;
  double fit = 1;
  for (size_t i = 0; i < ticks.size(); ++i) {
    double p = axis_pixel(y, ticks[i]);
    pixels.push_back(p);
    double top = p + 5 - 0.76 * kTickStyle.size, bottom = p + 5 + 0.24 * kTickStyle.size;
    bool beside_title = title && top < title->bottom && bottom > title->top;
    double room = 90 - (beside_title ? title->right() + 2 : kCanvasMargin);
    double w = text_width(labels[i], kTickStyle);
    if (w > room) fit = std::min(fit, room / w);
  }
  std::string size;
  if (fit < 1) size = size_attribute(FittedText{{}, std::floor(kTickStyle.size * fit * 10) / 10}, kTickStyle);
  for (size_t i = 0; i < ticks.size(); ++i) {
    double p = pixels[i];
    if (!std::isfinite(p) || !std::isfinite(p + 5)) continue;
    std::string ps = fixed1(p);
    out += "<line class=\"kop-g\" x1=\"96\" y1=\"" + ps + "\" x2=\"504\" y2=\"" + ps + "\"/>";
    out += "<text class=\"kop-t\" x=\"90\" y=\"" + fixed1(p + 5) + "\" text-anchor=\"end\"" + size + ">" +
           xml_escape(labels[i]) + "</text>";
  }
}

}  // namespace

void figures_axes(std::string& out, const std::optional<PlotAxis>& x, const std::optional<PlotAxis>& y,
                  std::string_view x_title, std::string_view y_title, std::string_view heading,
                  double legend_left) {
  std::optional<YTitle> y_set = fitted_y_title(y_title);
  if (x) append_x_ticks(out, *x);
  if (y) append_y_ticks(out, *y, y_set);
  out += "<rect class=\"kop-f\" x=\"96\" y=\"44\" width=\"408\" height=\"234\"/>";
  if (!x_title.empty()) {
    // Centred at x 300: as wide as the room on its nearer (right) side allows.
    FittedText t = fit_to_width(x_title, kAxisTitleStyle, 2 * (kCanvasWidth - kCanvasMargin - 300));
    out += "<text class=\"kop-l\" x=\"300.0\" y=\"326\" text-anchor=\"middle\"" +
           size_attribute(t, kAxisTitleStyle) + ">" + xml_escape(t.text) + "</text>";
  }
  if (y_set)
    out += "<text class=\"kop-l\" transform=\"translate(16,161.0) rotate(-90)\" text-anchor=\"middle\"" +
           size_attribute(y_set->text, kAxisTitleStyle) + ">" + xml_escape(y_set->text.text) + "</text>";
  figures_title_text(out, heading, legend_left);
}

bool figures_pole_jump(double y0, double py0, double y1, double py1) {
  constexpr double kPoleJump = 140.4;  // 0.6 of the plot height
  bool sign_change = (y0 < 0 && y1 > 0) || (y0 > 0 && y1 < 0);
  return sign_change && std::fabs(py1 - py0) > kPoleJump;
}

std::vector<PathPoint> figures_path_points(const std::vector<std::optional<std::pair<double, double>>>& points,
                                           const PlotAxis& x, const PlotAxis& y, bool sign_jumps_break) {
  std::vector<PathPoint> out;
  bool pen_down = false;
  bool have_last = false;
  double last_y = 0, last_py = 0;
  for (const auto& point : points) {
    bool drawable = point && !(x.log && point->first <= 0) && !(y.log && point->second <= 0);
    double px = 0, py = 0;
    if (drawable) {
      px = plot_map(x, point->first);
      py = plot_map(y, point->second);
      drawable = std::isfinite(px) && std::isfinite(py);
    }
    if (!drawable) {
      pen_down = false;
      continue;
    }
    double v = point->second;
    bool pole = sign_jumps_break && have_last && figures_pole_jump(last_y, last_py, v, py);
    out.push_back(PathPoint{px, py, !pen_down || pole});
    pen_down = true;
    have_last = true;
    last_y = v;
    last_py = py;
  }
  return out;
}

std::string figures_path_data(const std::vector<std::optional<std::pair<double, double>>>& points,
                              const PlotAxis& x, const PlotAxis& y, bool sign_jumps_break) {
  // A point far off the canvas (e^b's last rise maps to -2.8e36) is written
  // a million units out, in the same direction: renderers that hold
  // coordinates in fixed point (24.8 bits) wrap farther ones and draw a
  // stray line, while what shows inside the plot moves by under 0.2 units.
  constexpr double kFar = 1e6;
  std::string out;
  for (const PathPoint& p : figures_path_points(points, x, y, sign_jumps_break))
    out += (out.empty() ? "" : " ") + std::string(p.starts ? "M" : "L") + fixed1(std::clamp(p.px, -kFar, kFar)) +
           "," + fixed1(std::clamp(p.py, -kFar, kFar));
  return out;
}

void figures_clip_group_open(std::string& out) {
  out += "<clipPath id=\"CLIPID\"><rect x=\"96\" y=\"44\" width=\"408\" height=\"234\"/></clipPath>"
         "<g clip-path=\"url(#CLIPID)\">";
}

namespace {

// Ends that coincide or are not finite are moved apart.
void widen_collapsed(double& lo, double& hi) {
  if (lo < hi && std::isfinite(hi - lo)) return;
  double pad = lo == 0 ? 1 : 0.1 * std::fabs(lo);
  lo -= pad;
  hi += pad;
}

void extremes(const std::vector<double>& vs, double& lo, double& hi) {
  lo = HUGE_VAL, hi = -HUGE_VAL;
  for (double v : vs)
    if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
}

// The largest finite size among the values (0 for none).
double largest_size(const std::vector<double>& vs, double size = 0) {
  for (double v : vs)
    if (std::isfinite(v)) size = std::max(size, std::fabs(v));
  return size;
}

// The values in units of 10^-e.
std::vector<double> scaled(std::vector<double> vs, int e) {
  for (double& v : vs) v = times_pow10(v, e);
  return vs;
}

}  // namespace

std::optional<EqualScale> equal_scale_axes(const std::vector<double>& xs_given, const std::vector<double>& ys_given) {
  // One unit for both axes: tiny data are carried as a whole.
  int e = tiny_data_exp10(largest_size(ys_given, largest_size(xs_given)), 0);
  std::vector<double> xs = scaled(xs_given, e), ys = scaled(ys_given, e);
  double xmin, xmax, ymin, ymax;
  extremes(xs, xmin, xmax);
  extremes(ys, ymin, ymax);
  double wx = xmax - xmin, wy = ymax - ymin;
  double span = std::isnan(wx) ? wy : std::isnan(wy) ? wx : std::max(wx, wy);
  double half = 0.58 * (std::isnan(span) ? 1e-300 : std::max(span, 1e-300));
  double cx = (xmin + xmax) * 0.5, cy = (ymin + ymax) * 0.5;
  double x0 = cx - 408 * half / 234, x1 = cx + 408 * half / 234;
  double y0 = cy - half, y1 = cy + half;
  widen_collapsed(x0, x1);
  widen_collapsed(y0, y1);
  EqualScale s{x_plot_axis(x0, x1, false, e), y_plot_axis(y0, y1, false, e)};
  if (!plot_axis_drawable(s.x) || !plot_axis_drawable(s.y)) return std::nullopt;
  return s;
}

namespace {

struct LegendItem {
  double x;
  std::string label;
  const LegendEntry* entry;
};

// The legend row, right to left: the last four labelled entries, each label
// cut to 22 characters, or fewer when the row would not fit on the canvas.
std::vector<LegendItem> legend_layout(const std::vector<LegendEntry>& entries) {
  std::vector<LegendItem> items;
  for (size_t clip = 22;; --clip) {
    items.clear();
    double x = kPlotRight;
    for (size_t i = entries.size(); i-- > 0 && items.size() < 4;) {
      const LegendEntry& e = entries[i];
      if (e.label.empty()) continue;
      std::string label = truncate_chars(e.label, clip);
      x -= 7.0 * static_cast<double>(unicode::char_count(label)) + 22;
      items.push_back(LegendItem{x, std::move(label), &e});
    }
    if (x >= kCanvasMargin || clip <= 4) return items;
  }
}

}  // namespace

void figures_legend(std::string& out, const std::vector<LegendEntry>& entries) {
  for (const LegendItem& item : legend_layout(entries)) {
    out += "<rect class=\"" + item.entry->css_class + "\" x=\"" + fixed1(item.x) +
           "\" y=\"28\" width=\"12\" height=\"10\"/>";
    out += "<text class=\"kop-lt\" x=\"" + fixed1(item.x + 16) + "\" y=\"37\">" + xml_escape(item.label) + "</text>";
  }
}

double figures_legend_left(const std::vector<LegendEntry>& entries) {
  std::vector<LegendItem> items = legend_layout(entries);
  return items.empty() ? kCanvasRight : items.back().x;
}

}  // namespace ko::figures
