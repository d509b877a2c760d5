// The sweep plot: how the answer changes while one input varies around the
// value the user entered, every other input as entered. The capability is
// solved again at sample values within the request's budget, coarse to fine
// so that a budget cut short still spans the range; the entered value is a
// marked point, and a text output that changes along the way shades bands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "figures/context.h"
#include "figures/svg/document.h"
#include "figures/sample_axis.h"
#include "figures/sampling.h"

namespace ko::figures {

// The sweep of `axis` with about n sample values (3 at least); nothing when
// the axis plots nothing, too few samples answer, or neither the values
// nor the labels change. Its samples leave `kept_for_later` sample solves
// to the figures after it (SampleReserve), however costly they turn out;
// the checks of its curves' breaks keep their own share (sweep_breaks.h).
std::optional<FigureDrawing> figures_sweep_plot(SampleBudget& budget, const FigureContext& context,
                                                const SampleAxis& axis, size_t n, uint64_t kept_for_later = 0);

}  // namespace ko::figures
