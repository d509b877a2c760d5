// Figure selection: which figures a computed request gets, in a fixed order
// of priority, until four are made: a sweep of the input that moves the
// answer most, the kinds of the kind table, more sweeps, and fallbacks that
// show the computed values. Everything that re-solves draws from one
// sample budget, so the kinds that run first get it first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/pack.h"
#include "engine/result.h"
#include "engine/solve.h"
#include "figures/svg/document.h"
#include "figures/kinds.h"
#include "figures/sampling.h"

namespace ko::figures {

struct FigureRequest {
  std::string key;
  InputList inputs;
  std::optional<std::string> target;
  std::optional<uint64_t> budget;  // cap on the sample solves
  std::optional<double> ms;        // milliseconds one solve takes
};

// A request's answer that is already known, with the work steps it took.
struct CachedAnswer {
  SolveResult result;
  uint64_t steps = 0;
};

// Up to four figures. A cached SOLVED answer is used as it is; otherwise
// the request is solved once here, and an answer that is not SOLVED gives
// no figures.
FigureList figures_build(const ModelPack& model, const FigureRequest& request, std::optional<CachedAnswer> cached,
                         const FigureClock& clock = steady_figure_clock(),
                         const std::vector<FigureKindEntry>& kinds = figure_kinds());

}  // namespace ko::figures
