// The inputs worth varying: every input of a request that could be swept
// becomes a sample axis, and the axes are ranked by how strongly the answer
// reacts when each is moved a little (a few probe solves per axis). The
// ranking also marks on each axis what its sweep should plot and label and
// over what kind of range the effect showed.
#pragma once

#include <vector>

#include "figures/context.h"
#include "figures/sample_axis.h"
#include "figures/sampling.h"

namespace ko::figures {

// The axes of the request in building order: number and integer inputs,
// then vector entries, then numbers inside text inputs (at most 10 in all),
// or matrix entries when there is nothing else; an axis that would rename
// a node of a graph input is left out.
std::vector<SampleAxis> build_sample_axes(const FigureContext& context);

// The axes, best first, each marked by the probe that showed its effect;
// an axis whose probes change nothing is left out (a change of an output
// that shows only the rounding of its answers, a residual flipping sign or
// a tail underflowing to 0, is none), and a number inside a
// text (a digit of a formula) comes after every other input that moves the
// answer. Probes solve within the budget; with few samples left only the
// first axis is kept, unprobed.
std::vector<SampleAxis> rank_axes(const FigureContext& context, SampleBudget& budget);

struct AxisCandidate {
  double key = 0;
  SampleAxis axis;
};

// Stable, largest key first.
void sort_axis_candidates(std::vector<AxisCandidate>& candidates);

}  // namespace ko::figures
