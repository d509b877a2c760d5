// Dense univariate polynomials with exact rational coefficients.
//
// A Poly is a value: every operation returns a new polynomial and leaves its
// operands alone. Coefficients ascend by degree and never end in a zero, so
// the zero polynomial has no coefficients. A result always takes the
// generator of its first polynomial operand; generators are never compared.
//
// The operations that can make a polynomial much larger than their operands
// (powers, and products in a loop) have size checks beside them, so a caller
// can refuse the work before GMP is asked for an allocation it would abort on.
// The exact arithmetic is charged to the work budget by the sizes of its
// numbers (py/work_exact.h), before it is done: the operations whose work
// can grow past their operands' size fail once the budget is spent, and the
// passes in time linear in it (sums, derivatives) count their work.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/result.h"
#include "sym/expr.h"

namespace ko::sym {

using QCoeffs = std::vector<mpq_class>;
using QSpan = std::span<const mpq_class>;

struct Poly {
  QCoeffs coeffs;  // coefficient of gen**i at index i; no trailing zero
  Expr gen;        // the generator, a Symbol
  // Expression coefficients, ascending, for a polynomial whose coefficients
  // are not all rational (coeffs is then empty); empty otherwise.
  std::vector<Expr> exprs;

  const std::string& gen_name() const { return gen.name(); }
  bool is_zero() const { return coeffs.empty() && exprs.empty(); }
  bool has_exprs() const { return !exprs.empty(); }
  // Degree of the rational coefficients; -1 for the zero polynomial.
  long degree() const { return long(coeffs.size()) - 1; }
  const mpq_class& leading() const { return coeffs.back(); }
};

struct PolyDivMod {
  Poly quotient;
  Poly remainder;
};

// The square-free decomposition: coeff * prod(factor**multiplicity), factors
// monic, square-free, pairwise coprime, multiplicities strictly increasing.
struct SqfList {
  mpq_class coeff;
  std::vector<std::pair<Poly, uint32_t>> factors;
};

// ---- Size bounds ------------------------------------------------------------

// Largest degree any builder in this layer makes for a caller.
constexpr uint64_t kMaxPolyDegree = 4096;
// Largest numerator or denominator of one coefficient, in bits.
constexpr uint64_t kMaxPolyCoeffBits = 4194304;
// Largest sum of the coefficients' bit sizes of one polynomial.
constexpr uint64_t kMaxPolyTotalBits = uint64_t(1) << 28;

PyErr err_poly_too_large();  // Unsupported "the polynomial is too large"

// True when the product of polynomials with these coefficient lists stays
// within the bounds above (a rigorous estimate, made before multiplying).
bool poly_product_fits(QSpan a, QSpan b);
// The same for a**n.
bool poly_power_fits(QSpan a, uint64_t n);

// ---- Building -----------------------------------------------------------------

Expr poly_gen(std::string_view name);
// Removes trailing zero coefficients.
void strip_coeffs(QCoeffs& cs);
Poly poly_from_constant(const Expr& gen, const mpq_class& c);
Poly poly_from_coeffs(const Expr& gen, QCoeffs cs);
QCoeffs coeffs_filled(const mpq_class& c, size_t n);

// ---- Arithmetic -----------------------------------------------------------------

Poly poly_add_coeffs(const Poly& p, QSpan cs);
Poly poly_sub_coeffs(const Poly& p, QSpan cs);
// The product, each row of coefficient products charged before it is formed.
Result<Poly> poly_mul_coeffs(const Poly& p, QSpan cs);
Poly poly_neg(const Poly& p);
Result<Poly> poly_scale(const Poly& p, const mpq_class& c);
// p**n; refused when the result would pass the size bounds.
Result<Poly> poly_pow(const Poly& p, uint32_t n);
// cs must not be the zero polynomial.
Result<PolyDivMod> poly_divmod(const Poly& p, QSpan cs);
// The monic greatest common divisor; gcd(0, 0) is 0.
Result<Poly> poly_gcd(const Poly& p, const Poly& q);

Result<Poly> poly_monic(const Poly& p);
Poly poly_diff(const Poly& p);
Poly poly_integrate(const Poly& p);
// Highest degree first; the zero polynomial gives [0].
QCoeffs poly_all_coeffs(QSpan cs);

// ---- Values ---------------------------------------------------------------------

// Exact value at x by Horner's rule. The caller keeps the size in hand
// (poly_eval_exact checks it first).
Result<mpq_class> poly_horner(QSpan cs, const mpq_class& x);
// poly_horner, refused when the value could pass the integer size bound.
Result<mpq_class> poly_eval_exact(QSpan cs, const mpq_class& x);
// Horner's rule in doubles, each coefficient rounded to the nearest double
// (NaN for one beyond the double range).
double poly_eval_f64(QSpan cs, double x);
// The expression sum of c_i * gen**i (or of the expression coefficients).
Expr poly_as_expr(const Poly& p);

// ---- Square-free decomposition -----------------------------------------------------

Result<SqfList> poly_sqf_list(const Poly& p);
// The monic square-free part: same distinct roots, each simple.
Result<Poly> poly_sqf_part(const Poly& p);

}  // namespace ko::sym
