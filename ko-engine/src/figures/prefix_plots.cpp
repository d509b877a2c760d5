// The answer over growing prefixes of word inputs (see sampled_figures.h):
// a line for one word input, a grid for two.
#include <algorithm>
#include <cmath>

#include "figures/svg/heat_map.h"
#include "figures/svg/line_chart.h"
#include "figures/sampled_figures.h"
#include "figures/svg/text.h"
#include "figures/word_inputs.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

constexpr uint64_t kMaxLinePoints = 40, kMaxGridSide = 10;

using Word = std::pair<std::string, std::string>;

struct Prefixes {
  SampleBudget& budget;
  const FigureContext& c;
  const OutputRef& target;
  std::optional<double> own;

  // The answer with each word cut to its prefix; the whole words give the
  // answer itself, which is not solved again.
  std::optional<double> value_at(const std::vector<std::pair<const Word*, size_t>>& cuts) {
    bool whole = std::all_of(cuts.begin(), cuts.end(),
                             [](const auto& cut) { return cut.second == unicode::char_count(cut.first->second); });
    if (whole) return own;
    InputList in = c.inputs;
    for (const auto& [word, k] : cuts) in = inputs_with_text(in, word->first, figures_prefix(word->second, k));
    std::optional<SolveResult> r = figures_sample_solve(budget, in);
    if (!r) return std::nullopt;
    return figures_plotted_number(figures_result_values(*budget.model, budget.key, *r), target);
  }
};

bool flat(const std::vector<double>& ys) {
  auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
  return *hi - *lo <= 1e-12 * std::max(std::fabs(*hi), std::fabs(*lo));
}

std::optional<FigureDrawing> prefix_line(Prefixes& p, const Word& a) {
  size_t length = unicode::char_count(a.second);
  uint64_t s = figures_samples_left(p.budget);
  LineSeries series;
  std::vector<double> ys;
  for (size_t k : figures_spread_positions(length, static_cast<size_t>(std::min(s, kMaxLinePoints)))) {
    if (std::optional<double> y = p.value_at({{&a, k}})) {
      series.points.emplace_back(std::make_pair(static_cast<double>(k), *y));
      ys.push_back(*y);
    }
  }
  if (ys.size() <= 2 || flat(ys) || !p.own) return std::nullopt;
  std::string y_text = output_ref_label(p.target, p.c.values);
  LineChartSpec chart;
  chart.series.push_back(std::move(series));
  chart.x_min = 1;
  chart.x_max = static_cast<double>(length);
  chart.x_title = "Length of the prefix of " + a.first;
  chart.y_title = y_text;
  chart.marker = ChartMarker{true, static_cast<double>(length), *p.own};
  chart.marker_label = "your full input";
  chart.heading = p.c.answer_line;
  FigureDrawing d;
  if (!figures_line_chart(d.body, chart)) return std::nullopt;
  d.title = truncate_chars(strip_unit_suffix(y_text), 50) + " for growing prefixes of " + a.first;
  d.description = capitalize_first(strip_unit_suffix(y_text)) + " for the first 1, 2, ... letters of " + a.first +
                  "; the last point is your full input (" + figures_series_name(p.target) + " = " +
                  figure_number(*p.own, 4) + ").";
  return d;
}

std::optional<FigureDrawing> prefix_grid(Prefixes& p, const Word& a, const Word& b) {
  uint64_t n = static_cast<uint64_t>(std::floor(std::sqrt(static_cast<double>(figures_samples_left(p.budget)))));
  if (n <= 2) return std::nullopt;
  n = std::min(n, kMaxGridSide);
  std::vector<size_t> rows = figures_spread_positions(unicode::char_count(a.second), n);
  std::vector<size_t> cols = figures_spread_positions(unicode::char_count(b.second), n);
  std::vector<std::vector<double>> cells(rows.size(), std::vector<double>(cols.size(), NAN));
  size_t valued = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < cols.size(); ++j)
      if (std::optional<double> v = p.value_at({{&a, rows[i]}, {&b, cols[j]}})) cells[i][j] = *v, ++valued;
  if (valued <= 3) return std::nullopt;
  std::string y_text = strip_unit_suffix(output_ref_label(p.target, p.c.values));
  FigureDrawing d;
  d.body = figures_heat_map(cells, figures_prefix_labels(a.second, rows), figures_prefix_labels(b.second, cols),
                            p.c.answer_line);
  d.title = truncate_chars(y_text, 50) + " for the prefixes of " + a.first + " and " + b.first;
  d.description = "Each cell: " + lower_first_word(y_text) + " for the first letters of " + a.first +
                  " (row, its last letters shown) and of " + b.first +
                  " (column); the bottom-right cell is your full input.";
  return d;
}

}  // namespace

std::optional<FigureDrawing> figures_prefix_plots(SampleBudget& budget, const FigureContext& c) {
  if (c.output_refs.empty() || c.output_refs.front().index) return std::nullopt;
  std::vector<Word> words = figures_letter_inputs(c, 2);
  if (words.empty()) return std::nullopt;
  const OutputRef& target = c.output_refs.front();
  Prefixes p{budget, c, target, figures_plotted_number(c.values, target)};
  if (words.size() == 1) return prefix_line(p, words[0]);
  return prefix_grid(p, words[0], words[1]);
}

}  // namespace ko::figures
