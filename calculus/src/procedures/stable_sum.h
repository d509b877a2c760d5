// A sum of a few doubles trusted as formed in doubles only where that keeps
// every digit of it; where its terms cancel more, the caller forms it in
// ball arithmetic instead.
#pragma once

#include <initializer_list>
#include <optional>

namespace ko::calculus {

// A sum of up to three terms as the caller formed it in doubles, where that
// keeps every digit: each term within a few units of its last place (a
// settled value, or a product or quotient of such), and the terms' sizes
// adding up to at most kStableRatio times the sum's, so that their roundings
// stay below 1e-12 of it. Nothing where the terms cancel more (or a value is
// not finite, or a nonzero one below the normal range): that sum is to be
// formed in balls.
std::optional<double> stable_sum(double sum, std::initializer_list<double> terms);
constexpr double kStableRatio = 512;

}  // namespace ko::calculus
