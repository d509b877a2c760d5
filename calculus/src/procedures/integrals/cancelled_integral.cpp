// Integrals whose parts cancel, settled in their own digits, and the folded
// road on which their checks judge them.
#include "procedures/integrals/cancelled_integral.h"

#include <gmpxx.h>

#include <cfloat>
#include <cmath>
#include <optional>

#include "handwritten/sym_access.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/integrals/gl_check.h"
#include "procedures/integrals/integrals.h"
#include "procedures/integrals/vanishing_integral.h"
#include "procedures/poly_helpers.h"
#include "procedures/steps.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "py/work_exact.h"
#include "sym/coeffs.h"
#include "sym/subs_expand.h"

namespace ko::calculus {

using namespace steps;

namespace {

// Bits at which an exact integral is rounded before its double: far more
// than a double's, so it is rounded once in effect.
constexpr uint64_t kExactRoundingBits = 256;

// The work the expansion and exact integration of a folded integrand may
// take to show that its integral is 0.
constexpr uint64_t kFoldProofSteps = 200'000;

// The exact integral of the polynomial c_0 + c_1 x + ... between the exact
// lo and hi: the sum of c_i (hi^(i+1) - lo^(i+1)) / (i + 1), each operation
// charged to the work budget before it is done.
Result<mpq_class> exact_polynomial_integral(const sym::QCoeffs& c, const mpq_class& lo, const mpq_class& hi) {
  mpq_class total = 0, up = hi, down = lo;
  for (size_t i = 0; i < c.size(); ++i) {
    if (i > 0) {
      KO_CHECK(work_charge_units(work_ratio_mul_units(up, hi) + work_ratio_mul_units(down, lo)));
      up *= hi;
      down *= lo;
    }
    if (sgn(c[i]) == 0) continue;
    mpq_class span = up - down;
    KO_CHECK(work_charge_units(2 * work_ratio_mul_units(span, c[i]) + work_ratio_add_units(total, span)));
    span *= c[i];
    span /= mpq_class(long(i + 1));
    total += span;
  }
  return total;
}

// e's exact integral between the doubles lo and hi where e is a polynomial
// in var with rational coefficients; nothing otherwise.
std::optional<Result<mpq_class>> polynomial_integral(const PyObj& e, const PyObj& var, double lo, double hi) {
  Result<sym::Expr> expr = hw::expr_from_value(e);
  Result<std::string> name = hw::variable_from_value(var);
  if (!expr.ok() || !name.ok()) return std::nullopt;
  sym::PolyCoeffs pc = sym::sym_poly_coeffs(*expr, *name);
  if (pc.outcome != sym::PolyCoeffs::Outcome::Poly) return std::nullopt;
  Result<mpq_class> l = fraction_from_float(lo), h = fraction_from_float(hi);
  if (!l.ok() || !h.ok()) return std::nullopt;
  return exact_polynomial_integral(pc.poly.coeffs, *l, *h);
}

// I and s I as output values, I held in big floats.
std::pair<PyObj, PyObj> outputs_of(const BigFloat& I, const BigFloat& s) {
  BigFloat scaled(std::max(I.prec(), s.prec()) + 64);
  mpfr_mul(scaled.get(), I.get(), s.get(), MPFR_RNDN);
  return {output_value(I), output_value(scaled)};
}

// I and s I from the sums of the folded integrand over [0, 1] where they
// resolve it; nothing where they do not or fail.
std::optional<std::pair<PyObj, PyObj>> folded_sums(const PyObj& folded, const PyObj& var, const BigFloat& s) {
  PyResult fn = quad_integrand(folded, var, PyObj::flt(0.0), PyObj::flt(1.0));
  if (!fn.ok()) return std::nullopt;
  Result<hw::ScaledQuad> q = hw::quad_rising_scaled(*fn, 0.0, 1.0, PyObj::none(), s, true);
  if (!q.ok() || q->cancels) return std::nullopt;
  return std::make_pair(q->value, q->scaled);
}

// A folded integrand with its arc cosines reflected (acos(-u) written
// pi - acos(u), so that acos(u) + acos(-u) is the pi it is): the canonical
// form keeps acos(-u), since pi - acos(u) loses digits where u is near -1,
// so this form serves the exact roads only; the sums take the folded
// integrand as it is.
Result<sym::Expr> reflected_fold(const PyObj& folded) {
  KO_TRY(sym::Expr expr, hw::expr_from_value(folded));
  return sym::sym_arc_cosines_reflected(expr);
}

// e multiplied out where that takes little work ((x^3 - x) cos(x) +
// (x - x^3) cos(x) is 0 only then), else e as it is.
sym::Expr multiplied_out(sym::Expr e) {
  if (sym::sym_is_constant(e)) return e;
  WorkLimitGuard bounded(kFoldProofSteps);
  Result<sym::Expr> expanded = sym::sym_expand(e);
  if (bounded.exhausted() || !expanded.ok()) return e;
  return std::move(*expanded);
}

// A folded integrand in a form that shows exactly what cancels in it:
// reflected, then multiplied out.
Result<sym::Expr> exact_form_of_fold(const PyObj& folded) {
  KO_TRY(sym::Expr reflected, reflected_fold(folded));
  return multiplied_out(std::move(reflected));
}

// Whether v is a finite number with no symbol in it (pi / 2, not zoo).
bool is_finite_constant(const sym::Expr& v) {
  return sym::sym_is_constant(v) && !sym::sym_has(v, sym::sym_zoo()) && !sym::sym_has(v, sym::sym_nan());
}

}  // namespace

PyResult folded_integrand(const PyObj& e, const PyObj& a, const PyObj& b, bool mean) {
  // The interval between the ends as typed (exact_number_of: the number
  // typed for a Float, else its double exactly).
  std::optional<mpq_class> l = exact_number_of(a), h = exact_number_of(b);
  if (!l || !h) return PyErr::value("the interval needs finite ends");
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj both, folded_about_middle(e, x, *l, *h));
  if (mean) return py_truediv(both, PyObj::integer(2));
  // The half width of that interval, exactly.
  KO_TRY(PyObj half, sym_value_from_rational((*h - *l) / 2));
  return py_mul(half, both);
}

Result<bool> folds_to_zero(const PyObj& e, const PyObj& a, const PyObj& b) {
  KO_TRY(PyObj folded, folded_integrand(e, a, b, false));
  if (is_exact_zero(folded)) return true;
  // The halves may cancel only once an arc cosine is reflected or a
  // product multiplied out (exact_form_of_fold). Where the folded
  // integrand has a closed-form integral over [0, 1] (a constant's cosine
  // coefficient: 2c cos(k pi x) gives 2c sin(k pi)/(k pi)), that is exact
  // too. Both are proof attempts, bounded so that a large product costs
  // little; a failure proves nothing.
  KO_TRY(sym::Expr reflected, reflected_fold(folded));
  if (multiplied_out(reflected).is_zero()) return true;
  WorkLimitGuard bounded(kFoldProofSteps);
  // The folded integrand is taken over [0, 1] only: there |c x| is |c| x,
  // which the closed form needs (the even cosine coefficients of |x|).
  KO_TRY(PyObj x, sym_x());
  KO_TRY(PyObj on_unit, hw::value_from_expr(sym::sym_on_nonnegative(reflected, "x")));
  PyResult integral = sympy("integrate", {on_unit, py_tuple_new({x, PyObj::integer(0), PyObj::integer(1)})});
  return !bounded.exhausted() && integral.ok() && is_exact_zero(*integral);
}

Result<FoldedSymmetry> folded_symmetry(const PyObj& e, const PyObj& a, const PyObj& b) {
  std::optional<mpq_class> l = exact_number_of(a), h = exact_number_of(b);
  if (!l || !h) return PyErr::value("the interval needs finite ends");
  KO_TRY(PyObj x, sym_x());
  KO_TRY(auto halves, halves_about_middle(e, x, *l, *h));
  KO_TRY(PyObj sum, py_add(halves.first, halves.second));
  KO_TRY(PyObj difference, py_sub(halves.first, halves.second));
  KO_TRY(sym::Expr even_part, exact_form_of_fold(sum));
  KO_TRY(sym::Expr odd_part, exact_form_of_fold(difference));
  FoldedSymmetry s;
  s.even = odd_part.is_zero();
  s.odd = even_part.is_zero();
  s.odd_beside_constant = is_finite_constant(even_part);
  return s;
}

Result<std::pair<PyObj, PyObj>> cancelled_integral(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                                   const PyObj& peaks, const hw::ScaledQuad& first,
                                                   const BigFloat& s) {
  KO_TRY(PyObj folded, folded_integrand(e, a, b, false));
  if (is_exact_zero(folded)) return std::make_pair(PyObj::flt(0.0), PyObj::flt(0.0));
  // The halves of a product that cancel only once multiplied out, and a
  // folded integrand whose closed form integral is 0 (cos(2 pi x) over
  // [0, 1]): sums would keep only the rounding of what cancels.
  KO_TRY(bool zero, folds_to_zero(e, a, b));
  // An integrand 0 on the interval as written (sqrt(x^2) - x over [0.5,
  // 3.6], whose sums at every bits are rounding or exact zeros).
  if (!zero) {
    KO_TRY(zero, vanishes_on(e, var, a, b));
  }
  if (zero) return std::make_pair(PyObj::flt(0.0), PyObj::flt(0.0));
  KO_TRY(hw::QuadEnd lo, hw::quad_end_of(a));
  KO_TRY(hw::QuadEnd hi, hw::quad_end_of(b));
  // The folding is exact, and where it leaves a polynomial (x^3 + 1e-20,
  // but also sin(x) + 1e-30, which folds to 2e-30, and acos(x) - pi/2 +
  // 1e-30 once its arc cosine is reflected), that is integrated exactly
  // over [0, 1].
  KO_TRY(sym::Expr exact_expr, exact_form_of_fold(folded));
  KO_TRY(PyObj exact_fold, hw::value_from_expr(exact_expr));
  if (is_exact_zero(exact_fold)) return std::make_pair(PyObj::flt(0.0), PyObj::flt(0.0));
  if (std::optional<Result<mpq_class>> exact = polynomial_integral(exact_fold, var, 0.0, 1.0)) {
    KO_TRY(mpq_class q, std::move(*exact));
    BigFloat I(kExactRoundingBits);
    mpfr_set_q(I.get(), q.get_mpq_t(), MPFR_RNDN);
    return outputs_of(I, s);
  }
  // Where the folding takes away the parts that cancel (e^x - 1 over
  // [-1e-150, 1e-150] folds to h (e^(h x) + e^(-h x) - 2), of one sign), the
  // folded integrand's own sums over [0, 1], with the bits its evaluation
  // loses, hold the integral in its own digits; settling e's sums would
  // take it to hundreds of bits more. Where they do not, or fail, e's
  // sums are settled.
  if (std::optional<std::pair<PyObj, PyObj>> resolved = folded_sums(folded, var, s)) return std::move(*resolved);
  KO_TRY(std::optional<uint64_t> extra, cancellation_extra_bits(e, var, a, b));
  std::optional<BigFloat> sums = to_bigfloat(first.value);
  if (!sums) return PyErr::type("an integral is not a number");
  KO_TRY(BigFloat I, hw::quad_settled([&](uint64_t bits) { return quad_integrand_at(e, var, extra, bits); }, lo,
                                      hi, peaks, *sums, first.magnitude));
  return outputs_of(I, s);
}

PyResult folded_residual(const PyObj& got, const PyObj& e, const PyObj& a, const PyObj& b, bool mean, double tol) {
  KO_TRY(PyObj folded, folded_integrand(e, a, b, mean));
  KO_TRY(sym::Expr exact, exact_form_of_fold(folded));
  if (exact.is_zero()) return settled_residual(got, PyObj::flt(0.0), tol);
  const PyObj zero = PyObj::flt(0.0), one = PyObj::flt(1.0);
  KO_TRY(PyObj expected, gl_check_integral_in_own_digits(folded, zero, one));
  return integral_residual(got, expected, [&] { return gl_check_magnitude(folded, zero, one); }, tol);
}

}  // namespace ko::calculus
