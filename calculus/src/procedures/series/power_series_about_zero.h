// f's power series about 0 with exact coefficients, read from the series
// engine that the limits use: for a Fourier check that must judge f where
// it cancels far below its terms (cos x - 1 at L = 1e-300 is 5e-601 beside
// terms near 1), on a road apart from the procedure's Taylor jets in balls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mp/bigfloat.h"
#include "sym/expr.h"

namespace ko::calculus::series {

// One term c x^j of the series.
struct PowerTerm {
  uint64_t power;
  BigFloat coefficient;
};

// f(x) = the sum of the terms (ascending powers, none 0) plus a remainder of
// order x^order (none: f is the polynomial itself), on both sides of 0.
// growth_log2 is log2 of the largest of 1 and |c_j|^(1/j) over the terms of
// power j >= 1: how fast they grow, which bounds the remainder.
struct PowerSeries {
  std::vector<PowerTerm> terms;
  std::optional<uint64_t> order;
  double growth_log2 = 0;
};

// The bits at which the coefficients are held: exact rationals rounded once.
inline constexpr uint64_t kPowerSeriesBits = 128;

// f's series in x about 0, or nothing where the engine models none that is a
// power series on both sides of 0 (|x|, sqrt(x), 1/x, log(x)) or f is not an
// expression in x alone.
std::optional<PowerSeries> power_series_about_zero(const sym::Expr& f);

// log2 of a bound of what the series leaves out of f(x) for |x| <= L,
// integrated against a weight of size at most 1 over [-1, 1], where its
// terms keep growing no faster than they did: -infinity for a polynomial.
double remainder_log2(const PowerSeries& s, double L);

}  // namespace ko::calculus::series
