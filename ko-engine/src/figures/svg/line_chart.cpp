// The line chart (see line_chart.h).
#include "figures/svg/line_chart.h"

#include <algorithm>
#include <cmath>

#include "figures/svg/plot.h"
#include "figures/svg/text.h"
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
  if (c.marker.present) ys.push_back(c.marker.y);
  return ys;
}

PlotAxis x_axis_of(const LineChartSpec& c) {
  double lo = c.x_min, hi = c.x_max;
  if (c.log_x && 0 < lo && lo < hi) {
    if (c.discrete) lo /= 1.3, hi *= 1.3;
    return x_plot_axis(clamp_to_finite(lo), clamp_to_finite(hi), true);
  }
  if (lo >= hi || !std::isfinite(hi - lo)) {
    double d = lo == 0 ? 1 : 0.1 * std::fabs(lo);
    lo -= d, hi += d;
  }
  if (c.x_min == c.x_max || c.discrete) {
    double m = 0.06 * (hi - lo);
    lo -= m, hi += m;
  }
  return x_plot_axis(clamp_to_finite(lo), clamp_to_finite(hi), false);
}

PlotAxis y_axis_of(std::vector<double> ys, const ChartMarker& marker) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (double v : ys)
    if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  if (lo > 0 && hi / lo > 1000) return y_plot_axis(clamp_to_finite(lo / 1.3), clamp_to_finite(hi * 1.3), true);
  size_t n = ys.size();
  if (n >= 10) {
    std::sort(ys.begin(), ys.end(), [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    double q10 = ys[n / 10], q90 = ys[9 * n / 10];
    if (q10 < q90 && hi - lo > 8 * (q90 - q10)) {
      lo = std::max(lo, q10 - (q90 - q10));
      hi = std::min(hi, q90 + (q90 - q10));
      if (marker.present) lo = std::min(lo, marker.y), hi = std::max(hi, marker.y);
    }
  }
  if (hi <= lo || !std::isfinite(hi - lo)) {
    double d = lo == 0 ? 1 : 0.1 * std::fabs(lo);
    lo -= d, hi += d;
  }
  double m = 0.06 * (hi - lo);
  return y_plot_axis(clamp_to_finite(lo - m), clamp_to_finite(hi + m), false);
}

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

void append_curves(std::string& out, const LineChartSpec& c, const PlotAxis& x, const PlotAxis& y) {
  figures_clip_group_open(out);
  for (size_t k = 0; k < c.series.size(); ++k) {
    const LineSeries& s = c.series[k];
    std::string d = figures_path_data(s.points, x, y);
    if (!d.empty()) out += std::string("<path class=\"") + kLineClass[k % 4] + "\" d=\"" + d + "\"/>";
    size_t present = std::count_if(s.points.begin(), s.points.end(), [](const auto& p) { return p.has_value(); });
    if (!c.discrete && present > 12) continue;
    size_t seen = 0;
    for (const auto& p : s.points) {
      if (!p) continue;
      if (++seen > 64) break;
      if (y.log && p->second <= 0) continue;
      double px = plot_map(x, p->first), py = plot_map(y, p->second);
      if (!std::isfinite(px) || !std::isfinite(py)) continue;
      out += std::string("<circle class=\"") + kDotClass[k % 4] + "\" cx=\"" + fixed1(px) + "\" cy=\"" + fixed1(py) +
             "\" r=\"3\"/>";
    }
  }
  out += "</g>";
}

void append_marker(std::string& out, const LineChartSpec& c, const PlotAxis& x, const PlotAxis& y) {
  if (!c.marker.present || (y.log && c.marker.y <= 0)) return;
  double px = plot_map(x, c.marker.x), py = plot_map(y, c.marker.y);
  if (!std::isfinite(px) || !std::isfinite(py)) return;
  std::string label = truncate_chars(c.marker_label, 40);
  double w = 9.0 * static_cast<double>(unicode::char_count(label));
  double tx;
  const char* anchor;
  if (px + 10 + w <= kPlotRight) {
    tx = px + 10, anchor = "start";
  } else if (px - 10 - w >= kPlotLeft) {
    tx = px - 10, anchor = "end";
  } else {
    tx = std::clamp(300.0, kPlotLeft + w / 2, kPlotRight - w / 2), anchor = "middle";
  }
  double ty = py >= 74 ? py - 10 : py + 22;
  out += "<circle class=\"kop-m\" cx=\"" + fixed1(px) + "\" cy=\"" + fixed1(py) + "\" r=\"6\"/>";
  out += "<text class=\"kop-mt\" x=\"" + fixed1(tx) + "\" y=\"" + fixed1(ty) + "\" text-anchor=\"" + anchor + "\">" +
         xml_escape(label) + "</text>";
}

}  // namespace

bool figures_line_chart(std::string& out, const LineChartSpec& c) {
  std::vector<double> ys = y_values(c);
  PlotAxis x = x_axis_of(c);
  std::optional<PlotAxis> y;
  if (!ys.empty()) y = y_axis_of(ys, c.marker);
  if (!plot_axis_drawable(x) || (y && !plot_axis_drawable(*y))) return false;
  if (!c.bands.empty()) append_bands(out, c.bands, x);
  figures_axes(out, x, y, c.x_title, c.y_title, c.heading);
  if (!y) return true;
  append_curves(out, c, x, *y);
  if (c.series.size() > 1) {
    std::vector<LegendEntry> entries;
    for (size_t k = 0; k < c.series.size(); ++k) entries.push_back({c.series[k].name, kSwatchClass[k % 4]});
    figures_legend(out, entries);
  }
  append_marker(out, c, x, *y);
  return true;
}

}  // namespace ko::figures
