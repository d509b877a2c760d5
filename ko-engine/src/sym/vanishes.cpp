// Whether an expression is 0 as a rational function (see vanishes.h).
#include "sym/vanishes.h"

#include <optional>
#include <utility>
#include <vector>

#include "py/work_budget.h"
#include "sym/subs_expand.h"

namespace ko::sym {

namespace {

// A denominator of e: a base under a negative whole power, and the most
// times any term divides by it.
struct Denominator {
  Expr base;
  mpz_class times;
};

// Every Pow of a negative whole exponent inside e's sums, products and
// whole powers of sums (1/x + 1 squared divides by x^2), each base once
// with the largest power met. Function arguments and the bases of other
// powers are atoms: what is under them is not multiplied out.
void collect_denominators(const Expr& e, const mpz_class& times, std::vector<Denominator>& out) {
  if (e.is_add() || e.is_mul()) {
    for (const Expr& a : e.args()) collect_denominators(a, times, out);
    return;
  }
  if (!e.is_pow() || !e.exponent().is_integer()) return;
  const mpz_class& n = e.exponent().rational().get_num();
  if (n > 0) {
    collect_denominators(e.base(), times * n, out);
    return;
  }
  const mpz_class k = -n * times;
  for (Denominator& d : out)
    if (sym_eq(d.base, e.base())) {
      if (d.times < k) d.times = k;
      return;
    }
  out.push_back({e.base(), k});
}

// Whether a failure of the expansion is the thread's work limit, which
// the caller must see, rather than a sum too large to multiply out.
bool is_work_limit(const PyErr& e) { return e == err_work_limit(); }


// The expansion's result, false where the sum is too large to multiply
// out, and the work limit passed on.
Result<std::optional<Expr>> expanded_or_none(const Expr& e) {
  Result<Expr> x = sym_expand(e);
  if (x.ok()) return std::optional<Expr>(std::move(x).value());
  if (is_work_limit(x.err())) return x.err();
  return std::optional<Expr>();
}

// The terms of an expanded sum (or the one term it is).
std::vector<Expr> terms_of(const Expr& e) {
  if (e.is_add()) return std::vector<Expr>(e.args().begin(), e.args().end());
  return {e};
}

// An expanded part of the numerator with each term rewritten by `reduce`
// and multiplied out again, where any term changes.
Result<std::optional<Expr>> reduced_part(Expr part, TermRewrite reduce) {
  std::vector<Expr> terms = terms_of(part);
  bool changed = false;
  for (Expr& t : terms) {
    Expr r = reduce(t);
    changed = changed || (r.id() != t.id() && !sym_eq(r, t));
    t = std::move(r);
  }
  if (!changed) return std::optional<Expr>(std::move(part));
  KO_TRY(Expr sum, sym_canonical_sum_within(std::move(terms)));
  return expanded_or_none(sum);
}

}  // namespace

namespace {

// How many times a numerator may be cleared of denominators again: a
// quotient inside a divisor (2 tan(u) / (1 - tan(u)^2), once tan is a
// quotient) leaves a divisor in the numerator that the first clearing
// multiplied in.
constexpr int kMostClearings = 4;

Result<bool> vanishes_cleared(const Expr& e, TermRewrite reduce, int clearings) {
  if (e.is_zero()) return true;
  // Multiplied out first, so that every term is a product whose divisors
  // are plain powers: a denominator then cancels against its own power in
  // each term before that power is multiplied out.
  KO_TRY(std::optional<Expr> expanded, expanded_or_none(e));
  if (!expanded) return false;
  if (expanded->is_zero()) return true;
  std::vector<Denominator> dens;
  collect_denominators(*expanded, mpz_class(1), dens);
  if (dens.empty()) {
    if (!reduce) return false;
    KO_TRY(std::optional<Expr> reduced, reduced_part(std::move(*expanded), reduce));
    return reduced && reduced->is_zero();
  }
  std::vector<Expr> powers;
  for (const Denominator& d : dens) {
    if (!d.times.fits_slong_p() || d.times > kMaxExpandPower) return false;
    powers.push_back(sym_canonical_power(d.base, sym_integer(d.times.get_si())));
  }
  std::vector<Expr> numerator;
  for (const Expr& t : terms_of(*expanded)) {
    std::vector<Expr> factors(powers);
    factors.push_back(t);
    KO_TRY(std::optional<Expr> part, expanded_or_none(sym_canonical_product(std::move(factors))));
    if (part && reduce) {
      KO_TRY(part, reduced_part(std::move(*part), reduce));
    }
    if (!part) return false;
    numerator.push_back(std::move(*part));
  }
  KO_TRY(Expr sum, sym_canonical_sum_within(std::move(numerator)));
  if (sum.is_zero()) return true;
  std::vector<Denominator> left;
  collect_denominators(sum, mpz_class(1), left);
  if (left.empty() || clearings + 1 >= kMostClearings) return false;
  return vanishes_cleared(sum, reduce, clearings + 1);
}

}  // namespace

Result<bool> sym_vanishes_identically(const Expr& e, TermRewrite reduce) { return vanishes_cleared(e, reduce, 0); }

namespace {

bool holds_sum(const Expr& e) {
  if (e.is_add()) return true;
  if (e.is_mul()) {
    for (const Expr& a : e.args())
      if (holds_sum(a)) return true;
    return false;
  }
  if (e.is_pow()) return holds_sum(e.base()) || holds_sum(e.exponent());
  return e.is_func() && holds_sum(e.arg());
}

}  // namespace

bool sym_may_vanish(const Expr& e) {
  if (e.is_zero() || e.is_add()) return true;
  if (e.is_mul()) {
    for (const Expr& a : e.args())
      if (sym_may_vanish(a)) return true;
    return false;
  }
  if (e.is_pow()) {
    if (e.exponent().is_rational() && sgn(e.exponent().rational()) < 0) return false;
    return sym_may_vanish(e.base());
  }
  if (!e.is_func()) return false;
  switch (e.func()) {
    case FuncKind::Exp:
    case FuncKind::Cosh: return false;
    case FuncKind::Abs:
    case FuncKind::Sinh:
    case FuncKind::Tanh:
    case FuncKind::Asin:
    case FuncKind::Atan: return sym_may_vanish(e.arg());
    default: return holds_sum(e.arg());
  }
}

}  // namespace ko::sym
