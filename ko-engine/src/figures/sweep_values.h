// Where a sweep re-solves: the range an axis is swept over around the value
// the user entered, the sample values in it, and the order in which to
// solve them so that a sweep cut short still covers the whole range.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "figures/sample_axis.h"

namespace ko::figures {

// (low, high): v +- 8 steps; v / 10 .. 10 v (multiplicative); v +- 2|v|
// (wide; +-3 at 0); whole numbers v +- 20 from 10 on, else about v +- 0.75|v|
// kept at or above 0 for v >= 0; else 0.25 v .. 1.75 v; -1 .. 1 at 0. Then
// clamped to the axis's bounds, and widened again when nothing is left.
std::pair<double, double> figures_sweep_range(const SampleAxis& axis);

// The sample values of a sweep of `count` values (count >= 2), ascending,
// with the entered value among them; explicit sample values keep their order.
std::vector<double> figures_sweep_samples(const SampleAxis& axis, size_t count);

// Positions 0 .. n - 1 coarse to fine: 0, n - 1, then interval midpoints
// breadth first (n = 9: 0, 8, 4, 2, 6, 1, 3, 5, 7).
std::vector<size_t> figures_bisection_order(size_t n);

}  // namespace ko::figures
