// Summand analysis: the geometric factors of each additive term and the items
// they form.
#include "sums/summand.h"

#include <string>

#include "py/work_exact.h"
#include "sym/coeffs.h"

namespace ko::sums {

using sym::Expr;

PyErr summation_error(std::string_view reason) {
  std::string msg = "summation: ";
  msg.append(reason);
  return PyErr::unsupported(std::move(msg));
}

uint64_t bit_length(const mpz_class& z) {
  return sgn(z) == 0 ? 0 : mpz_sizeinbase(z.get_mpz_t(), 2);
}

uint64_t rational_size(const mpq_class& q) { return bit_length(q.get_num()) + bit_length(q.get_den()); }

Result<mpq_class> ratio_pow_i64(const mpq_class& q, int64_t k) {
  if (k == 0) return mpq_class(1);
  if (sgn(q) == 0) {
    if (k < 0) return summation_error("zero to a negative power");
    return mpq_class(0);
  }
  const uint64_t mag = k < 0 ? uint64_t(0) - uint64_t(k) : uint64_t(k);
  const uint64_t size = rational_size(q);
  if (mag > kMaxPowerWork / size) return summation_error("a power too large to hold exactly");
  mpq_class base = q;
  if (k < 0) base = 1 / base;
  KO_CHECK(work_charge_units(work_pow_units(base.get_num(), mag) + work_pow_units(base.get_den(), mag)));
  mpq_class out;
  mpz_pow_ui(out.get_num_mpz_t(), base.get_num_mpz_t(), mag);
  mpz_pow_ui(out.get_den_mpz_t(), base.get_den_mpz_t(), mag);
  return out;  // powers of a reduced fraction with a positive denominator stay so
}

bool all_integer_coeffs(std::span<const mpq_class> cs) {
  for (const mpq_class& c : cs)
    if (c.get_den() != 1) return false;
  return true;
}

Result<FactorAnalysis> analyse_factor(const Expr& f, std::string_view index, int depth) {
  FactorAnalysis other;
  if (depth > kMaxNestingDepth || !f.is_pow()) return other;
  const Expr& base = f.base();
  const Expr& exponent = f.exponent();
  if (sym::sym_has_symbol(exponent, index)) {
    if (!base.is_rational()) return summation_error("a power of the index with a base that is not rational");
    const mpq_class& b = base.rational();
    if (sgn(b) == 0 || rational_size(b) > kMaxGeometricBaseBits)
      return summation_error("a power of the index with this base");
    sym::PolyCoeffs pc = sym::sym_poly_coeffs(exponent, index);
    if (pc.outcome != sym::PolyCoeffs::Outcome::Poly || pc.poly.coeffs.size() != 2 ||
        !all_integer_coeffs(pc.poly.coeffs))
      return summation_error("a power of the index whose exponent is not a n + c with integers a, c");
    const mpz_class& c = pc.poly.coeffs[0].get_num();
    const mpz_class& a = pc.poly.coeffs[1].get_num();
    if (!mpz_fits_slong_p(c.get_mpz_t()) || !mpz_fits_slong_p(a.get_mpz_t()))
      return summation_error("an exponent coefficient too large");
    const long ci = mpz_get_si(c.get_mpz_t());
    const long ai = mpz_get_si(a.get_mpz_t());
    if (ai > kMaxExponentSlope || ai < -kMaxExponentSlope || ci > kMaxExponentOffset || ci < -kMaxExponentOffset)
      return summation_error("an exponent coefficient too large");
    KO_TRY(mpq_class constant, ratio_pow_i64(b, ci));
    KO_TRY(mpq_class ratio, ratio_pow_i64(b, ai));
    return FactorAnalysis{true, std::move(constant), std::move(ratio)};
  }
  if (sym::sym_has_symbol(base, index) && exponent.is_integer() &&
      mpz_cmpabs_ui(exponent.rational().get_num_mpz_t(), kMaxNestedPower) <= 0) {
    const long k = mpz_get_si(exponent.rational().get_num_mpz_t());
    KO_TRY(FactorAnalysis inner, analyse_factor(base, index, depth + 1));
    if (!inner.geometric) return other;
    KO_TRY(mpq_class constant, ratio_pow_i64(inner.constant, k));
    KO_TRY(mpq_class ratio, ratio_pow_i64(inner.ratio, k));
    return FactorAnalysis{true, std::move(constant), std::move(ratio)};
  }
  return other;
}

Result<std::vector<SumTerm>> summation_terms(const Expr& summand, std::string_view index) {
  std::span<const Expr> terms = summand.is_add() ? summand.args() : std::span<const Expr>(&summand, 1);
  if (terms.size() > kMaxSummandTerms) return summation_error("too many terms");
  std::vector<SumTerm> items;
  for (const Expr& term : terms) {
    std::span<const Expr> factors = term.is_mul() ? term.args() : std::span<const Expr>(&term, 1);
    mpq_class constant = 1, ratio = 1;
    std::vector<Expr> others;
    for (const Expr& f : factors) {
      KO_TRY(FactorAnalysis fa, analyse_factor(f, index, 0));
      if (!fa.geometric) {
        others.push_back(f);
        continue;
      }
      constant *= fa.constant;
      ratio *= fa.ratio;
      if (rational_size(ratio) > kMaxItemRatioBits || rational_size(constant) > kMaxItemConstantBits)
        return summation_error("a power too large to hold exactly");
    }
    Expr rest = sym::sym_canonical_product(
        {sym::sym_rational(std::move(constant)), sym::sym_canonical_product(std::move(others))});
    SumTerm* same = nullptr;
    for (SumTerm& it : items)
      if (it.ratio == ratio) same = &it;
    if (same) same->rest = sym::sym_canonical_sum({same->rest, std::move(rest)});
    else items.push_back(SumTerm{std::move(ratio), std::move(rest)});
  }
  return items;
}

}  // namespace ko::sums
