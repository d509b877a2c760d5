// Powers of a positive constant multiple taken apart (see powers_apart.h).
#include "sym/powers_apart.h"

#include <gmpxx.h>

#include <optional>
#include <utility>
#include <vector>

#include "sym/bottom_up.h"

namespace ko::sym {

namespace {

// Whether e is a constant known to be positive: a positive rational, pi, e,
// a rational power of such a constant, or a product of them.
bool positive_constant(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Rational: return sgn(e.rational()) > 0;
    case ExprKind::Pi:
    case ExprKind::E: return true;
    case ExprKind::Pow: return e.exponent().is_rational() && positive_constant(e.base());
    case ExprKind::Mul:
      for (const Expr& f : e.args())
        if (!positive_constant(f)) return false;
      return true;
    default: return false;
  }
}

// A power's base as (positive constant factor, the rest): nothing where no
// factor other than 1 comes apart.
struct Factored {
  Expr constant, rest;
};

std::optional<Factored> product_apart(const Expr& b) {
  std::vector<Expr> constant, rest;
  for (const Expr& f : b.args()) {
    if (f.is_rational() && sgn(f.rational()) < 0) {
      // The sign stays with the rest: (-4x)^p is 4^p (-x)^p.
      rest.push_back(sym_minus_one());
      if (!f.is_minus_one()) constant.push_back(sym_rational(mpq_class(-f.rational())));
    } else if (positive_constant(f)) {
      constant.push_back(f);
    } else {
      rest.push_back(f);
    }
  }
  if (constant.empty()) return std::nullopt;
  return Factored{sym_canonical_product(std::move(constant)), sym_canonical_product(std::move(rest))};
}

// The greatest positive rational that divides every term's coefficient.
std::optional<Factored> sum_apart(const Expr& b) {
  mpz_class num, den(1);
  std::vector<CoeffSplit> terms;
  terms.reserve(b.nargs());
  for (const Expr& t : b.args()) {
    terms.push_back(sym_split_coeff(t));
    const mpq_class& c = terms.back().coeff.rational();
    mpz_gcd(num.get_mpz_t(), num.get_mpz_t(), c.get_num().get_mpz_t());
    mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den().get_mpz_t());
  }
  const mpq_class g(num, den);
  if (g == 1 || sgn(g) == 0) return std::nullopt;
  std::vector<Expr> scaled;
  scaled.reserve(terms.size());
  for (const CoeffSplit& t : terms) {
    mpq_class c = t.coeff.rational() / g;
    c.canonicalize();
    scaled.push_back(sym_mul2(sym_rational(std::move(c)), t.rest));
  }
  return Factored{sym_rational(g), sym_canonical_sum(std::move(scaled))};
}

// A power rebuilt with a positive constant factor of its base taken apart,
// where its exponent is a constant other than an integer.
Expr power_apart(const Expr& rebuilt) {
  if (!rebuilt.is_pow()) return rebuilt;
  const Expr& p = rebuilt.exponent();
  if (p.is_integer() || !sym_is_constant(p)) return rebuilt;
  const Expr& base = rebuilt.base();
  std::optional<Factored> apart;
  if (base.is_mul()) apart = product_apart(base);
  else if (base.is_add()) apart = sum_apart(base);
  if (!apart) return rebuilt;
  return sym_mul2(sym_canonical_power(std::move(apart->constant), p), sym_canonical_power(std::move(apart->rest), p));
}

}  // namespace

Expr sym_constants_out_of_powers(const Expr& e) {
  BottomUp rewrite([](const Expr&, const Expr& rebuilt) { return power_apart(rebuilt); });
  return rewrite(e);
}

}  // namespace ko::sym
