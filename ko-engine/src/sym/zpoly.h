// Integer polynomials for the inner loops of gcds and Sturm sequences.
//
// Over the rationals every step of Euclid's algorithm reduces fractions, and
// the coefficients of the remainders grow quickly. The monic gcd and the sign
// of a polynomial at a point do not change when a polynomial is multiplied by
// a positive constant, so these loops work on primitive integer multiples
// instead: no denominators, and the content divided out at every step.
//
// The loops charge the work budget by the sizes of their integers
// (py/work_exact.h) before each step, and fail once it is spent.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "py/result.h"

namespace ko::sym::zp {

using ZCoeffs = std::vector<mpz_class>;  // ascending, no trailing zero

// The primitive integer polynomial that is a positive multiple of cs
// (empty for the zero polynomial).
Result<ZCoeffs> primitive_of(std::span<const mpq_class> cs);
// Divides z by the gcd of its coefficients (kept positive).
Status make_primitive(ZCoeffs& z);
void strip(ZCoeffs& z);
ZCoeffs derivative(const ZCoeffs& z);
// lc(b)**(deg a - deg b + 1) * a reduced modulo b; deg a >= deg b >= 0.
Result<ZCoeffs> prem(const ZCoeffs& a, const ZCoeffs& b);
// The monic gcd of two primitive polynomials, as rationals.
Result<std::vector<mpq_class>> monic_gcd(ZCoeffs a, ZCoeffs b);

// A rational point num/den (den > 0), where polynomials are evaluated
// without fractions.
class Point {
 public:
  explicit Point(const mpq_class& x) : num_(x.get_num()), den_(x.get_den()) {}
  // num/den as it stands: a fraction that need not be reduced (den > 0),
  // where a polynomial has the same sign, formed without a gcd.
  Point(mpz_class num, mpz_class den) : num_(std::move(num)), den_(std::move(den)) {}
  // The sign of z at the point.
  Result<int> sign_of(const ZCoeffs& z);
  // Bits of the numerator plus the denominator: what one step of Horner's
  // rule at this point adds to the running value.
  uint64_t bits() const;

 private:
  mpz_class num_, den_;
  mpz_class acc_, term_, den_power_;
};

}  // namespace ko::sym::zp
