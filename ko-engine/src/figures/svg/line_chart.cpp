// The line chart (see line_chart.h).
#include "figures/svg/line_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "figures/svg/plot.h"
#include "figures/svg/text.h"
#include "figures/svg/text_width.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

constexpr const char* kLineClass[] = {"kop-c", "kop-c2", "kop-c3", "kop-c4"};
constexpr const char* kDotClass[] = {"kop-d", "kop-d2", "kop-d3", "kop-d4"};
constexpr const char* kSwatchClass[] = {"kop-b", "kop-b2", "kop-b3", "kop-b4"};
constexpr const char* kBandClass[] = {"kop-s", "kop-s2", "kop-s3", "kop-s4"};

std::vector<double> y_values(const LineChartSpec& c) {
  std::vector<double> ys;
  for (const LineSeries& s : c.series)
    for (const auto& p : s.points)
      if (p) ys.push_back(p->second);
  return ys;
}

// The x scale; tiny x values are carried in units of their own
// (tiny_data_exp10), so that the margins keep their digits.
PlotAxis x_axis_of(const LineChartSpec& c) {
  int e = tiny_data_exp10(c.x_min, c.x_max);
  double lo = times_pow10(c.x_min, e), hi = times_pow10(c.x_max, e);
  if (c.log_x && 0 < lo && lo < hi) {
    if (c.discrete) lo /= 1.3, hi *= 1.3;
    return x_plot_axis(clamp_to_finite(lo), clamp_to_finite(hi), true, e);
  }
  if (lo >= hi || !std::isfinite(hi - lo)) {
    double d = lo == 0 ? 1 : 0.1 * std::fabs(lo);
    lo -= d, hi += d;
  }
  if (c.x_min == c.x_max || c.discrete) {
    double m = 0.06 * (hi - lo);
    lo -= m, hi += m;
  }
  return x_plot_axis(clamp_to_finite(lo), clamp_to_finite(hi), false, e);
}

// Narrows lo .. hi, the extent of the values ys, to the values a linear
// scale shows: where the extremes lie more than eight times the spread of
// the middle 80 % apart, to that spread again beyond its ends (and the
// marked value, when there is one).
void cut_outliers(std::vector<double> ys, std::optional<double> marked, double& lo, double& hi) {
  size_t n = ys.size();
  if (n < 10) return;
  std::sort(ys.begin(), ys.end(), [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  double q10 = ys[n / 10], q90 = ys[9 * n / 10];
  if (!(q10 < q90 && hi - lo > 8 * (q90 - q10))) return;
  lo = std::max(lo, q10 - (q90 - q10));
  hi = std::min(hi, q90 + (q90 - q10));
  if (marked) lo = std::min(lo, *marked), hi = std::max(hi, *marked);
}

}  // namespace

// The y scale of the values (and the marker's), tiny ones carried in
// units of their own as on the x scale.
PlotAxis figures_value_axis(const std::vector<double>& values, std::optional<double> marked) {
  std::vector<double> ys = values;
  if (marked) ys.push_back(*marked);
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (double v : ys)
    if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  int e = tiny_data_exp10(lo, hi);
  if (e != 0) {
    for (double& v : ys) v = times_pow10(v, e);
    lo = times_pow10(lo, e), hi = times_pow10(hi, e);
    if (marked) marked = times_pow10(*marked, e);
  }
  if (figures_log_values(lo, hi)) return y_plot_axis(clamp_to_finite(lo / 1.3), clamp_to_finite(hi * 1.3), true, e);
  cut_outliers(std::move(ys), marked, lo, hi);
  if (hi <= lo || !std::isfinite(hi - lo)) {
    double d = lo == 0 ? 1 : 0.1 * std::fabs(lo);
    lo -= d, hi += d;
  }
  double m = 0.06 * (hi - lo);
  return y_plot_axis(clamp_to_finite(lo - m), clamp_to_finite(hi + m), false, e);
}

namespace {

void append_bands(std::string& out, const std::vector<BandMark>& marks, const PlotAxis& x) {
  std::vector<std::string> distinct;
  size_t count = marks.size();
  for (size_t i = 0; i < count;) {
    if (!marks[i].label) {
      ++i;
      continue;
    }
    const std::string& label = *marks[i].label;
    size_t j = i + 1;
    while (j < count && marks[j].label && *marks[j].label == label) ++j;
    size_t last = j - 1;
    size_t k = std::find(distinct.begin(), distinct.end(), label) - distinct.begin();
    if (k == distinct.size()) distinct.push_back(label);
    double left_edge = i == 0 ? marks[0].x : (marks[i - 1].x + marks[i].x) / 2;
    double right_edge = j < count ? (marks[last].x + marks[j].x) / 2 : marks[last].x;
    double left = std::max(plot_map(x, left_edge), kPlotLeft);
    double right = std::min(plot_map(x, right_edge), kPlotRight);
    if (left < right && std::isfinite(right - left))
      out += std::string("<rect class=\"") + kBandClass[k % 4] + "\" x=\"" + fixed1(left) + "\" y=\"44\" width=\"" +
             fixed1(right - left) + "\" height=\"234\"/>";
    i = j;
  }
  size_t r = std::min<size_t>(distinct.size(), 4);
  if (r == 0) return;
  double y0 = 270 - 16.0 * static_cast<double>(r - 1);
  for (size_t i = 0; i < r; ++i) {
    double y = y0 + 16.0 * static_cast<double>(i);
    out += std::string("<rect class=\"") + kBandClass[i % 4] + "\" x=\"104\" y=\"" + fixed1(y - 9) +
           "\" width=\"12\" height=\"10\"/>";
    out += "<text class=\"kop-lt\" x=\"120\" y=\"" + fixed1(y) + "\">" + xml_escape(truncate_chars(distinct[i], 40)) +
           "</text>";
  }
}

// A dot of series k at (px, py); none where the plot's clip would hide it
// (a pole's sample far off the frame, whose coordinates a renderer holding
// them in fixed point would wrap into view).
void append_dot(std::string& out, size_t k, double px, double py) {
  constexpr double kRadius = 3;
  if (!(px > kPlotLeft - kRadius && px < kPlotRight + kRadius && py > kPlotTop - kRadius && py < kPlotBottom + kRadius))
    return;
  out += std::string("<circle class=\"") + kDotClass[k % 4] + "\" cx=\"" + fixed1(px) + "\" cy=\"" + fixed1(py) +
         "\" r=\"3\"/>";
}

// Each curve, with a dot on each of its points when they are few or
// separate values; on a longer curve a dot only where a point is drawn
// alone, with no line to either neighbour, so that no value goes unseen.
void append_curves(std::string& out, const LineChartSpec& c, const PlotAxis& x, const PlotAxis& y) {
  figures_clip_group_open(out);
  for (size_t k = 0; k < c.series.size(); ++k) {
    const LineSeries& s = c.series[k];
    std::string d = figures_path_data(s.points, x, y, !c.breaks_marked);
    if (!d.empty()) out += std::string("<path class=\"") + kLineClass[k % 4] + "\" d=\"" + d + "\"/>";
    size_t present = std::count_if(s.points.begin(), s.points.end(), [](const auto& p) { return p.has_value(); });
    if (!c.discrete && present > 12) {
      std::vector<PathPoint> drawn = figures_path_points(s.points, x, y, !c.breaks_marked);
      for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i].starts && (i + 1 == drawn.size() || drawn[i + 1].starts)) append_dot(out, k, drawn[i].px, drawn[i].py);
      continue;
    }
    size_t seen = 0;
    for (const auto& p : s.points) {
      if (!p) continue;
      if (++seen > 64) break;
      if (y.log && p->second <= 0) continue;
      append_dot(out, k, plot_map(x, p->first), plot_map(y, p->second));
    }
  }
  out += "</g>";
}

using Segment = std::array<double, 4>;  // x1, y1, x2, y2 in user units

// Whether the segment passes through the box (Liang-Barsky clipping).
bool crosses(const Segment& s, const Box& b) {
  double t0 = 0, t1 = 1, dx = s[2] - s[0], dy = s[3] - s[1];
  double p[4] = {-dx, dx, -dy, dy};
  double q[4] = {s[0] - b.left, b.right - s[0], s[1] - b.top, b.bottom - s[1]};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

// The curves as drawn: segments between neighbouring points of a path's
// piece (a point that starts a piece is a segment of no length, so that
// its dot counts too).
std::vector<Segment> curve_segments(const LineChartSpec& c, const PlotAxis& x, const PlotAxis& y) {
  std::vector<Segment> out;
  for (const LineSeries& s : c.series) {
    double lx = 0, ly = 0;
    for (const PathPoint& p : figures_path_points(s.points, x, y, !c.breaks_marked)) {
      out.push_back(p.starts ? Segment{p.px, p.py, p.px, p.py} : Segment{lx, ly, p.px, p.py});
      lx = p.px, ly = p.py;
    }
  }
  return out;
}

struct LabelPlace {
  double x, y;
  const char* anchor;
  Box box;
  size_t hits = 0;  // curve segments the box meets
};

// Where the marker's label goes: the first place, nearest first, whose box
// stays in the frame and meets no curve: 10 units up right or up left of
// the point, level with it on the right or the left, down right or down
// left, or centred over or under it (moved along to stay in the frame);
// then the places over and under a row further off, and so on to the
// frame's edges or to `rows` rows; with `at_edges`, the same rows against
// the frame's left and right edges instead. When every place meets a curve,
// the one that meets the fewest segments.
LabelPlace marker_label_place(double px, double py, double w, const std::vector<Segment>& curves, double rows,
                              bool at_edges) {
  constexpr double kAscent = 11.5, kDescent = 3.5, kRow = 18;  // the label face's extent at 15 units
  const Box frame{kPlotLeft, kPlotTop, kPlotRight, kPlotBottom};
  auto place = [&](double x, const char* anchor, double baseline) {
    double left = anchor[0] == 's' ? x : anchor[0] == 'e' ? x - w : x - w / 2;
    return LabelPlace{x, baseline, anchor, Box{left, baseline - kAscent, left + w, baseline + kDescent}};
  };
  double centred = std::clamp(px, kPlotLeft + w / 2, std::max(kPlotLeft + w / 2, kPlotRight - w / 2));
  std::vector<LabelPlace> places;
  for (double row = 0; row < rows && row * kRow < kPlotBottom - kPlotTop; ++row) {
    double above = py - 10 - row * kRow, below = py + 22 + row * kRow;
    places.push_back(place(px + 10, "start", above));
    places.push_back(place(px - 10, "end", above));
    if (row == 0) {
      places.push_back(place(px + 12, "start", py + 5));
      places.push_back(place(px - 12, "end", py + 5));
    }
    places.push_back(place(px + 10, "start", below));
    places.push_back(place(px - 10, "end", below));
    places.push_back(place(centred, "middle", above));
    places.push_back(place(centred, "middle", below));
  }
  std::optional<LabelPlace> best;
  auto try_places = [&](std::vector<LabelPlace>& candidates) {
    for (LabelPlace& p : candidates) {
      if (!p.box.inside(frame)) continue;
      // The curves are drawn 2.6 units wide: the box keeps clear of half that.
      Box clear{p.box.left - 1.3, p.box.top - 1.3, p.box.right + 1.3, p.box.bottom + 1.3};
      p.hits = std::count_if(curves.begin(), curves.end(), [&](const Segment& g) { return crosses(g, clear); });
      if (!best || p.hits < best->hits) best = p;
      if (p.hits == 0) return;
    }
  };
  if (!at_edges) {
    try_places(places);
  } else {
    // A label wider than the room beside the point (a sine over the whole
    // frame) may still find a free row against the frame's left or right
    // edge, away from the point.
    std::vector<LabelPlace> edges;
    for (double row = 0; row < rows && row * kRow < kPlotBottom - kPlotTop; ++row) {
      for (double baseline : {py - 10 - row * kRow, py + 22 + row * kRow}) {
        edges.push_back(place(kPlotLeft + 4, "start", baseline));
        edges.push_back(place(kPlotRight - 4, "end", baseline));
      }
    }
    try_places(edges);
  }
  if (best) return *best;
  LabelPlace fallback = place(centred, "middle", py >= 74 ? py - 10 : py + 22);
  fallback.hits = SIZE_MAX;
  return fallback;
}

// How far a label's box lies from the marked point.
double distance_to(const Box& b, double px, double py) {
  double dx = std::max({b.left - px, 0.0, px - b.right}), dy = std::max({b.top - py, 0.0, py - b.bottom});
  return std::hypot(dx, dy);
}

// The free place nearest the point for a label of width w: boxes on a grid
// of 2 units over the whole frame that keep clear of the marker's dot and
// of every curve; of equal distances, the one centred nearer the point
// across. Nothing when no box is free. Rows are visited nearest first and
// each row outwards from the point, so the search stops at the first free
// box that no nearer row can beat.
std::optional<LabelPlace> nearest_free_place(double px, double py, double w, const std::vector<Segment>& curves) {
  constexpr double kAscent = 11.5, kDescent = 3.5, kGrid = 2, kDot = 6 + 2, kClear = 1.3;
  constexpr double kHeight = kAscent + kDescent;
  std::vector<std::pair<double, double>> rows;  // (distance up or down, top)
  for (double top = kPlotTop; top + kHeight <= kPlotBottom; top += kGrid)
    rows.emplace_back(std::max({top - py, 0.0, py - (top + kHeight)}), top);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> lefts;
  for (double left = kPlotLeft; left + w <= kPlotRight; left += kGrid) lefts.push_back(left);
  auto off_centre = [&](double left) { return std::fabs(left + w / 2 - px); };
  std::stable_sort(lefts.begin(), lefts.end(), [&](double a, double b) { return off_centre(a) < off_centre(b); });
  std::optional<Box> best;
  double best_key = HUGE_VAL;
  std::vector<const Segment*> near_row;
  for (const auto& [dy, top] : rows) {
    if (dy >= best_key) break;
    double bottom = top + kHeight;
    near_row.clear();
    for (const Segment& g : curves)
      if (std::max(g[1], g[3]) >= top - kClear && std::min(g[1], g[3]) <= bottom + kClear) near_row.push_back(&g);
    for (double left : lefts) {
      Box b{left, top, left + w, bottom};
      double d = distance_to(b, px, py), key = d + 1e-3 * off_centre(left);
      if (key >= best_key) break;  // the row's later boxes lie farther out still
      if (d < kDot) continue;
      Box clear{left - kClear, top - kClear, left + w + kClear, bottom + kClear};
      if (std::any_of(near_row.begin(), near_row.end(), [&](const Segment* g) { return crosses(*g, clear); })) continue;
      best = b, best_key = key;
      break;
    }
  }
  if (!best) return std::nullopt;
  // Anchored at the side facing the point, so the gap to it stays as measured.
  double baseline = best->top + kAscent;
  if (best->left + w / 2 < px) return LabelPlace{best->right, baseline, "end", *best};
  return LabelPlace{best->left, baseline, "start", *best};
}

void append_marker(std::string& out, const LineChartSpec& c, const PlotAxis& x, const PlotAxis& y) {
  if (!c.marker.present || (y.log && c.marker.y <= 0)) return;
  double px = plot_map(x, c.marker.x), py = plot_map(y, c.marker.y);
  if (!std::isfinite(px) || !std::isfinite(py)) return;
  // Beside the point first (the full label, then the short one); then the
  // free place nearest the point anywhere in the frame (the short label's
  // when it is nearer); when no place is free, the label and place that
  // meet the fewest curve segments, over rows and against the frame's edges.
  std::vector<Segment> curves = curve_segments(c, x, y);
  std::string full = shorten_to_width(c.marker_label, kHeadingStyle, kPlotRight - kPlotLeft);
  std::vector<std::string> labels = {full};
  if (!c.marker_short_label.empty()) labels.push_back(c.marker_short_label);
  std::string label;
  std::optional<LabelPlace> at;
  for (const std::string& l : labels) {
    if (at && at->hits == 0) break;
    LabelPlace p = marker_label_place(px, py, text_width(l, kHeadingStyle), curves, 2, false);
    if (!at || p.hits < at->hits) label = l, at = p;
  }
  if (at->hits > 0) {
    std::optional<LabelPlace> nearest;
    for (const std::string& l : labels) {
      std::optional<LabelPlace> p = nearest_free_place(px, py, text_width(l, kHeadingStyle), curves);
      if (p && (!nearest || distance_to(p->box, px, py) < distance_to(nearest->box, px, py))) label = l, nearest = p;
    }
    if (nearest) at = nearest;
  }
  for (bool at_edges : {false, true})
    for (double rows : {2.0, HUGE_VAL})
      for (const std::string& l : labels) {
        if (at->hits == 0) break;
        LabelPlace p = marker_label_place(px, py, text_width(l, kHeadingStyle), curves, rows, at_edges);
        if (p.hits < at->hits) label = l, at = p;
      }
  out += "<circle class=\"kop-m\" cx=\"" + fixed1(px) + "\" cy=\"" + fixed1(py) + "\" r=\"6\"/>";
  out += "<text class=\"kop-mt\" x=\"" + fixed1(at->x) + "\" y=\"" + fixed1(at->y) + "\" text-anchor=\"" +
         at->anchor + "\">" + xml_escape(label) + "</text>";
}

}  // namespace

bool figures_log_values(double lo, double hi) { return lo > 0 && hi / lo > 1000; }

std::pair<double, double> figures_shown_values(const std::vector<double>& ys, std::optional<double> marked) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (double v : ys)
    if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  if (marked && !std::isnan(*marked)) lo = std::min(lo, *marked), hi = std::max(hi, *marked);
  if (figures_log_values(lo, hi)) return {lo, hi};
  std::vector<double> all = ys;
  if (marked) all.push_back(*marked);
  cut_outliers(std::move(all), marked, lo, hi);
  return {lo, hi};
}

bool figures_line_chart(std::string& out, const LineChartSpec& c) {
  std::vector<double> ys = y_values(c);
  std::optional<double> marked = c.marker.present ? std::optional<double>(c.marker.y) : std::nullopt;
  PlotAxis x = x_axis_of(c);
  std::optional<PlotAxis> y;
  if (!ys.empty() || marked) y = figures_value_axis(ys, marked);
  if (!plot_axis_drawable(x) || (y && !plot_axis_drawable(*y))) return false;
  if (!c.bands.empty()) append_bands(out, c.bands, x);
  std::vector<LegendEntry> legend;
  if (y && c.series.size() > 1)
    for (size_t k = 0; k < c.series.size(); ++k) legend.push_back({c.series[k].name, kSwatchClass[k % 4]});
  figures_axes(out, x, y, c.x_title, c.y_title, c.heading, figures_legend_left(legend));
  if (!y) return true;
  append_curves(out, c, x, *y);
  if (!legend.empty()) figures_legend(out, legend);
  append_marker(out, c, x, *y);
  return true;
}

}  // namespace ko::figures
