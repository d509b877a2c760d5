// The figure kinds that solve the capability again at other inputs: bars
// over the choices of an input, truth tables of logic inputs, genotype
// charts, roots traced in the complex plane, the region map of a category
// over two inputs, and plots over the prefixes of word inputs. Every solve
// draws from the request's sample budget; a kind tests the budget before
// its first solve and draws nothing rather than a figure it cannot finish.
#pragma once

#include <optional>
#include <vector>

#include "figures/context.h"
#include "figures/svg/document.h"
#include "figures/sample_axis.h"
#include "figures/sampling.h"

namespace ko::figures {

// The answer group's first value for every choice of the first input with
// 2 to 12 choices whose bars differ; the user's choice is highlighted and
// not solved again.
std::optional<FigureDrawing> figures_choice_bars(SampleBudget& budget, const FigureContext& c);

// The answer for every assignment of true and false to the variables of an
// assignment input or of formula inputs: a table for 1 to 4 variables, a
// Karnaugh map for 5 or 6.
std::optional<FigureDrawing> figures_truth_table(SampleBudget& budget, const FigureContext& c);

// Over genotype inputs ("AaBb"): bars for each genotype of each gene of the
// last one, then a 3 x 3 grid over the first genes of the first two.
std::vector<FigureDrawing> figures_genotype_chart(SampleBudget& budget, const FigureContext& c);

// Up to four complex outputs as points, traced while `swept` runs over its
// sweep range.
std::optional<FigureDrawing> figures_complex_roots(SampleBudget& budget, const FigureContext& c,
                                                   const SampleAxis* swept);

// The category that `first`'s label output takes over a grid of values of
// `first` (across) and `second` (up).
std::optional<FigureDrawing> figures_grid(SampleBudget& budget, const FigureContext& c, const SampleAxis& first,
                                          const SampleAxis& second);

// The answer over the prefixes of one word input (a line) or two (a grid).
std::optional<FigureDrawing> figures_prefix_plots(SampleBudget& budget, const FigureContext& c);

// The list thinned to n values spread evenly over it (first and last kept).
std::vector<double> figures_thin_values(const std::vector<double>& values, size_t n);

}  // namespace ko::figures
