// The figure kinds that figure selection runs beside the sweep plots, in
// one table: each kind is one entry naming its place in the order of
// priority and the function that draws it. A kind that is not in the table
// is simply not drawn.
#pragma once

#include <cstddef>
#include <vector>

#include "figures/context.h"
#include "figures/svg/document.h"
#include "figures/sample_axis.h"
#include "figures/sampling.h"

namespace ko::figures {

// The places a kind can take, in the order figure selection runs them.
// The alternatives (Network to LetterShifts) are all drawn, in this order,
// and at most the first two drawings are kept.
enum class FigureKindId {
  ChoiceBars,    // an input with 2 to 12 choices, as bars
  TruthTables,   // logic inputs: truth tables or Karnaugh maps
  Genotypes,     // genotype inputs (may give several figures)
  Network,       // alternatives from here
  Points,
  ComplexRoots,
  Series,
  HeatMap,
  NamedValues,   // bars of an object output's numbers
  LetterShifts,  // alternatives up to here
  Grid,          // the answer's category over the two best axes
  PrefixPlots,
  SideBySide,
};

// What a kind is given. `axes` are the ranked sample axes, best first;
// `minimum` is the least number of values the side-by-side and named-value
// kinds show (2, or 1 in the last fallbacks).
struct FigureKindCall {
  SampleBudget& budget;
  const FigureContext& context;
  const std::vector<SampleAxis>& axes;
  size_t minimum = 2;
};

using FigureKindFn = std::vector<FigureDrawing> (*)(const FigureKindCall& call);

struct FigureKindEntry {
  FigureKindId id;
  FigureKindFn draw;
};

// The table of kinds.
const std::vector<FigureKindEntry>& figure_kinds();

// The drawings of the first entry of `kinds` with this id (none when the
// kind is not in the table).
std::vector<FigureDrawing> draw_figure_kind(const std::vector<FigureKindEntry>& kinds, FigureKindId id,
                                            const FigureKindCall& call);

}  // namespace ko::figures
