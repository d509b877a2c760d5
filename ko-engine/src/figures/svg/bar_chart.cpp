// The bar chart (see bar_chart.h).
#include "figures/svg/bar_chart.h"

#include <algorithm>
#include <cmath>

#include "figures/svg/plot.h"
#include "figures/svg/text.h"
#include "figures/svg/text_width.h"

namespace ko::figures {

namespace {

constexpr const char* kBarClass[] = {"kop-b", "kop-b2", "kop-b3", "kop-b4"};

// The value scale; tiny values are carried in units of their own
// (tiny_data_exp10), so that the margins keep their digits.
std::optional<PlotAxis> value_scale(const std::vector<BarSeries>& series) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  bool any = false;
  for (const BarSeries& s : series)
    for (const auto& v : s.values)
      if (v) {
        any = true;
        if (!std::isnan(*v)) lo = std::min(lo, *v), hi = std::max(hi, *v);
      }
  if (!any) return std::nullopt;
  int e = tiny_data_exp10(lo, hi);
  lo = times_pow10(lo, e), hi = times_pow10(hi, e);
  if (lo > 0 && hi / lo > 1e4) return y_plot_axis(clamp_to_finite(lo / 1.3), clamp_to_finite(hi * 1.3), true, e);
  double top = std::max(hi, 0.0), bottom = std::min(lo, 0.0);
  if (top <= bottom || std::isinf(top - bottom)) {
    double pad = bottom == 0 ? 1 : 0.1 * std::fabs(lo);
    top += pad, bottom -= pad;
  }
  double m = 0.06 * (top - bottom);
  return y_plot_axis(clamp_to_finite(bottom - m), clamp_to_finite(top + m), false, e);
}

const char* bar_class(size_t series_count, size_t j, bool highlight_used, bool highlighted) {
  if (series_count == 1 && highlight_used) return highlighted ? "kop-b" : "kop-b4";
  return kBarClass[j % 4];
}

}  // namespace

std::string figures_bars(const std::vector<std::string>& labels, const std::vector<BarSeries>& series,
                         const std::vector<size_t>& highlighted, std::string_view x_title, std::string_view y_title,
                         std::string_view heading) {
  if (labels.empty()) return {};
  std::optional<PlotAxis> scale = value_scale(series);
  if (!scale || !plot_axis_drawable(*scale)) return {};
  std::string out;
  std::vector<LegendEntry> legend;
  if (series.size() > 1)
    for (size_t j = 0; j < series.size(); ++j) legend.push_back({series[j].name, kBarClass[j % 4]});
  figures_axes(out, std::nullopt, scale, x_title, y_title, heading, figures_legend_left(legend));

  size_t n = labels.size();
  size_t k = std::max<size_t>(series.size(), 1);
  double slot = 408.0 / static_cast<double>(n);
  double u = std::min(0.78 * slot / static_cast<double>(k), 60.0);
  double width = std::max(u - 1, 1.0);
  size_t label_step = std::max<size_t>((n + 13) / 14, 1);
  double y0 = scale->log ? kPlotBottom : plot_map(*scale, 0);
  size_t label_limit = n < 9 ? 12 : 6;
  bool value_labels = n * k <= 16;
  bool highlight_used = !highlighted.empty();

  for (size_t i = 0; i < n; ++i) {
    double cx = 96 + (static_cast<double>(i) + 0.5) * slot;
    bool lit = std::find(highlighted.begin(), highlighted.end(), i) != highlighted.end();
    for (size_t j = 0; j < series.size(); ++j) {
      const auto& values = series[j].values;
      if (i >= values.size() || !values[i] || (scale->log && *values[i] <= 0)) continue;
      double v = *values[i];
      double left = cx - static_cast<double>(k) * u / 2 + static_cast<double>(j) * u;
      double p = plot_map(*scale, v);
      double top = std::min(p, y0);
      double height = std::max(std::fabs(p - y0), 0.5);
      if (!std::isfinite(top) || !std::isfinite(height)) continue;
      out += std::string("<rect class=\"") + bar_class(series.size(), j, highlight_used, lit) + "\" x=\"" +
             fixed1(left) + "\" y=\"" + fixed1(top) + "\" width=\"" + fixed1(width) + "\" height=\"" + fixed1(height) +
             "\"/>";
      if (!value_labels) continue;
      double ty = v >= 0 || scale->log ? top - 4 : top + std::fabs(p - y0) + 13;
      ty = std::max(ty, 55.0);
      const std::string value = figure_number(v, 4);
      const double tx = centred_on_canvas(left + u / 2, text_width(value, kValueStyle));
      out += "<text class=\"kop-bt\" x=\"" + fixed1(tx) + "\" y=\"" + fixed1(ty) + "\" text-anchor=\"middle\">" +
             xml_escape(value) + "</text>";
    }
    if (i % label_step == 0)
      out += "<text class=\"kop-t\" x=\"" + fixed1(cx) + "\" y=\"298\" text-anchor=\"middle\">" +
             xml_escape(truncate_chars(labels[i], label_limit)) + "</text>";
  }
  if (!legend.empty()) figures_legend(out, legend);
  return out;
}

std::string figures_bars_one(const std::vector<std::string>& labels, const BarSeries& series,
                             std::optional<size_t> highlighted, std::string_view x_title, std::string_view y_title,
                             std::string_view heading) {
  std::vector<size_t> lit;
  if (highlighted) lit.push_back(*highlighted);
  return figures_bars(labels, {series}, lit, x_title, y_title, heading);
}

}  // namespace ko::figures
