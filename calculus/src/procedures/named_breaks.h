// Where a capability's answer breaks as one of its number inputs varies, as
// the formula input names it: the poles and jumps of f (zeros of its
// denominators, odd multiples of pi/2 under tan and sec, multiples of pi
// under csc and cot, zeros of a logarithm's argument) carried back to the
// values of the input that put f's argument there. The figures ask the
// answer at those values before any search between samples: such a break
// may be removable (sin(x)/x at 0). Gamma's own poles, at 0 and the
// negative whole numbers, are named where the input is its argument, as
// certain poles, which the figures cut without asking.
#pragma once

#include <string_view>
#include <vector>

#include "engine/pack.h"              // TypedInputMap
#include "figures/named_breaks_hook.h"  // NamedBreak

namespace ko::calculus {

// The values of `swept` in [lo, hi] at which the answer of `key` meets a
// break its formula names, ascending; none for a capability or an input
// through which the swept value does not enter the formula's argument, or
// where they are too many to name one by one.
std::vector<figures::NamedBreak> named_breaks(std::string_view key, const TypedInputMap& inputs,
                                              std::string_view swept, double lo, double hi);

}  // namespace ko::calculus
