// The Pythagorean form of an expression (see pythagorean.h).
#include "sym/pythagorean.h"

#include "sym/vanishes.h"

#include <utility>
#include <vector>

namespace ko::sym {

namespace {

Expr reciprocal(Expr x) { return sym_canonical_power(std::move(x), sym_integer(-1)); }

// A function value with its argument already rewritten.
Expr function_form(FuncKind kind, const Expr& u) {
  auto sin_u = [&] { return sym_apply_func(FuncKind::Sin, u); };
  auto cos_u = [&] { return sym_apply_func(FuncKind::Cos, u); };
  switch (kind) {
    case FuncKind::Tan: return sym_mul2(sin_u(), reciprocal(cos_u()));
    case FuncKind::Cot: return sym_mul2(cos_u(), reciprocal(sin_u()));
    case FuncKind::Sec: return reciprocal(cos_u());
    case FuncKind::Csc: return reciprocal(sin_u());
    case FuncKind::Tanh:
      return sym_mul2(sym_apply_func(FuncKind::Sinh, u), reciprocal(sym_apply_func(FuncKind::Cosh, u)));
    default: return sym_apply_func(kind, u);
  }
}

// c^n for c = cos(u) or cosh(u) and a whole n: c^r (1 -+ s^2)^q, n = 2q + r,
// r 0 or 1, s the sine or hyperbolic sine of u.
Expr cosine_power(const Expr& c, const mpz_class& n) {
  mpz_class q, r;
  mpz_fdiv_qr_ui(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), 2);
  const bool hyperbolic = c.func() == FuncKind::Cosh;
  Expr s = sym_apply_func(hyperbolic ? FuncKind::Sinh : FuncKind::Sin, c.arg());
  Expr s2 = sym_canonical_power(std::move(s), sym_integer(2));
  Expr one_minus = hyperbolic ? sym_add2(sym_one(), std::move(s2)) : sym_sub(sym_one(), std::move(s2));
  Expr even = sym_canonical_power(std::move(one_minus), sym_integer(q));
  return r == 0 ? even : sym_mul2(c, std::move(even));
}

bool is_cosine(const Expr& e) { return e.is_func(FuncKind::Cos) || e.is_func(FuncKind::Cosh); }

}  // namespace

Expr sym_pythagorean_form(const Expr& e) {
  if (e.is_add() || e.is_mul()) {
    std::vector<Expr> parts;
    parts.reserve(e.nargs());
    for (const Expr& a : e.args()) parts.push_back(sym_pythagorean_form(a));
    return e.is_add() ? sym_canonical_sum(std::move(parts)) : sym_canonical_product(std::move(parts));
  }
  if (e.is_pow()) {
    Expr base = sym_pythagorean_form(e.base());
    const Expr& n = e.exponent();
    if (is_cosine(base) && n.is_integer()) {
      const mpz_class& k = n.rational().get_num();
      if (k >= 2 || k <= -2) return cosine_power(base, k);
    }
    return sym_canonical_power(std::move(base), sym_pythagorean_form(n));
  }
  if (e.is_func()) return function_form(e.func(), sym_pythagorean_form(e.arg()));
  return e;
}

Result<bool> sym_vanishes_as_written(const Expr& e) {
  KO_TRY(bool as_it_is, sym_vanishes_identically(e));
  if (as_it_is) return true;
  const Expr rewritten = sym_pythagorean_form(e);
  if (sym_eq(rewritten, e)) return false;
  return sym_vanishes_identically(rewritten);
}

}  // namespace ko::sym
