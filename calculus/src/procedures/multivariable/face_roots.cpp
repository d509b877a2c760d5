// Faces of a box where an integrand has a root, moved onto 0 and
// stretched: along such an axis v = c + s L u^k (c the face, s = +1 at the
// lower end and -1 at the upper, L the side or half of it where both ends
// are such faces), u over [0, 1]. A power b^r whose base vanishes on the
// face to multiplicity m becomes u^(k m r) (b / u^(k m))^r, the quotient a
// polynomial written out exactly, so that no value near the face is lost to
// the doubles' rounding of c + s L u^k; with k a multiple of the
// denominator of every such m r, and the stretch's derivative
// k L u^(k - 1), what is left is a whole power of u times powers of bases
// that do not vanish there: smooth where the root was, bounded where it
// was unbounded. An arc whose argument is 1 or -1 on the face is first
// written through the root it hides there (face_arcs_as_roots).
#include "procedures/multivariable/face_roots.h"

#include <gmpxx.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procedures/ball_bound.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/product_bases.h"
#include "sym/bottom_up.h"
#include "sym/coeffs.h"
#include "sym/expr.h"
#include "sym/poly.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;
using Coeffs = std::vector<mpq_class>;

// Polynomials of higher degree are not read: their shift costs the square
// of the degree in big rationals.
constexpr size_t kMostDegree = 64;
// The largest power of the stretch (x^(-63/64), the divergence of x^(1/64),
// stretches with u^64): the stretch takes out the face's powers exactly,
// so that what is left near u = 0 is bounded, and a node's u^64 below the
// doubles' range only rounds terms that vanish there anyway.
constexpr long kMostStretch = 64;

// The face of one axis and how it is stretched: v = c + s L u^k.
struct Stretch {
  std::string v;
  mpq_class c;
  int s = 1;
  mpq_class L;
  long k = 1;
};

Expr rational(mpq_class q) {
  q.canonicalize();
  return sym::sym_rational(std::move(q));
}

std::vector<Expr> operands(const Expr& e, bool product) {
  if (product ? e.is_mul() : e.is_add()) return {e.args().begin(), e.args().end()};
  return {e};
}

Coeffs times(const Coeffs& a, const Coeffs& b) {
  Coeffs out(a.size() + b.size() - 1);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
  return out;
}

// The coefficients of the product of the factors of b that hold v, each a
// polynomial in v with rational coefficients, and the product of the rest;
// nothing where a factor holding v is not such a polynomial.
std::optional<std::pair<Coeffs, Expr>> split_base(const Expr& b, const std::string& v) {
  Coeffs along{1};
  std::vector<Expr> rest;
  for (const Expr& f : operands(b, true)) {
    if (!sym::sym_has_symbol(f, v)) {
      rest.push_back(f);
      continue;
    }
    sym::PolyCoeffs p = sym::sym_poly_coeffs(f, v);
    if (p.outcome != sym::PolyCoeffs::Outcome::Poly || p.poly.coeffs.empty()) return std::nullopt;
    along = times(along, p.poly.coeffs);
    if (along.size() > kMostDegree) return std::nullopt;
  }
  return std::pair{std::move(along), sym::sym_canonical_product(std::move(rest))};
}

// The coefficients of p(c + t) in t.
Coeffs shifted(const Coeffs& a, const mpq_class& c) {
  Coeffs out(a.size());
  for (size_t j = 0; j < a.size(); ++j) {
    mpq_class power = 1;
    for (size_t i = j; i < a.size(); ++i, power *= c) {
      mpz_class choose;
      mpz_bin_uiui(choose.get_mpz_t(), i, j);
      out[j] += a[i] * choose * power;
    }
  }
  return out;
}

size_t multiplicity(const Coeffs& shifted_coeffs) {
  size_t m = 0;
  while (m < shifted_coeffs.size() && shifted_coeffs[m] == 0) ++m;
  return m;
}

// The multiplicity at v = c of the power's base, or nothing where it is not
// read.
std::optional<size_t> base_multiplicity(const Expr& b, const std::string& v, const mpq_class& c) {
  std::optional<std::pair<Coeffs, Expr>> split = split_base(b, v);
  if (!split) return std::nullopt;
  return multiplicity(shifted(split->first, c));
}

// The least over e's terms of the sum over their factors b^r (r rational,
// 1 for a factor that is no such power) of r times the multiplicity of b
// at v = c: e's order at that face. Factors
// not so read count 0: the pieces' own test of their factors refuses what
// is unbounded there.
mpq_class face_order(const Expr& e, const std::string& v, const mpq_class& c) {
  mpq_class least = 0;
  for (const Expr& term : operands(e, false)) {
    mpq_class sum = 0;
    for (const Expr& f : operands(term, true)) {
      const bool power = f.is_pow() && f.exponent().is_rational();
      const Expr& base = power ? f.base() : f;
      if (!sym::sym_has_symbol(base, v)) continue;
      if (std::optional<size_t> m = base_multiplicity(base, v, c))
        sum += (power ? f.exponent().rational() : mpq_class(1)) * long(*m);
    }
    if (sum < least) least = sum;
  }
  return least;
}

Expr moved(const Expr& e, const Stretch& st);

// b^r with its base's zero on the face taken out as a power of u; nothing
// where the base does not vanish there or is not read.
std::optional<Expr> split_power(const Expr& b, const mpq_class& r, const Stretch& st) {
  std::optional<std::pair<Coeffs, Expr>> split = split_base(b, st.v);
  if (!split) return std::nullopt;
  const Coeffs a = shifted(split->first, st.c);
  const size_t m = multiplicity(a);
  if (m == 0) return std::nullopt;
  // b / u^(k m): the sum over j of (s L)^(m + j) a[m + j] u^(k j).
  const Expr u = sym::sym_symbol(st.v);
  std::vector<Expr> terms;
  mpq_class scale = 1;
  for (size_t i = 0; i < m; ++i) scale *= st.s * st.L;
  for (size_t j = 0; m + j < a.size(); ++j, scale *= st.s * st.L) {
    if (a[m + j] == 0) continue;
    terms.push_back(sym::sym_canonical_product(
        {rational(scale * a[m + j]), sym::sym_canonical_power(u, sym::sym_integer(long(st.k * j)))}));
  }
  const Expr quotient = sym::sym_canonical_product({sym::sym_canonical_sum(std::move(terms)), split->second});
  return sym::sym_canonical_product({sym::sym_canonical_power(u, rational(r * st.k * long(m))),
                                     sym::sym_canonical_power(quotient, rational(r))});
}

Expr moved(const Expr& e, const Stretch& st) {
  if (!sym::sym_has_symbol(e, st.v)) return e;
  if (e.is_symbol()) {
    const Expr u = sym::sym_symbol(st.v);
    return sym::sym_canonical_sum(
        {rational(st.c),
         sym::sym_canonical_product({rational(st.s * st.L), sym::sym_canonical_power(u, sym::sym_integer(st.k))})});
  }
  if (e.is_pow()) {
    if (e.exponent().is_rational())
      if (std::optional<Expr> split = split_power(e.base(), e.exponent().rational(), st)) return *split;
    return sym::sym_canonical_power(moved(e.base(), st), moved(e.exponent(), st));
  }
  if (e.is_add() || e.is_mul()) {
    std::vector<Expr> args;
    for (const Expr& a : e.args()) args.push_back(moved(a, st));
    return e.is_add() ? sym::sym_canonical_sum(std::move(args)) : sym::sym_canonical_product(std::move(args));
  }
  if (e.is_func()) return sym::sym_apply_func(e.func(), moved(e.arg(), st));
  return e;
}

// e moved and stretched, times the stretch's derivative k L u^(k - 1),
// term by term, so that the powers of u in each term meet and cancel.
Expr stretched(const Expr& e, const Stretch& st) {
  const Expr u = sym::sym_symbol(st.v);
  const Expr derivative =
      sym::sym_canonical_product({rational(st.k * st.L), sym::sym_canonical_power(u, sym::sym_integer(st.k - 1))});
  std::vector<Expr> terms;
  for (const Expr& t : operands(moved(e, st), false)) terms.push_back(sym::sym_canonical_product({derivative, t}));
  return sym::sym_canonical_sum(std::move(terms));
}

// The least k, up to kMostStretch, for which k m r is whole for every
// power b^r in e (r rational, anywhere in e's tree) whose base is read
// (split_base) and vanishes to multiplicity m at v = c: the stretch of that
// power leaves u^(k m r), with no root of u (sqrt(x) at x = 0 takes k = 2
// and becomes u, x^(3/2) + x^(1/3) takes 6). 1 where e has no such root;
// nothing past kMostStretch.
std::optional<long> roots_stretch(const Expr& e, const std::string& v, const mpq_class& c) {
  mpz_class k = 1;
  bool within = true;
  sym::each_node(e, [&](const Expr& t) {
    if (!within || !sym::sym_has_symbol(t, v)) return false;
    if (t.is_pow() && t.exponent().is_rational() && !t.exponent().is_integer())
      if (std::optional<size_t> m = base_multiplicity(t.base(), v, c); m && *m > 0) {
        const mpq_class power = t.exponent().rational() * long(*m);
        mpz_lcm(k.get_mpz_t(), k.get_mpz_t(), power.get_den_mpz_t());
        within = k <= kMostStretch;
      }
    return true;
  });
  if (!within) return std::nullopt;
  return k.get_si();
}

bool is_arc(const Expr& e) { return e.is_func(sym::FuncKind::Acos) || e.is_func(sym::FuncKind::Asin); }

// Whether e holds a power whose exponent is a rational but not whole, or an
// acos or asin, which may hide one (face_arcs_as_roots): without either no
// face needs moving.
bool has_root(const Expr& e) {
  if (e.is_pow() && e.exponent().is_rational() && !e.exponent().is_integer()) return true;
  if (e.is_pow()) return has_root(e.base()) || has_root(e.exponent());
  if (e.is_add() || e.is_mul())
    return std::any_of(e.args().begin(), e.args().end(), [](const Expr& a) { return has_root(a); });
  if (e.is_func()) return is_arc(e) || has_root(e.arg());
  return false;
}

// g's value at v = c, where g is a polynomial in v alone with rational
// coefficients; nothing where it is not.
std::optional<mpq_class> value_at(const Expr& g, const std::string& v, const mpq_class& c) {
  sym::PolyCoeffs p = sym::sym_poly_coeffs(g, v);
  if (p.outcome != sym::PolyCoeffs::Outcome::Poly || p.poly.coeffs.size() > kMostDegree) return std::nullopt;
  mpq_class value = 0;
  for (auto a = p.poly.coeffs.rbegin(); a != p.poly.coeffs.rend(); ++a) value = value * c + *a;
  return value;
}

// e with each acos(g) and asin(g) whose argument, a polynomial in v alone,
// is exactly 1 or -1 at v = c written through the root it hides there:
// acos(1 - t) is sqrt(2 t) times a series in t, unbounded in slope at
// t = 0, which the stretch takes out once it is a root of a base that
// vanishes on the face. With s = g(c), h = 2 asin(sqrt((1 - s g) / 2)) is
// acos(s g) wherever g lies in [-1, 1] (acos(cos t) = 2 asin(sin(t / 2)));
// acos(g) is h or pi - h, asin(g) = pi/2 - acos(g). The stretched root
// u^(k m / 2) sqrt(q) inside asin leaves no value near the face to the
// doubles' rounding of 1 - g.
Expr face_arcs_as_roots(const Expr& e, const std::string& v, const mpq_class& c) {
  if (!sym::sym_has_symbol(e, v)) return e;
  if (e.is_func()) {
    const Expr arg = face_arcs_as_roots(e.arg(), v, c);
    if (!is_arc(e)) return sym::sym_apply_func(e.func(), arg);
    const std::optional<mpq_class> at = value_at(arg, v, c);
    if (!at || (*at != 1 && *at != -1)) return sym::sym_apply_func(e.func(), arg);
    const Expr gap = sym::sym_canonical_sum({rational(mpq_class(1, 2)), sym::sym_canonical_product({rational(-*at / 2), arg})});
    const Expr h = sym::sym_canonical_product(
        {sym::sym_integer(2),
         sym::sym_apply_func(sym::FuncKind::Asin, sym::sym_canonical_power(gap, rational(mpq_class(1, 2))))});
    const Expr minus_h = sym::sym_canonical_product({sym::sym_integer(-1), h});
    // acos(g) at g = 1 is h, at -1 pi - h; asin(g) is pi/2 minus that.
    const bool acos = e.is_func(sym::FuncKind::Acos);
    const mpq_class pis = acos ? mpq_class(*at == 1 ? 0 : 1) : mpq_class(*at == 1 ? 1 : -1, 2);
    const Expr arc = acos == (*at == 1) ? h : minus_h;
    if (pis == 0) return arc;
    return sym::sym_canonical_sum({sym::sym_canonical_product({rational(pis), sym::sym_pi()}), arc});
  }
  if (e.is_pow()) return sym::sym_canonical_power(face_arcs_as_roots(e.base(), v, c), face_arcs_as_roots(e.exponent(), v, c));
  if (e.is_add() || e.is_mul()) {
    std::vector<Expr> args;
    for (const Expr& a : e.args()) args.push_back(face_arcs_as_roots(a, v, c));
    return e.is_add() ? sym::sym_canonical_sum(std::move(args)) : sym::sym_canonical_product(std::move(args));
  }
  return e;
}

// Whether e is kinked on the face v = end (`face`, the box with axis i's
// side that point; v the i-th of `vars`), by a part that holds v: a root
// read as face_order reads
// it (split_base) whose base vanishes there to a multiplicity m with m r
// not whole, or a power or an absolute value not so read that kinked_on
// finds may vanish there. A read root with m r whole, or the absolute
// value of a read base, is smooth on the face's side: sqrt(x^2) and |x|
// are x for x >= 0.
bool kinked_at(const Expr& e, const std::vector<std::string>& vars, const std::vector<std::pair<double, double>>& face,
               size_t i, const mpq_class& end) {
  const std::string& v = vars[i];
  auto walk = [&](auto&& self, const Expr& t) -> bool {
    if (!sym::sym_has_symbol(t, v)) return false;
    if (t.is_pow() && !t.exponent().is_integer()) {
      std::optional<std::pair<Coeffs, Expr>> split;
      if (t.exponent().is_rational()) split = split_base(t.base(), v);
      if (split) {
        const mpq_class power = t.exponent().rational() * long(multiplicity(shifted(split->first, end)));
        if (power.get_den() != 1) return true;
        return self(self, split->second);
      }
      if (kinked_on(t, vars, face)) return true;
    }
    if (t.is_func(sym::FuncKind::Abs)) {
      // |b| of a read base is +b or -b beside the face, whatever b's
      // multiplicity there.
      if (std::optional<std::pair<Coeffs, Expr>> split = split_base(t.arg(), v)) return self(self, split->second);
      return kinked_on(t, vars, face);
    }
    if (t.is_pow()) return self(self, t.base()) || self(self, t.exponent());
    if (t.is_add() || t.is_mul())
      return std::any_of(t.args().begin(), t.args().end(), [&](const Expr& a) { return self(self, a); });
    if (t.is_func()) return self(self, t.arg());
    return false;
  };
  return walk(walk, e);
}

// Whether e is kinked_at some face of the box of exact `sides`.
bool kinked_on_a_face(const Expr& e, const std::vector<std::pair<mpq_class, mpq_class>>& sides) {
  std::vector<std::string> vars;
  std::vector<std::pair<double, double>> box;
  for (size_t i = 0; i < sides.size(); ++i) {
    vars.emplace_back(kAxisNames[i]);
    box.emplace_back(sides[i].first.get_d(), sides[i].second.get_d());
  }
  for (size_t i = 0; i < sides.size(); ++i)
    for (const mpq_class& end : {sides[i].first, sides[i].second}) {
      std::vector<std::pair<double, double>> face = box;
      face[i] = {end.get_d(), end.get_d()};
      if (kinked_at(e, vars, face, i, end)) return true;
    }
  return false;
}

// The pieces of face_root_pieces as expressions.
struct Piece {
  Expr e;
  std::vector<bool> moved;
};

std::optional<std::vector<Piece>> pieces_of(const Expr& typed,
                                            const std::vector<std::pair<mpq_class, mpq_class>>& sides) {
  if (sides.empty() || sides.size() > std::size(kAxisNames) || !has_root(typed)) return std::nullopt;
  // A base that multiplies out to one-variable factors shows each factor's
  // face.
  const Expr whole = with_product_bases(typed, sides.size());
  std::vector<Piece> pieces{{whole, std::vector<bool>(sides.size(), false)}};
  bool any = false;
  for (size_t i = 0; i < sides.size(); ++i) {
    const std::string v = kAxisNames[i];
    const auto& [lo, hi] = sides[i];
    std::vector<Piece> next;
    for (const Piece& p : pieces) {
      const Expr e_lo = face_arcs_as_roots(p.e, v, lo), e_hi = face_arcs_as_roots(p.e, v, hi);
      const mpq_class at_lo = face_order(e_lo, v, lo), at_hi = face_order(e_hi, v, hi);
      const std::optional<long> k_lo = roots_stretch(e_lo, v, lo), k_hi = roots_stretch(e_hi, v, hi);
      if (!k_lo || !k_hi) return std::nullopt;
      const bool move_lo = at_lo < 0 || *k_lo > 1, move_hi = at_hi < 0 || *k_hi > 1;
      if (!move_lo && !move_hi) {
        next.push_back(p);
        continue;
      }
      // Not integrable on the face (1/x, x^(-3/2) at x = 0).
      if (at_lo <= -1 || at_hi <= -1) return std::nullopt;
      any = true;
      std::vector<bool> moved = p.moved;
      moved[i] = true;
      // An arc written through its root holds a constant (asin(x) at x = 1
      // is pi/2 - 2 asin(sqrt((1 - x)/2))) that cancels to the doubles'
      // last place where the arc is near 0: that form takes only the half
      // at its face, the arc as typed the other, unstretched.
      const bool arc_lo = move_lo && !sym::sym_eq(e_lo, p.e), arc_hi = move_hi && !sym::sym_eq(e_hi, p.e);
      const bool halves = (move_lo && move_hi) || arc_lo || arc_hi;
      const mpq_class L = halves ? mpq_class((hi - lo) / 2) : mpq_class(hi - lo);
      if (move_lo || halves) next.push_back({stretched(e_lo, {v, lo, 1, L, move_lo ? *k_lo : 1}), moved});
      if (move_hi || halves) next.push_back({stretched(e_hi, {v, hi, -1, L, move_hi ? *k_hi : 1}), moved});
    }
    pieces = std::move(next);
  }
  if (!any) return std::nullopt;
  return pieces;
}

}  // namespace

std::optional<std::vector<FacePiece>> face_root_pieces(const PyObj& e,
                                                        const std::vector<std::pair<mpq_class, mpq_class>>& sides) {
  Result<Expr> ex = sym::sym_from_value(e);
  if (!ex.ok()) return std::nullopt;
  std::optional<std::vector<Piece>> pieces = pieces_of(*ex, sides);
  if (!pieces) return std::nullopt;
  std::vector<FacePiece> out;
  for (Piece& p : *pieces) out.push_back({sym::value_from_sym(std::move(p.e)), std::move(p.moved)});
  return out;
}

std::optional<FacePiece> face_root_stretch(const PyObj& e, const std::vector<std::pair<mpq_class, mpq_class>>& sides) {
  Result<Expr> ex = sym::sym_from_value(e);
  if (!ex.ok()) return std::nullopt;
  std::optional<std::vector<Piece>> pieces = pieces_of(*ex, sides);
  if (!pieces) return std::nullopt;
  std::vector<Expr> parts;
  for (const Piece& p : *pieces) {
    if (p.moved != pieces->front().moved) return std::nullopt;
    parts.push_back(p.e);
  }
  const std::vector<bool>& moved = pieces->front().moved;
  Expr sum = sym::sym_canonical_sum(std::move(parts));
  std::vector<std::pair<mpq_class, mpq_class>> box = sides;
  for (size_t i = 0; i < box.size(); ++i)
    if (moved[i]) box[i] = {0, 1};
  if (kinked_on_a_face(sum, box)) return std::nullopt;
  return FacePiece{sym::value_from_sym(std::move(sum)), moved};
}

}  // namespace ko::calculus
