// The region map (see sampled_figures.h): the category the answer gives
// (a yes/no or short text) over a grid of values of two inputs around the
// entered ones, each answered cell coloured by its category.
#include <algorithm>
#include <cmath>

#include "figures/svg/plot.h"
#include "figures/sampled_figures.h"
#include "figures/sweep_values.h"
#include "figures/svg/text.h"

namespace ko::figures {

namespace {

constexpr size_t kMinSide = 5, kMaxSide = 11, kMaxCategories = 4, kMinCells = 8;
constexpr const char* kSwatchClass[] = {"kop-b", "kop-b2", "kop-b3", "kop-b4"};

struct GridCell {
  size_t i;
  size_t j;
  size_t category;
};

// The scale of one side: the sample values' ends, apart and 6 % wider.
std::pair<double, double> side_range(const std::vector<double>& vs) {
  double lo = vs.front(), hi = vs.back();
  if (lo >= hi || !std::isfinite(hi - lo)) {
    double pad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
    lo -= pad, hi += pad;
  }
  double m = 0.06 * (hi - lo);
  return {lo - m, hi + m};
}

// The low and high edge of cell k along a side of sample values.
std::pair<double, double> cell_edges(const std::vector<double>& vs, size_t k) {
  size_t n = vs.size();
  double lo = k > 0 ? (vs[k - 1] + vs[k]) / 2 : n > 1 ? vs[0] - (vs[1] - vs[0]) / 2 : vs[0];
  double hi = k + 1 < n ? (vs[k] + vs[k + 1]) / 2 : n > 1 ? vs[k] + (vs[k] - vs[k - 1]) / 2 : vs[k];
  return {lo, hi};
}

std::optional<std::string> category_in(const std::vector<FigureValue>& values, const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  for (const FigureValue& v : values)
    if (v.name == *name) return input_value_short_text(v.value);
  return std::nullopt;
}

}  // namespace

std::vector<double> figures_thin_values(const std::vector<double>& values, size_t n) {
  if (values.size() <= n || n < 2) return values;
  std::vector<double> out;
  for (size_t i = 0; i < n; ++i) out.push_back(values[i * (values.size() - 1) / (n - 1)]);
  return out;
}

std::optional<FigureDrawing> figures_grid(SampleBudget& budget, const FigureContext& c, const SampleAxis& first,
                                          const SampleAxis& second) {
  uint64_t s = figures_samples_left(budget);
  uint64_t m = std::max<uint64_t>(std::min<uint64_t>(s, 25), s * 6 / 10);
  size_t k = static_cast<size_t>(std::floor(std::sqrt(static_cast<double>(std::min<uint64_t>(m, 121)))));
  if (k < kMinSide) return std::nullopt;
  size_t n = std::min(k, kMaxSide);
  std::vector<double> xs = figures_thin_values(figures_sweep_samples(first, n - 1), n);
  std::vector<double> ys = figures_thin_values(figures_sweep_samples(second, n - 1), n);
  if (xs.empty() || ys.empty()) return std::nullopt;

  std::vector<std::string> categories;
  std::vector<GridCell> cells;
  for (size_t j = 0; j < ys.size(); ++j) {
    for (size_t i = 0; i < xs.size(); ++i) {
      InputList in = sample_inputs_at(sample_inputs_at(c.inputs, first, xs[i]), second, ys[j]);
      std::optional<SolveResult> r = figures_sample_solve(budget, in);
      if (!r) continue;
      std::optional<std::string> label =
          category_in(figures_result_values(*budget.model, budget.key, *r), first.label_output);
      if (!label) continue;
      size_t at = std::find(categories.begin(), categories.end(), *label) - categories.begin();
      if (at == categories.size()) {
        if (categories.size() >= kMaxCategories) return std::nullopt;
        categories.push_back(*label);
      }
      cells.push_back(GridCell{i, j, at});
    }
  }
  if (categories.size() < 2 || cells.size() < kMinCells) return std::nullopt;

  auto [x0, x1] = side_range(xs);
  auto [y0, y1] = side_range(ys);
  PlotAxis xa = x_plot_axis(x0, x1, false), ya = y_plot_axis(y0, y1, false);
  if (!plot_axis_drawable(xa) || !plot_axis_drawable(ya)) return std::nullopt;
  double ring_x = plot_map(xa, first.value), ring_y = plot_map(ya, second.value);
  if (!std::isfinite(ring_x) || !std::isfinite(ring_y)) return std::nullopt;

  FigureDrawing d;
  for (const GridCell& cell : cells) {
    auto [xlo, xhi] = cell_edges(xs, cell.i);
    auto [ylo, yhi] = cell_edges(ys, cell.j);
    double left = std::max(plot_map(xa, xlo), kPlotLeft), right = std::min(plot_map(xa, xhi), kPlotRight);
    double top = std::max(plot_map(ya, yhi), kPlotTop), bottom = std::min(plot_map(ya, ylo), kPlotBottom);
    if (!(right > left) || !(bottom > top) || !std::isfinite(right - left) || !std::isfinite(bottom - top)) continue;
    d.body += std::string("<rect class=\"") + kSwatchClass[cell.category] + "\" x=\"" + fixed1(left) + "\" y=\"" +
              fixed1(top) + "\" width=\"" + fixed1(right - left) + "\" height=\"" + fixed1(bottom - top) + "\"/>";
  }
  std::vector<LegendEntry> legend;
  for (size_t i = 0; i < categories.size(); ++i) legend.push_back({categories[i], kSwatchClass[i]});
  figures_axes(d.body, xa, ya, figures_input_axis_title(first), figures_input_axis_title(second), c.answer_line,
               figures_legend_left(legend));
  d.body += "<circle class=\"kop-k\" cx=\"" + fixed1(ring_x) + "\" cy=\"" + fixed1(ring_y) + "\" r=\"8\"/>";
  d.body += "<circle class=\"kop-m\" cx=\"" + fixed1(ring_x) + "\" cy=\"" + fixed1(ring_y) + "\" r=\"4\"/>";
  figures_legend(d.body, legend);

  std::string label = capitalize_first(figures_output_label(c.values, first.label_output.value_or("")));
  std::string a = figures_input_name(first), b = figures_input_name(second);
  d.title = truncate_chars(label, 50) + " over " + a + " and " + b;
  d.description = label + " for " + std::to_string(cells.size()) + " " + std::to_string(xs.size()) + " x " +
                  std::to_string(ys.size()) + " combinations of " + a + " and " + b +
                  " around your inputs (the other inputs as entered); the ring marks your inputs, which give " +
                  category_in(c.values, first.label_output).value_or("") + ". Blank cells admit no answer.";
  return d;
}

}  // namespace ko::figures
