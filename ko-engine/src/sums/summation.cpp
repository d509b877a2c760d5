// The closed-form infinite sum: each item of the summand through the
// rational-geometric core or the p-series rule, then the answer built from
// the accumulated constant, zeta and logarithm terms.
#include "sums/summation.h"

#include <cmath>

#include "mp/mp_calculus.h"
#include "py/value.h"
#include "sums/rational_geometric.h"
#include "sums/sum_special.h"
#include "sums/summand.h"
#include "sym/limits_hook.h"
#include "sym/ratfunc.h"
#include "sym/values.h"

namespace ko::sums {

using sym::Expr;

namespace {

constexpr const char* kReasonNotCovered = "a term that is not a rational function times a geometric factor";

// c * n^(-s) with c rational and s a rational that is not an integer.
struct PSeries {
  mpq_class coeff;
  mpq_class s;
};

Result<PSeries> read_p_series(const Expr& rest, const mpq_class& ratio, std::string_view index) {
  std::span<const Expr> factors = rest.is_mul() ? rest.args() : std::span<const Expr>(&rest, 1);
  PSeries out{1, 0};
  bool seen = false;
  for (const Expr& f : factors) {
    if (f.is_rational()) {
      out.coeff *= f.rational();
      continue;
    }
    if (!seen && f.is_pow() && f.base().is_symbol() && f.base().name() == index && f.exponent().is_rational() &&
        !f.exponent().is_integer()) {
      out.s = -f.exponent().rational();
      seen = true;
      continue;
    }
    return summation_error(kReasonNotCovered);
  }
  if (!seen || ratio != 1) return summation_error(kReasonNotCovered);
  return out;
}

// zeta(s) minus its first start - 1 terms, in doubles.
Result<double> p_series_tail(const mpq_class& s, int64_t start) {
  const double v = ratio_approx_f64(s);
  KO_TRY(PyObj z, mpmath_zeta(v));
  KO_TRY(double w, py_to_float(z));
  for (int64_t j = 1; j < start; ++j) w = w - std::pow(double(j), -v);
  return w;
}

Expr answer_from(const SumAccumulator& acc) {
  std::vector<Expr> parts;
  parts.push_back(sym::sym_rational(acc.constant));
  for (const auto& [k, q] : acc.pi_terms)
    if (sgn(q) != 0)
      parts.push_back(sym::sym_canonical_product(
          {sym::sym_rational(q), sym::sym_canonical_power(sym::sym_pi(), sym::sym_integer(long(k)))}));
  for (const auto& [c, x] : acc.log_terms)
    if (sgn(c) != 0)
      parts.push_back(
          sym::sym_canonical_product({sym::sym_rational(c), sym::sym_apply_func(sym::FuncKind::Log, sym::sym_rational(x))}));
  return sym::sym_canonical_sum(std::move(parts));
}

}  // namespace

Result<Expr> sym_summation(const Expr& summand, std::string_view index, int64_t start) {
  if (start > kMaxSummationStart || start < -kMaxSummationStart) return summation_error("a starting index too large");
  SumAccumulator acc;
  bool diverges = false;
  KO_TRY(std::vector<SumTerm> items, summation_terms(summand, index));
  for (const SumTerm& item : items) {
    if (std::optional<sym::RationalFunction> rf = sym::sym_as_rational_function(item.rest, index)) {
      KO_TRY(SumStatus status, sum_rational_geometric(acc, item.ratio, rf->num, rf->den, start));
      if (status == SumStatus::NoClosedForm) return sym::sym_nan();
      if (status == SumStatus::Diverges) diverges = true;
      continue;
    }
    KO_TRY(PSeries ps, read_p_series(item.rest, item.ratio, index));
    if (start < 1 || ps.s <= 1) {
      diverges = true;
      continue;
    }
    KO_TRY(double tail, p_series_tail(ps.s, start));
    KO_TRY(mpq_class exact, exact_from_f64(tail));
    acc.constant += ps.coeff * exact;
  }
  if (diverges) return sym::sym_zoo();
  return answer_from(acc);
}

}  // namespace ko::sums

namespace ko::sym {

PyResult sympy_summation(const Expr& term, std::string_view var, int64_t start) {
  KO_TRY(Expr answer, sums::sym_summation(term, var, start));
  return value_from_sym(std::move(answer));
}

}  // namespace ko::sym
