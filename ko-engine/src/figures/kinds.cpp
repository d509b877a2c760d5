// The table of figure kinds (see kinds.h), in the order of priority figure
// selection runs them; each entry adapts a kind to the common call.
#include "figures/kinds.h"

#include "figures/answer_figures.h"
#include "figures/sampled_figures.h"

namespace ko::figures {

namespace {

std::vector<FigureDrawing> listed(std::optional<FigureDrawing> d) {
  std::vector<FigureDrawing> out;
  if (d) out.push_back(std::move(*d));
  return out;
}

std::vector<FigureDrawing> choice_bars(const FigureKindCall& k) { return listed(figures_choice_bars(k.budget, k.context)); }
std::vector<FigureDrawing> truth_tables(const FigureKindCall& k) { return listed(figures_truth_table(k.budget, k.context)); }
std::vector<FigureDrawing> genotypes(const FigureKindCall& k) { return figures_genotype_chart(k.budget, k.context); }
std::vector<FigureDrawing> network(const FigureKindCall& k) { return listed(figures_network(k.context)); }
std::vector<FigureDrawing> points(const FigureKindCall& k) { return listed(figures_points(k.context)); }
std::vector<FigureDrawing> complex_roots(const FigureKindCall& k) {
  return listed(figures_complex_roots(k.budget, k.context, k.axes.empty() ? nullptr : &k.axes.front()));
}
std::vector<FigureDrawing> series(const FigureKindCall& k) { return listed(figures_series(k.context)); }
std::vector<FigureDrawing> heat_map(const FigureKindCall& k) { return listed(figures_matrix_heat_map(k.context)); }
std::vector<FigureDrawing> named_values(const FigureKindCall& k) {
  return listed(figures_named_values(k.context, k.minimum));
}
std::vector<FigureDrawing> letter_shifts(const FigureKindCall& k) { return listed(figures_letter_shifts(k.context)); }
std::vector<FigureDrawing> grid(const FigureKindCall& k) {
  if (k.axes.size() < 2) return {};
  return listed(figures_grid(k.budget, k.context, k.axes[0], k.axes[1]));
}
std::vector<FigureDrawing> prefix_plots(const FigureKindCall& k) {
  return listed(figures_prefix_plots(k.budget, k.context));
}
std::vector<FigureDrawing> side_by_side(const FigureKindCall& k) {
  return listed(figures_side_by_side(k.context, k.minimum));
}

}  // namespace

const std::vector<FigureKindEntry>& figure_kinds() {
  using K = FigureKindId;
  static const std::vector<FigureKindEntry> table = {
      {K::ChoiceBars, choice_bars}, {K::TruthTables, truth_tables}, {K::Genotypes, genotypes},
      {K::Network, network},        {K::Points, points},            {K::ComplexRoots, complex_roots},
      {K::Series, series},          {K::HeatMap, heat_map},         {K::NamedValues, named_values},
      {K::LetterShifts, letter_shifts}, {K::Grid, grid},            {K::PrefixPlots, prefix_plots},
      {K::SideBySide, side_by_side},
  };
  return table;
}

std::vector<FigureDrawing> draw_figure_kind(const std::vector<FigureKindEntry>& kinds, FigureKindId id,
                                            const FigureKindCall& call) {
  for (const FigureKindEntry& k : kinds)
    if (k.id == id && k.draw) return k.draw(call);
  return {};
}

}  // namespace ko::figures
