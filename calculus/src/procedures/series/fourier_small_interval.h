// Fourier coefficients of an f that barely moves over [-L, L]: e^x at
// L = 1e-100 has cosine coefficients some 1e-201 beside values near 1, which
// a quadrature sees only with two hundred digits in every sum. There f's
// Taylor polynomial about 0 is integrated against the harmonic term by term
// in balls, and Lagrange's remainder is bounded by f's next derivative on
// the whole of [-L, L], itself in balls: the coefficient comes out with an
// error bound of its own, whatever its size beside f's values.
#pragma once

#include <optional>

#include "mp/bigfloat.h"
#include "procedures/typed_number.h"
#include "sym/expr.h"

namespace ko::calculus::series {

// The harmonic a coefficient belongs to: 1 (a0), cos(k pi t) (a_k) or
// sin(k pi t) (b_k), t = x / L.
enum class Harmonic { Constant, Cosine, Sine };

// The integral over [-1, 1] of f(L t) times the harmonic's weight, L as typed (a0 is half
// of it, a_k and b_k are it), settled within 2^-kSettledBits of its own size;
// 0 where it is exactly 0 or lies below 2^-1100 and no precision tells it
// from 0. Nothing where f folded has no Taylor expansion at 0 or no
// derivative bound on [0, L] (1/x, sqrt(x)), or where its remainder does not
// fall far enough within the orders tried (an L near f's radius of
// convergence).
std::optional<BigFloat> small_interval_integral(const sym::Expr& f, const TypedNumber& L, Harmonic h, long k);

}  // namespace ko::calculus::series
