// Lists of numbers in the answer (see answer_figures.h): lists plotted
// against an increasing list, or the first list entry by entry with the
// lists that look like it.
#include <algorithm>
#include <cmath>

#include "figures/answer_figures.h"
#include "figures/svg/bar_chart.h"
#include "figures/svg/line_chart.h"
#include "figures/svg/plot.h"
#include "figures/svg/text.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

constexpr size_t kMaxListEntries = 400, kMaxSeries = 3, kMaxDots = 200, kMaxStems = 40, kMaxBars = 40;
constexpr const char* kLineClass[] = {"kop-c", "kop-c2", "kop-c3"};
constexpr const char* kDotClass[] = {"kop-d", "kop-d2", "kop-d3"};
constexpr const char* kSwatchClass[] = {"kop-b", "kop-b2", "kop-b3"};

std::vector<NumericList> numeric_lists(const std::vector<FigureValue>& values) {
  std::vector<NumericList> out;
  for (const FigureValue& v : values) {
    if (!v.value.is_array() || v.value.items().size() < 2 || v.value.items().size() > kMaxListEntries) continue;
    if (auto xs = input_number_list(v.value.items())) out.push_back(NumericList{&v, std::move(*xs)});
  }
  return out;
}

bool whole_numbers(const std::vector<double>& xs) {
  return std::all_of(xs.begin(), xs.end(), [](double x) { return x == std::trunc(x); });
}

bool increasing(const std::vector<double>& xs) {
  for (size_t i = 1; i < xs.size(); ++i)
    if (!(xs[i] > xs[i - 1])) return false;
  return true;
}

std::string first_chars(std::string_view s, size_t n) {
  return std::string(s.substr(0, unicode::byte_offset_of(s, n)));
}

std::string last_chars(std::string_view s, size_t n) {
  size_t count = unicode::char_count(s);
  return std::string(s.substr(unicode::byte_offset_of(s, count - n)));
}

bool like_names(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.size() < 3 && b.size() < 3) return true;
  if (unicode::char_count(a) < 3 || unicode::char_count(b) < 3) return false;
  return first_chars(a, 3) == first_chars(b, 3) || last_chars(a, 3) == last_chars(b, 3);
}

// The scale from the least to the greatest value, moved apart when they
// coincide, then 6 % wider on each side; tiny values are carried in units
// of their own (tiny_data_exp10), so that the margins keep their digits.
PlotAxis padded_axis(double lo, double hi, bool vertical) {
  int e = tiny_data_exp10(lo, hi);
  lo = times_pow10(lo, e), hi = times_pow10(hi, e);
  if (!(hi > lo) || !std::isfinite(hi - lo)) {
    double pad = lo == 0 ? 1 : 0.1 * std::fabs(lo);
    lo -= pad, hi += pad;
  }
  double m = 0.06 * (hi - lo);
  return vertical ? y_plot_axis(lo - m, hi + m, false, e) : x_plot_axis(lo - m, hi + m, false, e);
}

std::string whole_output_title(const FigureContext& c, const NumericList& list) {
  return output_ref_label({list.output->name, {}}, c.values);
}

std::optional<FigureDrawing> plotted_against(const FigureContext& c, const NumericList& x,
                                             const std::vector<const NumericList*>& series) {
  std::string x_title = whole_output_title(c, x);
  std::string y_title = series.size() == 1 ? whole_output_title(c, *series.front()) : "Value";
  PlotAxis xa = padded_axis(*std::min_element(x.values.begin(), x.values.end()),
                            *std::max_element(x.values.begin(), x.values.end()), false);
  double ylo = 0, yhi = 0;
  for (const NumericList* s : series)
    for (double y : s->values) ylo = std::min(ylo, y), yhi = std::max(yhi, y);
  PlotAxis ya = padded_axis(ylo, yhi, true);
  if (!plot_axis_drawable(xa) || !plot_axis_drawable(ya)) return std::nullopt;

  std::vector<LegendEntry> legend;
  if (series.size() > 1)
    for (size_t k = 0; k < series.size(); ++k) legend.push_back({series[k]->output->name, kSwatchClass[k]});
  FigureDrawing d;
  figures_axes(d.body, xa, ya, x_title, y_title, c.answer_line, figures_legend_left(legend));
  std::string zero = fixed1(plot_map(ya, 0));
  for (size_t k = 0; k < series.size(); ++k) {
    std::vector<std::optional<std::pair<double, double>>> points;
    for (size_t i = 0; i < x.values.size(); ++i) points.emplace_back(std::make_pair(x.values[i], series[k]->values[i]));
    d.body += std::string("<path class=\"") + kLineClass[k] + "\" d=\"" + figures_path_data(points, xa, ya) + "\"/>";
    bool stems = points.size() <= kMaxStems;
    for (size_t i = 0; i < points.size() && i < kMaxDots; ++i) {
      std::string px = fixed1(plot_map(xa, points[i]->first)), py = fixed1(plot_map(ya, points[i]->second));
      if (stems) d.body += "<line class=\"kop-g\" x1=\"" + px + "\" y1=\"" + zero + "\" x2=\"" + px + "\" y2=\"" + py + "\"/>";
      d.body += std::string("<circle class=\"") + kDotClass[k] + "\" cx=\"" + px + "\" cy=\"" + py + "\" r=\"3.5\"/>";
    }
  }
  std::string names;
  if (!legend.empty()) figures_legend(d.body, legend);
  for (size_t k = 0; k < series.size(); ++k) names += (k ? " and " : "") + series[k]->output->name;
  d.title = truncate_chars(strip_unit_suffix(y_title), 50) + " against " +
            lower_first_word(truncate_chars(strip_unit_suffix(x_title), 50));
  d.description = "The computed " + names + " plotted against " + x.output->name + " (" +
                  std::to_string(x.values.size()) + " points, from your inputs).";
  return d;
}

// The number of a list's first entry: the index its meaning starts a range
// of entries with ("c_0 .. c_n" counts from 0, "x_1 .. x_n" from 1); 1 when
// the meaning names none.
uint64_t first_entry_number(std::string_view meaning) {
  for (size_t at = meaning.find('_'); at != std::string_view::npos; at = meaning.find('_', at + 1)) {
    size_t end = at + 1;
    while (end < meaning.size() && meaning[end] >= '0' && meaning[end] <= '9') ++end;
    if (end == at + 1 || end - at > 4) continue;
    std::string_view rest = meaning.substr(end);
    if (rest.starts_with(" ..") || rest.starts_with("..")) return std::stoull(std::string(meaning.substr(at + 1, end - at - 1)));
  }
  return 1;
}

std::vector<std::string> entry_labels(const FigureContext& c, size_t n, uint64_t first) {
  for (const FigureValue& v : c.values) {
    if (!v.value.is_array() || v.value.items().size() != n) continue;
    const JsonValue::Array& items = v.value.items();
    if (!std::all_of(items.begin(), items.end(), [](const JsonValue& i) { return i.is_string(); })) continue;
    std::vector<std::string> out;
    for (const JsonValue& i : items) out.push_back(truncate_chars(i.text(), 10));
    return out;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(std::to_string(first + i));
  return out;
}

std::optional<FigureDrawing> every_entry(const FigureContext& c, const std::vector<NumericList>& lists) {
  const NumericList& p = lists.front();
  std::vector<const NumericList*> group = figures_similar_lists(lists, p);
  size_t n = p.values.size();
  const std::string& unit = p.output->unit;
  std::string y_title = group.size() == 1 ? whole_output_title(c, p)
                                          : "Value" + (unit.empty() || unit == "1" ? std::string() : " (" + unit + ")");
  uint64_t first = first_entry_number(p.output->meaning);
  FigureDrawing d;
  if (n <= kMaxBars) {
    std::vector<BarSeries> bars;
    for (const NumericList* l : group) bars.push_back(BarSeries{l->output->name, {l->values.begin(), l->values.end()}});
    d.body = figures_bars(entry_labels(c, n, first), bars, {}, "Entry", y_title, c.answer_line);
    if (d.body.empty()) return std::nullopt;
  } else {
    LineChartSpec chart;
    for (const NumericList* l : group) {
      LineSeries s{l->output->name, {}};
      for (size_t i = 0; i < n; ++i) s.points.emplace_back(std::make_pair(static_cast<double>(first + i), l->values[i]));
      chart.series.push_back(std::move(s));
    }
    chart.x_min = static_cast<double>(first);
    chart.x_max = static_cast<double>(first + n - 1);
    chart.x_title = "Entry";
    chart.y_title = y_title;
    chart.heading = c.answer_line;
    chart.discrete = true;
    if (!figures_line_chart(d.body, chart)) return std::nullopt;
  }
  std::string names;
  for (size_t i = 0; i < group.size(); ++i) names += (i ? ", " : "") + group[i]->output->name;
  d.title = group.size() == 1 ? figures_computed_title(strip_unit_suffix(y_title)) : "The computed " + names;
  std::string shown;
  for (size_t i = 0; i < n && i < 8; ++i) shown += (i ? ", " : "") + figure_number(p.values[i], 4);
  d.description = "Every entry of " + names + " as computed for your inputs (" + std::to_string(n) + " entries" +
                  (group.size() > 1 ? ", " + p.output->name + " first" : std::string()) + ": " + shown +
                  (n > 8 ? ", ..." : "") + ").";
  return d;
}

}  // namespace

std::vector<const NumericList*> figures_similar_lists(const std::vector<NumericList>& lists,
                                                      const NumericList& primary) {
  std::vector<const NumericList*> out{&primary};
  bool whole = whole_numbers(primary.values);
  for (const NumericList& l : lists) {
    if (out.size() >= kMaxSeries) break;
    if (&l == &primary || l.values.size() != primary.values.size()) continue;
    if (l.output->unit != primary.output->unit || whole_numbers(l.values) != whole) continue;
    if (like_names(l.output->name, primary.output->name)) out.push_back(&l);
  }
  return out;
}

std::optional<FigureDrawing> figures_series(const FigureContext& c) {
  std::vector<NumericList> lists = numeric_lists(c.values);
  if (lists.empty()) return std::nullopt;
  for (const NumericList& x : lists) {
    if (x.values.size() < 4 || !increasing(x.values)) continue;
    std::vector<const NumericList*> series;
    for (const NumericList& l : lists) {
      if (series.size() >= kMaxSeries) break;
      if (l.output->name != x.output->name && l.values.size() == x.values.size() && !whole_numbers(l.values))
        series.push_back(&l);
    }
    if (!series.empty()) return plotted_against(c, x, series);
  }
  return every_entry(c, lists);
}

}  // namespace ko::figures
