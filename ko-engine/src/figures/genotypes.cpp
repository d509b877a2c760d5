// Genotype charts (see sampled_figures.h): bars for each genotype of each
// gene of the last genotype input, and a grid over the first genes of the
// first two, each bar and cell but the user's own solved again.
#include <cmath>

#include "figures/svg/bar_chart.h"
#include "figures/genotype_text.h"
#include "figures/svg/heat_map.h"
#include "figures/sampled_figures.h"
#include "figures/svg/text.h"

namespace ko::figures {

namespace {

constexpr uint64_t kGridSolves = 8;

struct Plotted {
  OutputRef ref;
  std::optional<double> v;
  std::string label;      // with its unit
  std::string plain;      // without it
  std::string ref_text;
  std::string value_text;
};

std::optional<double> solved_value(SampleBudget& budget, const InputList& inputs, const OutputRef& ref) {
  std::optional<SolveResult> r = figures_sample_solve(budget, inputs);
  if (!r) return std::nullopt;
  return figures_plotted_number(figures_result_values(*budget.model, budget.key, *r), ref);
}

std::string typed(const std::pair<char, char>& gene) { return std::string{gene.first, gene.second}; }

std::optional<FigureDrawing> gene_bars(SampleBudget& budget, const FigureContext& c, const GenotypeInput& l,
                                       const Plotted& p) {
  if (figures_samples_left(budget) < 2 * l.genes.size()) return std::nullopt;
  std::vector<std::string> labels;
  BarSeries bars;
  std::vector<size_t> highlighted;
  for (size_t g = 0; g < l.genes.size(); ++g) {
    for (const std::string& t : figures_gene_variants(l.genes[g].first, l.genes[g].second)) {
      if (t == typed(l.genes[g])) {
        highlighted.push_back(labels.size());
        bars.values.push_back(p.v);
      } else {
        InputList in = inputs_with_text(c.inputs, l.name, figures_replace_gene(l.genes, g, t));
        bars.values.push_back(solved_value(budget, in, p.ref));
      }
      labels.push_back(t);
    }
  }
  size_t present = 0;
  for (const auto& v : bars.values) present += v.has_value();
  if (present <= 1) return std::nullopt;
  FigureDrawing d;
  d.body = figures_bars(labels, {bars}, highlighted, "Genotype of one gene of " + l.name, p.label, c.answer_line);
  if (d.body.empty()) return std::nullopt;
  d.title = truncate_chars(capitalize_first(p.plain), 50) + " for each genotype of each gene of " + l.name;
  d.description = "Each bar: " + lower_first_word(p.plain) + " with one gene of " + l.name +
                  " changed to the genotype under it, every other gene and input as you entered them. Highlighted: "
                  "your " + l.name + " = " + l.text + ", which gives " + p.ref_text + " = " + p.value_text + ".";
  return d;
}

std::optional<FigureDrawing> first_gene_grid(SampleBudget& budget, const FigureContext& c, const GenotypeInput& a,
                                             const GenotypeInput& b, const Plotted& p) {
  if (figures_samples_left(budget) < kGridSolves) return std::nullopt;
  std::vector<std::string> rows = figures_gene_variants(a.genes[0].first, a.genes[0].second);
  std::vector<std::string> cols = figures_gene_variants(b.genes[0].first, b.genes[0].second);
  std::vector<std::vector<double>> cells(3, std::vector<double>(3, NAN));
  size_t finite = 0;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) {
      std::optional<double> x;
      if (rows[i] == typed(a.genes[0]) && cols[j] == typed(b.genes[0])) {
        x = p.v;
      } else {
        InputList in = inputs_with_text(c.inputs, a.name, figures_replace_gene(a.genes, 0, rows[i]));
        in = inputs_with_text(in, b.name, figures_replace_gene(b.genes, 0, cols[j]));
        x = solved_value(budget, in, p.ref);
      }
      if (x) cells[i][j] = *x, ++finite;
    }
  }
  if (finite < 4) return std::nullopt;
  std::vector<std::string> row_labels, col_labels;
  for (const std::string& t : rows) row_labels.push_back(a.name + " " + t);
  for (const std::string& t : cols) col_labels.push_back(b.name + " " + t);
  FigureDrawing d;
  d.body = figures_heat_map(cells, row_labels, col_labels, c.answer_line);
  d.title = truncate_chars(capitalize_first(p.plain), 40) + " for every genotype of the first gene of " + a.name +
            " and " + b.name;
  d.description = "Each cell: " + lower_first_word(p.plain) + " with the first gene of " + a.name + " (row) and of " +
                  b.name + " (column) as labelled, every other gene and input as you entered them (your " + a.name +
                  " = " + a.text + ", " + b.name + " = " + b.text + "; " + p.ref_text + " = " + p.value_text + ").";
  return d;
}

}  // namespace

std::vector<FigureDrawing> figures_genotype_chart(SampleBudget& budget, const FigureContext& c) {
  if (c.output_refs.empty()) return {};
  std::vector<GenotypeInput> inputs = figures_genotype_inputs(c);
  if (inputs.size() < 2) return {};
  std::string letters = figures_gene_letters(inputs.front().genes);
  for (const GenotypeInput& g : inputs)
    if (figures_gene_letters(g.genes) != letters) return {};
  Plotted p;
  p.ref = c.output_refs.front();
  p.v = figures_plotted_number(c.values, p.ref);
  p.label = output_ref_label(p.ref, c.values);
  p.plain = strip_unit_suffix(p.label);
  p.ref_text = figures_series_name(p.ref);
  p.value_text = p.v ? figure_number(*p.v, 4) : std::string();
  std::vector<FigureDrawing> out;
  if (auto bars = gene_bars(budget, c, inputs.back(), p)) out.push_back(std::move(*bars));
  if (auto grid = first_gene_grid(budget, c, inputs[0], inputs[1], p)) out.push_back(std::move(*grid));
  return out;
}

}  // namespace ko::figures
