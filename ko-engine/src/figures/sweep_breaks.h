// Where the curves of a sweep are broken. The chart's own rule is the
// default both ways: two neighbouring samples of opposite signs drawn more
// than 0.6 of the plot height apart hold a pole, every other pair is
// joined. The capability, solved again between two samples, joins a pair
// the rule splits only where it finds a line there, and breaks a pair the
// rule joins only on proof of a break: no answer, a value that is not
// finite, sizes growing toward a point, or a jump that stays down to the
// doubles' resolution. What it leaves unproved, or cannot ask within its
// share of the budget, is drawn by the rule.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "figures/named_breaks_hook.h"
#include "figures/sampling.h"

namespace ko::figures {

// The plotted outputs solved again at x for a check: their values (absent
// where an output has none there), or nothing when the solve ran too long
// (`ran_long`) or the budget allows none.
using SweepResolve = std::function<std::optional<std::vector<std::optional<double>>>(double x, bool& ran_long)>;

// For each curve (curves[k][i]: output k at xs[i], xs ascending) and each
// of its points, whether the curve breaks right after it, on the value
// scale the chart draws these curves and the marked value on. `named`
// holds the breaks the formulas name (ascending): a pair of samples that
// holds a certain pole is cut, with no solve; one that holds another named
// break is asked there, and beside it, before any search, and is cut only
// where the answer there refuses, is not finite, is unbounded (a million
// times the pair's size) or jumps between the neighbouring doubles;
// otherwise the rule draws it. The other pairs are searched, those
// whose ends change sign or differ by orders of magnitude first. The
// checks of all the curves share one allowance: a third of the sample solves left
// when they begin (ten, and half at most, where a third is fewer), 128 at
// most, so that the figures after this one keep theirs.
std::vector<std::vector<bool>> figures_sweep_breaks(SampleBudget& budget, const SweepResolve& resolve,
                                                    const std::vector<double>& xs,
                                                    const std::vector<std::vector<std::optional<double>>>& curves,
                                                    std::optional<double> marked,
                                                    const std::vector<NamedBreak>& named = {});

}  // namespace ko::figures
