// The sweep plot: how the answer changes while one input varies around the
// value the user entered, every other input as entered. The capability is
// solved again at sample values within the request's budget, coarse to fine
// so that a budget cut short still spans the range; the entered value is a
// marked point, and a text output that changes along the way shades bands.
#pragma once

#include <cstddef>
#include <optional>

#include "figures/context.h"
#include "figures/svg/document.h"
#include "figures/sample_axis.h"
#include "figures/sampling.h"

namespace ko::figures {

// The sweep of `axis` with about n sample values (3 at least); nothing when
// the axis plots nothing, too few samples answer, or neither the values
// nor the labels change.
std::optional<FigureDrawing> figures_sweep_plot(SampleBudget& budget, const FigureContext& context,
                                                const SampleAxis& axis, size_t n);

}  // namespace ko::figures
