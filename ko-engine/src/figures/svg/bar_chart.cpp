// The bar chart (see bar_chart.h).
#include "figures/svg/bar_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// The value written over (or under) a bar, one per bar in drawing order.
struct ValueLabel {
  double value = 0;
  double centre = 0;  // the middle of the bar's room across
  double baseline = 0;
  bool lit = false;  // over a highlighted bar: kept before the others
  uint32_t digits = 4;
  std::string text;
  Anchored at{0, "middle"};
  Box box{0, 0, 0, 0};  // with a little room on each side, so neighbours never read as one number
  bool on_other_bar = false;
  bool shown = true;
};

// Fewer digits than this say too little of a value; such a label is left out instead.
constexpr uint32_t kFewestDigits = 3;

// Writes label `a` with d significant digits where it covers no bar but its
// own: centred on its bar (kept right of the plot's left edge, clear of the
// value axis's labels, and on the canvas); else starting at its bar's left
// edge or ending at its right edge, over the lower neighbour; else centred.
void set_label(std::vector<ValueLabel>& labels, size_t a, uint32_t d, const std::vector<Box>& bars) {
  ValueLabel& l = labels[a];
  l.digits = d;
  l.text = figure_number(l.value, d);
  double w = text_width(l.text, kValueStyle);
  const Box& own = bars[a];
  std::vector<Anchored> places{{std::max(centred_on_canvas(l.centre, w), kPlotLeft + w / 2), "middle"}};
  if (own.left + w <= kCanvasWidth - kCanvasMargin) places.push_back({own.left, "start"});
  if (own.right - w >= kPlotLeft) places.push_back({own.right, "end"});
  for (const Anchored& at : places) {
    l.at = at;
    l.box = text_box(at.x, at.anchor, l.baseline, w, kValueStyle).widened(2, 0);
    // A number has no descenders: its ink ends at the baseline.
    Box ink{l.box.left, l.box.top, l.box.right, l.baseline};
    l.on_other_bar = false;
    for (size_t b = 0; b < bars.size(); ++b) l.on_other_bar |= b != a && bars[b].meets(ink);
    if (!l.on_other_bar) return;
  }
  l.at = places.front();
  l.box = text_box(l.at.x, l.at.anchor, l.baseline, w, kValueStyle).widened(2, 0);
}

// Value labels that would run into each other or onto another bar are
// first written with fewer significant digits (rounded, so each still
// reads right as far as it goes), both of a meeting pair one digit at a
// time; those that still meet a label or cover another bar are left out,
// keeping the labels of highlighted bars first and then from left to right.
void fit_value_labels(std::vector<ValueLabel>& labels, const std::vector<Box>& bars) {
  for (size_t a = 0; a < labels.size(); ++a) set_label(labels, a, 4, bars);
  for (bool shortened = true; shortened;) {
    shortened = false;
    std::vector<bool> crowded(labels.size(), false);
    for (size_t a = 0; a < labels.size(); ++a) {
      crowded[a] = crowded[a] || labels[a].on_other_bar;
      for (size_t b = a + 1; b < labels.size(); ++b)
        if (labels[a].box.meets(labels[b].box)) crowded[a] = crowded[b] = true;
    }
    for (size_t a = 0; a < labels.size(); ++a) {
      if (!crowded[a] || labels[a].digits <= kFewestDigits) continue;
      set_label(labels, a, labels[a].digits - 1, bars);
      shortened = true;
    }
  }
  std::vector<size_t> order(labels.size());
  for (size_t a = 0; a < order.size(); ++a) order[a] = a;
  std::stable_partition(order.begin(), order.end(), [&](size_t a) { return labels[a].lit; });
  std::vector<Box> kept;
  for (size_t a : order) {
    ValueLabel& l = labels[a];
    l.shown = !l.on_other_bar && std::none_of(kept.begin(), kept.end(), [&](const Box& k) { return k.meets(l.box); });
    if (l.shown) kept.push_back(l.box);
  }
}

// Where the bars of a chart go: n categories of slot units, k bars of u
// units side by side in each, standing on y0.
struct BarGeometry {
  size_t n, k;
  double slot, u, y0;
  bool value_labels;  // few enough bars to write each one's value
  double centre(size_t i) const { return 96 + (static_cast<double>(i) + 0.5) * slot; }
};

struct Bar {
  size_t i, j;  // category and series
  double left, top, height;
};

bool is_lit(const std::vector<size_t>& highlighted, size_t i) {
  return std::find(highlighted.begin(), highlighted.end(), i) != highlighted.end();
}

// The bars that can be drawn, category by category and series by series,
// and, when bars are few, one value label per bar placed where it is read.
void place_bars(const std::vector<BarSeries>& series, const PlotAxis& scale, const BarGeometry& g,
                const std::vector<size_t>& highlighted, std::vector<Bar>& bars, std::vector<ValueLabel>& values) {
  for (size_t i = 0; i < g.n; ++i) {
    for (size_t j = 0; j < series.size(); ++j) {
      const auto& vs = series[j].values;
      if (i >= vs.size() || !vs[i] || (scale.log && *vs[i] <= 0)) continue;
      double v = *vs[i];
      double left = g.centre(i) - static_cast<double>(g.k) * g.u / 2 + static_cast<double>(j) * g.u;
      double p = plot_map(scale, v);
      double top = std::min(p, g.y0);
      double height = std::max(std::fabs(p - g.y0), 0.5);
      if (!std::isfinite(top) || !std::isfinite(height)) continue;
      bars.push_back(Bar{i, j, left, top, height});
      if (!g.value_labels) continue;
      double ty = v >= 0 || scale.log ? top - 4 : top + std::fabs(p - g.y0) + 13;
      ValueLabel& l = values.emplace_back();
      l.value = v, l.centre = left + g.u / 2, l.baseline = std::max(ty, 55.0);
      l.lit = series.size() == 1 && is_lit(highlighted, i);
    }
  }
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
  BarGeometry g{n, k, slot, u, scale->log ? kPlotBottom : plot_map(*scale, 0), n * k <= 16};
  double width = std::max(u - 1, 1.0);
  size_t label_step = std::max<size_t>((n + 13) / 14, 1);
  size_t label_limit = n < 9 ? 12 : 6;
  bool highlight_used = !highlighted.empty();

  std::vector<Bar> bars;
  std::vector<ValueLabel> values;
  place_bars(series, *scale, g, highlighted, bars, values);
  std::vector<Box> bar_boxes;
  for (const Bar& b : bars) bar_boxes.push_back(Box{b.left, b.top, b.left + width, b.top + b.height});
  fit_value_labels(values, bar_boxes);

  // Bars and value labels of a category come before its category label.
  size_t b = 0;
  for (size_t i = 0; i < n; ++i) {
    for (; b < bars.size() && bars[b].i == i; ++b) {
      const Bar& bar = bars[b];
      out += std::string("<rect class=\"") + bar_class(series.size(), bar.j, highlight_used, is_lit(highlighted, i)) +
             "\" x=\"" + fixed1(bar.left) + "\" y=\"" + fixed1(bar.top) + "\" width=\"" + fixed1(width) +
             "\" height=\"" + fixed1(bar.height) + "\"/>";
      if (!g.value_labels || !values[b].shown) continue;
      out += "<text class=\"kop-bt\" x=\"" + fixed1(values[b].at.x) + "\" y=\"" + fixed1(values[b].baseline) +
             "\" text-anchor=\"" + values[b].at.anchor + "\">" + xml_escape(values[b].text) + "</text>";
    }
    if (i % label_step == 0)
      out += "<text class=\"kop-t\" x=\"" + fixed1(g.centre(i)) + "\" y=\"298\" text-anchor=\"middle\">" +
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
