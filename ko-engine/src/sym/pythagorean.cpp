// The Pythagorean form of an expression (see pythagorean.h).
#include "sym/pythagorean.h"

#include "sym/bottom_up.h"
#include "sym/powers_apart.h"
#include "sym/subs_expand.h"
#include "sym/vanishes.h"

#include <gmpxx.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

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

// Whether a cosine (or hyperbolic cosine) occurs in e; each shared node
// looked at once.
bool has_cosine(const Expr& e, std::unordered_set<const void*>& seen) {
  if (!seen.insert(e.id()).second) return false;
  if (is_cosine(e)) return true;
  if (e.is_add() || e.is_mul()) {
    for (const Expr& a : e.args())
      if (has_cosine(a, seen)) return true;
    return false;
  }
  if (e.is_pow()) return has_cosine(e.base(), seen) || has_cosine(e.exponent(), seen);
  return e.is_func() && has_cosine(e.arg(), seen);
}
bool has_cosine(const Expr& e) {
  std::unordered_set<const void*> seen;
  return has_cosine(e, seen);
}

// p with each whole power of a cosine beyond the first (itself, or a
// factor of it) as cosine_power writes it.
Expr cosine_powers_rewritten(const Expr& p) {
  if (p.is_mul()) {
    std::vector<Expr> factors;
    factors.reserve(p.nargs());
    bool changed = false;
    for (const Expr& f : p.args()) {
      factors.push_back(cosine_powers_rewritten(f));
      changed = changed || factors.back().id() != f.id();
    }
    return changed ? sym_canonical_product(std::move(factors)) : p;
  }
  if (p.is_pow() && is_cosine(p.base()) && p.exponent().is_integer()) {
    const mpz_class& k = p.exponent().rational().get_num();
    if (k >= 2 || k <= -2) return cosine_power(p.base(), k);
  }
  return p;
}

// The most terms of an argument, and the largest whole multiple of its
// unit angle, that the addition formulas take apart: sin(x + y + z) is four
// products, sin(8x) a polynomial of degree 8 in sin x and cos x; past these
// the value stays an atom.
constexpr size_t kMostArgumentTerms = 4;
constexpr long kMostMultiple = 8;

bool expands(FuncKind k) {
  return k == FuncKind::Sin || k == FuncKind::Cos || k == FuncKind::Sinh || k == FuncKind::Cosh || k == FuncKind::Exp;
}

// The terms of an argument (or the one term it is).
std::span<const Expr> terms_of(const Expr& u) { return u.is_add() ? u.args() : std::span<const Expr>(&u, 1); }

// The unit angles of an expression: for each atom of the arguments that
// the addition formulas take apart (a term without its rational
// coefficient; 1 for a constant term), the greatest rational dividing every
// coefficient it takes there. Each argument is then a sum of whole
// multiples of units, and every function value a polynomial in the sines
// and cosines of the units alone: sin(2x + 2) and sin(x + 1) are both
// written in sin(x), cos(x), sin(1) and cos(1), and sin(x) and sin(x/2) in
// those of x/2.
//
// Where the units are too fine for the multiples to be taken apart (sin(2x)
// beside sin(x/9), 18 times x/9), the coarse units serve instead: each
// term's own coefficient where it is not whole, else 1, as a whole multiple
// of which sin(2x) is taken apart and sin(x/9) kept as it is.
class UnitAngles {
 public:
  explicit UnitAngles(bool coarse) : coarse_(coarse) {}

  void collect(const Expr& e) {
    if (!seen_.emplace(e.id(), e).second) return;
    if (e.is_add() || e.is_mul()) {
      for (const Expr& a : e.args()) collect(a);
    } else if (e.is_pow()) {
      collect(e.base());
      collect(e.exponent());
    } else if (e.is_func()) {
      if (expands(e.func()))
        for (const Expr& t : terms_of(e.arg())) {
          const CoeffSplit split = sym_split_coeff(t);
          note(split.rest, split.coeff.rational());
        }
      collect(e.arg());
    }
  }

  // The unit of a term `coefficient` times `atom`, an atom collect met.
  mpq_class unit_of(const Expr& atom, const mpq_class& coefficient) const {
    if (coarse_) return coefficient.get_den() == 1 ? mpq_class(1) : mpq_class(abs(coefficient));
    for (const auto& u : units_)
      if (sym_eq(u.first, atom)) return u.second;
    return mpq_class(1);
  }

 private:
  void note(const Expr& atom, const mpq_class& c) {
    const mpz_class num = abs(c.get_num());
    for (auto& u : units_)
      if (sym_eq(u.first, atom)) {
        mpz_class g, l;
        mpz_gcd(g.get_mpz_t(), u.second.get_num_mpz_t(), num.get_mpz_t());
        mpz_lcm(l.get_mpz_t(), u.second.get_den_mpz_t(), c.get_den_mpz_t());
        u.second = mpq_class(g, l);
        u.second.canonicalize();
        return;
      }
    units_.emplace_back(atom, mpq_class(num, c.get_den()));
  }

  bool coarse_;
  std::unordered_map<const void*, Expr> seen_;
  std::vector<std::pair<Expr, mpq_class>> units_;
};

// (sine part, cosine part) of an angle: sin and cos, or sinh and cosh.
struct SineCosine {
  Expr s, c;
};

// e multiplied out with each term's powers of cosines beyond the first
// rewritten (cosine_powers_rewritten) and multiplied out again: a sine or
// cosine of a multiple as a polynomial in the sines with each cosine at
// most once (cos(3t) is cos(t) (1 - 4 sin(t)^2)), so that a product of
// such values brings about few squares of cosines to rewrite. e itself
// where it does not multiply out.
Expr reduced_polynomial(const Expr& e) {
  Result<Expr> expanded = sym_expand(e);
  if (!expanded.ok()) return e;
  const std::span<const Expr> terms = terms_of(*expanded);
  std::vector<Expr> rewritten;
  rewritten.reserve(terms.size());
  bool changed = false;
  for (const Expr& t : terms) {
    rewritten.push_back(cosine_powers_rewritten(t));
    changed = changed || rewritten.back().id() != t.id();
  }
  if (!changed) return std::move(expanded).value();
  Result<Expr> again = sym_expand(sym_canonical_sum(std::move(rewritten)));
  return again.ok() ? std::move(again).value() : std::move(expanded).value();
}

// sin(a + b), cos(a + b) (or sinh, cosh) from the pairs of a and b, each
// a reduced polynomial.
SineCosine added(bool hyperbolic, const SineCosine& a, const SineCosine& b) {
  Expr s = sym_add2(sym_mul2(a.s, b.c), sym_mul2(a.c, b.s));
  Expr c = hyperbolic ? sym_add2(sym_mul2(a.c, b.c), sym_mul2(a.s, b.s))
                      : sym_sub(sym_mul2(a.c, b.c), sym_mul2(a.s, b.s));
  return {reduced_polynomial(s), reduced_polynomial(c)};
}

// The pair of n times the angle whose pair is `one` (n a nonzero integer):
// sin(-t) = -sin(t), cos(-t) = cos(t), and so for sinh and cosh.
SineCosine multiple(bool hyperbolic, const SineCosine& one, long n) {
  SineCosine out = one;
  for (long i = 1; i < std::labs(n); ++i) out = added(hyperbolic, out, one);
  if (n < 0) out.s = sym_neg(std::move(out.s));
  return out;
}

// Every expandable function value of an expression written in the sines,
// cosines and exponentials of the unit angles (UnitAngles); each distinct
// node rebuilt once.
class AngleExpander {
 public:
  explicit AngleExpander(const UnitAngles& units)
      : units_(units), rewrite_([this](const Expr& node, const Expr& rebuilt) { return taken_apart(node, rebuilt); }) {}

  Expr expand(const Expr& e) { return rewrite_(e); }

  // Whether some function value was kept as it is for a multiple past
  // kMostMultiple.
  bool capped() const { return capped_; }

 private:
  // A term of an argument as a whole multiple of its unit angle.
  struct Multiple {
    Expr angle;  // the unit angle, its atom's functions taken apart
    long times;
  };

  // A function value taken apart where its argument is whole multiples of
  // unit angles; any other node as rebuilt.
  Expr taken_apart(const Expr& node, const Expr& rebuilt) {
    if (!node.is_func() || !expands(node.func())) return rebuilt;
    const FuncKind k = node.func();
    std::optional<std::vector<Multiple>> multiples = multiples_of(node.arg());
    if (!multiples) return rebuilt;
    if (k == FuncKind::Exp) {
      std::vector<Expr> factors;
      for (const Multiple& m : *multiples)
        factors.push_back(sym_canonical_power(sym_apply_func(FuncKind::Exp, m.angle), sym_integer(m.times)));
      return sym_canonical_product(std::move(factors));
    }
    const bool hyperbolic = k == FuncKind::Sinh || k == FuncKind::Cosh;
    const FuncKind sk = hyperbolic ? FuncKind::Sinh : FuncKind::Sin;
    const FuncKind ck = hyperbolic ? FuncKind::Cosh : FuncKind::Cos;
    std::optional<SineCosine> sum;
    for (const Multiple& m : *multiples) {
      const SineCosine one{sym_apply_func(sk, m.angle), sym_apply_func(ck, m.angle)};
      SineCosine part = multiple(hyperbolic, one, m.times);
      sum = sum ? added(hyperbolic, *sum, part) : std::move(part);
    }
    return k == sk ? sum->s : sum->c;
  }

  // u's terms as whole multiples of their unit angles; nothing where u has
  // too many terms or a multiple is too large to take apart.
  std::optional<std::vector<Multiple>> multiples_of(const Expr& u) {
    const std::span<const Expr> terms = terms_of(u);
    if (terms.size() > kMostArgumentTerms) return std::nullopt;
    std::vector<Multiple> out;
    for (const Expr& t : terms) {
      const CoeffSplit split = sym_split_coeff(t);
      const mpq_class unit = units_.unit_of(split.rest, split.coeff.rational());
      const mpq_class n = split.coeff.rational() / unit;
      const bool whole = n.get_den() == 1 && n.get_num().fits_slong_p();
      const long times = whole ? n.get_num().get_si() : 0;
      if (times == 0 || std::labs(times) > kMostMultiple) {
        capped_ = true;
        return std::nullopt;
      }
      out.push_back({sym_mul2(sym_rational(unit), expand(split.rest)), times});
    }
    return out;
  }

  const UnitAngles& units_;
  BottomUp<std::function<Expr(const Expr&, const Expr&)>> rewrite_;
  bool capped_ = false;
};

// e taken apart in its unit angles (or the coarse ones), and whether a
// multiple was too large to take apart.
Expr expanded_in_units(const Expr& e, bool coarse, bool* capped) {
  UnitAngles units(coarse);
  units.collect(e);
  AngleExpander expander(units);
  Expr out = expander.expand(e);
  if (capped) *capped = expander.capped();
  return out;
}

}  // namespace

Expr sym_trig_expanded(const Expr& e) { return expanded_in_units(e, false, nullptr); }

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

Result<bool> sym_vanishes_as_written(const Expr& written) {
  if (!sym_may_vanish(written)) return written.is_zero();
  // Constant factors out of roots first (sqrt(4x) - 2 sqrt(x)).
  const Expr e = sym_constants_out_of_powers(written);
  // Each multiplied-out term's powers of cosines beyond the first are
  // rewritten too (cosine_powers_rewritten): products of sums bring them
  // about only once multiplied out ((cos(x) + sin(x))^2 - 1 - sin(2x)).
  // Where the Pythagorean form is e itself, one multiplying out does both.
  const Expr rewritten = sym_pythagorean_form(e);
  const bool same = sym_eq(rewritten, e);
  KO_TRY(bool as_it_is, sym_vanishes_identically(e, same && has_cosine(e) ? cosine_powers_rewritten : nullptr));
  if (as_it_is) return true;
  if (!same) {
    KO_TRY(bool pythagorean, sym_vanishes_identically(rewritten, cosine_powers_rewritten));
    if (pythagorean) return true;
  }
  // The addition formulas first (sin(x + y) - sin(x) cos(y) - cos(x)
  // sin(y), cos(2x) - 1 + 2 sin(x)^2), then the Pythagorean form of what
  // they give.
  bool capped = false;
  const Expr expanded = expanded_in_units(rewritten, false, &capped);
  if (!sym_eq(expanded, rewritten)) {
    KO_TRY(bool added, sym_vanishes_identically(sym_pythagorean_form(expanded), cosine_powers_rewritten));
    if (added) return true;
  }
  if (!capped) return false;
  // Units too fine for a multiple (sin(2x) beside sin(x/9)): the coarse ones.
  const Expr coarse = expanded_in_units(rewritten, true, nullptr);
  if (sym_eq(coarse, rewritten) || sym_eq(coarse, expanded)) return false;
  return sym_vanishes_identically(sym_pythagorean_form(coarse), cosine_powers_rewritten);
}

}  // namespace ko::sym
