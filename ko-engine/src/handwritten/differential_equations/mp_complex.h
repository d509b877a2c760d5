// Complex numbers as pairs of real runtime values, for the routines that
// need complex arithmetic at a raised working precision (the runtime's own
// Complex kind holds doubles only). Every operation goes through the
// runtime's operators, so it runs at the calling thread's working precision
// and counts against its work budget; at 53 bits or less the parts are plain
// Floats and everything still works.
//
// Also here: the 12-significant-digit rounding of every number these
// routines report.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "py/value.h"
#include "sym/poly.h"

namespace ko::hw {

struct MpComplex {
  PyObj re;
  PyObj im;
};

// mpf(0) at the working precision (a Float at 53 bits or less).
PyObj mp_real_zero();
// (0, 0).
MpComplex complex_zero();
// (x, 0).
MpComplex complex_from_real(PyObj x);
Result<MpComplex> complex_add(const MpComplex& a, const MpComplex& b);
Result<MpComplex> complex_sub(const MpComplex& a, const MpComplex& b);
Result<MpComplex> complex_mul(const MpComplex& a, const MpComplex& b);
// p / q, or nothing for a divisor that is zero in both parts.
Result<std::optional<MpComplex>> complex_div(const MpComplex& p, const MpComplex& q);
// e^z through the multiprecision exp, cos and sin.
Result<MpComplex> complex_exp(const MpComplex& z);
// |z| in doubles: +inf when a part is infinite, NaN when a part is NaN.
Result<double> complex_abs(const MpComplex& z);

// The coefficients of p, highest degree first (one zero for the zero
// polynomial), as complex values with zero imaginary parts.
Result<std::vector<MpComplex>> poly_complex_coeffs(const sym::Poly& p);
// [P(x), P'(x)/1!, ..., P^(n-1)(x)/(n-1)!] of the polynomial with these
// coefficients (highest degree first), by repeated synthetic division.
Result<std::vector<MpComplex>> taylor_coeffs_at(std::span<const MpComplex> c, const MpComplex& x, size_t n);

// x to 12 significant digits (zeros give +0.0), or Value "the result is not
// finite (it overflows)" for an infinite or NaN x.
Result<double> round_component(double x);
Result<std::vector<double>> round_components(std::span<const double> xs);
PyObj floats_to_list(std::span<const double> xs);

PyErr err_not_finite_result();

}  // namespace ko::hw
