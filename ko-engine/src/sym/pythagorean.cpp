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

// p with each whole power of a cosine beyond the first (itself, or a
// factor of it) as cosine_power writes it.
Expr cosine_powers_rewritten(const Expr& p) {
  if (p.is_mul()) {
    std::vector<Expr> factors;
    factors.reserve(p.nargs());
    for (const Expr& f : p.args()) factors.push_back(cosine_powers_rewritten(f));
    return sym_canonical_product(std::move(factors));
  }
  if (p.is_pow() && is_cosine(p.base()) && p.exponent().is_integer()) {
    const mpz_class& k = p.exponent().rational().get_num();
    if (k >= 2 || k <= -2) return cosine_power(p.base(), k);
  }
  return p;
}

// The most terms of an argument, and the largest whole multiple, that the
// addition formulas take apart: sin(x + y + z) is four products, sin(8x) a
// polynomial of degree 8 in sin x and cos x; past these the value stays an
// atom.
constexpr size_t kMostArgumentTerms = 4;
constexpr long kMostMultiple = 8;

bool expands(FuncKind k) {
  return k == FuncKind::Sin || k == FuncKind::Cos || k == FuncKind::Sinh || k == FuncKind::Cosh || k == FuncKind::Exp;
}

// (sine part, cosine part) of u: sin/cos or sinh/cosh of u, each taken
// apart by the addition formulas where u is a sum or a whole multiple.
struct SineCosine {
  Expr s, c;
};
SineCosine expanded_pair(bool hyperbolic, const Expr& u);

Expr expanded_func(FuncKind k, const Expr& u);

// sin(a + b), cos(a + b) (or sinh, cosh) from the pairs of a and b.
SineCosine added(bool hyperbolic, const SineCosine& a, const SineCosine& b) {
  Expr s = sym_add2(sym_mul2(a.s, b.c), sym_mul2(a.c, b.s));
  Expr c = hyperbolic ? sym_add2(sym_mul2(a.c, b.c), sym_mul2(a.s, b.s))
                      : sym_sub(sym_mul2(a.c, b.c), sym_mul2(a.s, b.s));
  return {std::move(s), std::move(c)};
}

SineCosine expanded_pair(bool hyperbolic, const Expr& u) {
  const FuncKind sk = hyperbolic ? FuncKind::Sinh : FuncKind::Sin;
  const FuncKind ck = hyperbolic ? FuncKind::Cosh : FuncKind::Cos;
  if (u.is_add() && u.nargs() <= kMostArgumentTerms) {
    SineCosine out = expanded_pair(hyperbolic, u.args()[0]);
    for (size_t i = 1; i < u.nargs(); ++i) out = added(hyperbolic, out, expanded_pair(hyperbolic, u.args()[i]));
    return out;
  }
  const CoeffSplit split = sym_split_coeff(u);
  if (split.coeff.is_integer() && !split.rest.is_one()) {
    const mpz_class& k = split.coeff.rational().get_num();
    if (k >= 2 && k <= kMostMultiple) {
      const SineCosine one = expanded_pair(hyperbolic, split.rest);
      SineCosine out = one;
      for (long i = 1; i < k.get_si(); ++i) out = added(hyperbolic, out, one);
      return out;
    }
  }
  return {sym_apply_func(sk, u), sym_apply_func(ck, u)};
}

// exp(u) taken apart as a product where u is a sum, and as a power of
// exp(v) where u is a whole multiple of v (exp(-x) is exp(x)^-1).
Expr expanded_exp(const Expr& u) {
  if (u.is_add() && u.nargs() <= kMostArgumentTerms) {
    std::vector<Expr> factors;
    for (const Expr& t : u.args()) factors.push_back(expanded_exp(t));
    return sym_canonical_product(std::move(factors));
  }
  const CoeffSplit split = sym_split_coeff(u);
  if (split.coeff.is_integer() && !split.rest.is_one()) {
    const mpz_class& k = split.coeff.rational().get_num();
    if (k != 1 && k >= -kMostMultiple && k <= kMostMultiple)
      return sym_canonical_power(sym_apply_func(FuncKind::Exp, split.rest), sym_integer(k.get_si()));
  }
  return sym_apply_func(FuncKind::Exp, u);
}

Expr expanded_func(FuncKind k, const Expr& u) {
  switch (k) {
    case FuncKind::Sin: return expanded_pair(false, u).s;
    case FuncKind::Cos: return expanded_pair(false, u).c;
    case FuncKind::Sinh: return expanded_pair(true, u).s;
    case FuncKind::Cosh: return expanded_pair(true, u).c;
    case FuncKind::Exp: return expanded_exp(u);
    default: return sym_apply_func(k, u);
  }
}

}  // namespace

Expr sym_trig_expanded(const Expr& e) {
  if (e.is_add() || e.is_mul()) {
    std::vector<Expr> parts;
    parts.reserve(e.nargs());
    for (const Expr& a : e.args()) parts.push_back(sym_trig_expanded(a));
    return e.is_add() ? sym_canonical_sum(std::move(parts)) : sym_canonical_product(std::move(parts));
  }
  if (e.is_pow()) return sym_canonical_power(sym_trig_expanded(e.base()), sym_trig_expanded(e.exponent()));
  if (e.is_func()) {
    Expr u = sym_trig_expanded(e.arg());
    if (!expands(e.func())) return sym_apply_func(e.func(), std::move(u));
    return expanded_func(e.func(), u);
  }
  return e;
}

Expr sym_pythagorean_form(const Expr& e) {
  if (e.is_add() || e.is_mul()) {
    std::vector<Expr> parts;
    parts.reserve(e.nargs());
    for (const Expr& a : e.args()) parts.push_back(sym_pythagorean_form(a));
    return e.is_add() ? sym_canonical_sum(std::move(parts)) : sym_canonical_product(std::move(parts));
  }
  if (e.is_pow()) {
    // The power is formed first: sec(x)^2 is cos(x)^-2, and tan(x)^2 is
    // sin(x)^2 cos(x)^-2, only once built.
    return cosine_powers_rewritten(
        sym_canonical_power(sym_pythagorean_form(e.base()), sym_pythagorean_form(e.exponent())));
  }
  if (e.is_func()) return function_form(e.func(), sym_pythagorean_form(e.arg()));
  return e;
}

Result<bool> sym_vanishes_as_written(const Expr& e) {
  KO_TRY(bool as_it_is, sym_vanishes_identically(e));
  if (as_it_is) return true;
  const Expr rewritten = sym_pythagorean_form(e);
  if (!sym_eq(rewritten, e)) {
    KO_TRY(bool pythagorean, sym_vanishes_identically(rewritten));
    if (pythagorean) return true;
  }
  // The addition formulas first (sin(x + y) - sin(x) cos(y) - cos(x)
  // sin(y), cos(2x) - 1 + 2 sin(x)^2), then the Pythagorean form of what
  // they give.
  const Expr expanded = sym_trig_expanded(rewritten);
  if (sym_eq(expanded, rewritten)) return false;
  return sym_vanishes_identically(sym_pythagorean_form(expanded));
}

}  // namespace ko::sym
