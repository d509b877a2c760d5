// Kinks along lines and planes inside a box, cut away (see linear_kinks.h).
// The cut is a cylindrical one: along the innermost axis of an order the
// pieces lie between the box's sides and the planes solved for that axis;
// the axes before it are cut where any two of those bounds meet, so that
// their order holds all over each piece, and so on outward. Neighbouring
// pieces along an axis that are alike inside, and lie on the same side of
// every plane, are joined again, which leaves a line across a rectangle two
// or three pieces.
#include "procedures/multivariable/linear_kinks.h"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mp/ball.h"
#include "mp/bigfloat.h"
#include "procedures/ball_bound.h"
#include "procedures/multivariable/axis_roots.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/settled_cubature.h"
#include "procedures/rounded_roots.h"
#include "sym/bottom_up.h"
#include "sym/coeffs.h"
#include "sym/expr.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// c[0] + c[1] x + c[2] y (+ c[3] z).
using Affine = std::vector<mpq_class>;


// The most planes a box is cut at, and the most pieces it is cut into:
// each piece adds the integrand once more to what the rules evaluate.
constexpr size_t kMostPlanes = 6;
constexpr size_t kMostPieces = 64;

// The most absolute values inside another whose signs are tried, each
// both ways, for the planes of the outer one (||x - y| - 1/2|).
constexpr size_t kMostNestedSigns = 3;

Expr rational(mpq_class q) {
  q.canonicalize();
  return sym::sym_rational(std::move(q));
}

// The bits to which a constant coefficient that is not rational (pi/4,
// sqrt(2)) is taken: a line placed within 2^-200 of its place moves a
// kink's integral by the square of that, far below any double.
constexpr uint64_t kConstantBits = 256;
constexpr long kConstantSettledBits = 200;

// The constant c as a rational within 2^-kConstantSettledBits of itself;
// nothing where balls do not settle it so.
std::optional<mpq_class> rational_near(const Expr& c) {
  if (c.is_rational()) return c.rational();
  const std::optional<Ball> b = cell_jet(c, {}, {}, false, {}, 0, kConstantBits);
  if (!b || !mpfr_number_p(b->mid.get()) || !mpfr_number_p(b->rad.get())) return std::nullopt;
  if (!mpfr_zero_p(b->rad.get()) &&
      (mpfr_zero_p(b->mid.get()) || mpfr_get_exp(b->rad.get()) > mpfr_get_exp(b->mid.get()) - kConstantSettledBits))
    return std::nullopt;
  mpq_class q;
  mpfr_get_q(q.get_mpq_t(), b->mid.get());
  return q;
}

// u as an affine form in the first d axes: with rational coefficients, or
// where `near`, also with constant ones that are not (x - pi/4), each taken
// as a rational near it (rational_near). Nothing where u is no such form,
// or is a constant.
std::optional<Affine> affine_of(const Expr& u, size_t d, bool near = false) {
  std::vector<std::string> names;
  sym::sym_free_symbols(u, names);
  if (names.empty()) return std::nullopt;
  for (const std::string& name : names) {
    if (std::find(kAxisNames, kAxisNames + d, name) == kAxisNames + d) return std::nullopt;
    const std::optional<uint64_t> degree = sym::sym_degree_bound(u, name);
    if (!degree || *degree > 1) return std::nullopt;
  }
  Result<Expr> expanded = sym::sym_expand(u);
  if (!expanded.ok()) return std::nullopt;
  Affine f(d + 1);
  // A term: an axis times constants, or constants alone.
  auto add_term = [&](const Expr& t) {
    size_t axis = d;
    std::vector<Expr> constants;
    for (const Expr& factor : t.is_mul() ? std::vector<Expr>(t.args().begin(), t.args().end()) : std::vector<Expr>{t}) {
      if (factor.is_symbol() && axis == d) {
        axis = size_t(std::find(kAxisNames, kAxisNames + d, factor.name()) - kAxisNames);
        continue;
      }
      if (!sym::sym_is_constant(factor) || (!near && !factor.is_rational())) return false;
      constants.push_back(factor);
    }
    const std::optional<mpq_class> c = rational_near(sym::sym_canonical_product(std::move(constants)));
    if (!c) return false;
    f[axis == d ? 0 : 1 + axis] += *c;
    return true;
  };
  if (expanded->is_add()) {
    for (const Expr& t : expanded->args())
      if (!add_term(t)) return std::nullopt;
  } else if (!add_term(*expanded)) {
    return std::nullopt;
  }
  if (std::all_of(f.begin() + 1, f.end(), [](const mpq_class& c) { return c == 0; })) return std::nullopt;
  return f;
}

mpq_class value_at(const Affine& f, const std::vector<mpq_class>& at) {
  mpq_class v = f[0];
  for (size_t i = 1; i < f.size(); ++i)
    if (f[i] != 0) v += f[i] * at[i - 1];
  return v;
}

// The least and the greatest value of f over the box.
std::pair<mpq_class, mpq_class> range_over(const Affine& f, const ExactSides& sides) {
  mpq_class lo = f[0], hi = f[0];
  for (size_t i = 1; i < f.size(); ++i) {
    const mpq_class a = f[i] * sides[i - 1].first, b = f[i] * sides[i - 1].second;
    lo += std::min(a, b);
    hi += std::max(a, b);
  }
  return {lo, hi};
}

bool turns_inside(const Affine& f, const ExactSides& sides) {
  const auto [lo, hi] = range_over(f, sides);
  return lo < 0 && hi > 0;
}

// f scaled so that its first coefficient of an axis is 1: one form for
// each plane; nothing for a constant.
std::optional<Affine> normalized(Affine f) {
  for (size_t i = 1; i < f.size(); ++i)
    if (f[i] != 0) {
      const mpq_class lead = f[i];
      for (mpq_class& c : f) c /= lead;
      return f;
    }
  return std::nullopt;
}

Affine difference(const Affine& a, const Affine& b) {
  Affine out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] - b[i];
  return out;
}

// f = 0 solved for axis k: the value of that axis, affine in the others.
Affine solved_for(const Affine& f, size_t k) {
  Affine out(f.size());
  for (size_t i = 0; i < f.size(); ++i)
    if (i != k + 1) out[i] = -f[i] / f[k + 1];
  return out;
}

Affine constant_form(const mpq_class& c, size_t d) {
  Affine f(d + 1);
  f[0] = c;
  return f;
}

// ---- The planes ----------------------------------------------------------------

// A node that hides the signs of its arguments u_i: |u| itself, or a
// power, whose exponent r is not whole, of a positive c times even powers
// u_i^(2 m_i): ((x - y)^2)^(3/2) is |x - y|^3, sqrt(((x - y) (x + y - 1))^2)
// (which reads as sqrt((x - y)^2 (x + y - 1)^2)) is |x - y| |x + y - 1|.
// As c^r |u_1|^k_1 ... |u_n|^k_n, k_i = 2 m_i r.
struct HiddenSigns {
  Expr scale;
  std::vector<std::pair<Expr, mpq_class>> parts;
};

std::optional<HiddenSigns> hidden_signs(const Expr& t) {
  if (t.is_func(sym::FuncKind::Abs)) return HiddenSigns{sym::sym_one(), {{t.arg(), mpq_class(1)}}};
  if (!t.is_pow() || !t.exponent().is_rational() || t.exponent().is_integer()) return std::nullopt;
  const mpq_class& r = t.exponent().rational();
  const Expr& b = t.base();
  HiddenSigns h{sym::sym_one(), {}};
  std::optional<Expr> scale;
  for (const Expr& f : b.is_mul() ? std::vector<Expr>(b.args().begin(), b.args().end()) : std::vector<Expr>{b}) {
    if (f.is_rational() && sgn(f.rational()) > 0) {
      scale = f;
      continue;
    }
    if (!f.is_pow() || !f.exponent().is_integer() || !mpz_even_p(f.exponent().rational().get_num_mpz_t()) ||
        f.exponent().is_zero())
      return std::nullopt;
    h.parts.emplace_back(f.base(), f.exponent().rational() * r);
  }
  if (h.parts.empty()) return std::nullopt;
  // Its root taken only here: the root of a large rational is factored by
  // trial (int_root_split), which the many powers that hide no sign (a
  // rational times a sum, in a layer's map) need not pay.
  if (scale) h.scale = sym::sym_canonical_power(*scale, t.exponent());
  return h;
}

// c^r (s_1 u_1)^k_1 ... (s_n u_n)^k_n, each power through `power` (which
// may name a root).
template <class Power>
Expr written_with_signs(const HiddenSigns& h, const std::vector<int>& signs, Power power) {
  std::vector<Expr> factors = {h.scale};
  for (size_t i = 0; i < h.parts.size(); ++i) {
    const auto& [u, k] = h.parts[i];
    factors.push_back(power(sym::sym_canonical_power(signs[i] < 0 ? sym::sym_neg(u) : u, rational(k))));
  }
  return sym::sym_canonical_product(std::move(factors));
}

Expr as_it_is(Expr e) { return e; }

// The arguments of u with each absolute value inside it written +w or -w,
// every way (up to kMostNestedSigns of them); u itself where it holds none.
std::vector<Expr> signed_variants(const Expr& u) {
  std::vector<const void*> inner;
  size_t signs = 0;
  each_distinct_node(u, [&](const Expr& t) {
    if (const std::optional<HiddenSigns> h = hidden_signs(t)) {
      inner.push_back(t.id());
      signs += h->parts.size();
    }
    return signs <= kMostNestedSigns;
  });
  if (inner.empty() || signs > kMostNestedSigns) return {u};
  std::vector<Expr> out;
  for (unsigned mask = 0; mask < (1u << signs); ++mask) {
    unsigned bit = 0;
    sym::BottomUp rewrite([&](const Expr& node, const Expr& rebuilt) -> Expr {
      const std::optional<HiddenSigns> h = hidden_signs(rebuilt);
      if (!h || std::find(inner.begin(), inner.end(), node.id()) == inner.end()) return rebuilt;
      std::vector<int> chosen;
      for (size_t i = 0; i < h->parts.size(); ++i) chosen.push_back((mask >> bit++) & 1 ? -1 : 1);
      return written_with_signs(*h, chosen, as_it_is);
    });
    out.push_back(rewrite(u));
  }
  return out;
}

// The sign of an argument as the cut reads it: a sign times linear
// factors, each with its form and whether its power is odd, so that its
// plane is where the argument changes sign.
struct LinearFactors {
  int sign = 1;
  std::vector<std::pair<Affine, bool>> factors;
};

// u as a product of linear factors (x - y, (x - y) (x + y - 1), as
// written; a constant coefficient taken near it) and a rational one, read
// by its sign; where `sides` are given, also of polynomials in one axis
// with no root inside (rootless_sign), as roots_placed leaves them. Nothing
// where u is not such a product.
std::optional<LinearFactors> linear_factors(const Expr& u, size_t d, const ExactSides* sides) {
  if (std::optional<Affine> f = affine_of(u, d, true)) return LinearFactors{1, {{std::move(*f), true}}};
  if (!u.is_mul()) {
    const std::optional<int> sign = sides ? rootless_sign(u, d, *sides) : std::nullopt;
    if (!sign) return std::nullopt;
    return LinearFactors{*sign, {}};
  }
  LinearFactors out;
  for (const Expr& a : u.args()) {
    if (a.is_rational()) {
      out.sign *= sgn(a.rational());
      continue;
    }
    const bool power = a.is_pow() && a.exponent().is_integer() && sgn(a.exponent().rational()) > 0;
    const Expr& base = power ? a.base() : a;
    const bool odd = !power || mpz_odd_p(a.exponent().rational().get_num_mpz_t());
    if (std::optional<Affine> f = affine_of(base, d, true)) {
      out.factors.emplace_back(std::move(*f), odd);
      continue;
    }
    const std::optional<int> sign = sides ? rootless_sign(base, d, *sides) : std::nullopt;
    if (!sign) return std::nullopt;
    if (odd) out.sign *= *sign;
  }
  return out;
}

// Each argument's linear_factors over one box, read once however many
// pieces ask.
class FactorReader {
 public:
  FactorReader(size_t d, const ExactSides* sides) : d_(d), sides_(sides) {}

  size_t axes() const { return d_; }
  const ExactSides* sides() const { return sides_; }

  const std::optional<LinearFactors>& of(const Expr& u) {
    for (const auto& [read, factors] : read_)
      if (sym::sym_eq(read, u)) return factors;
    read_.emplace_back(u, linear_factors(u, d_, sides_));
    return read_.back().second;
  }

 private:
  size_t d_;
  const ExactSides* sides_;
  std::deque<std::pair<Expr, std::optional<LinearFactors>>> read_;
};

// The sign of a linear factor all over a piece; nothing where it does not
// keep one there.
using FactorSign = std::function<std::optional<int>(const Affine&)>;

// The sign of an argument on a piece, read as `read`: an even power of a
// factor is positive but on its plane.
std::optional<int> sign_of_product(const LinearFactors& read, const FactorSign& sign_of) {
  int sign = read.sign;
  for (const auto& [f, odd] : read.factors) {
    if (!odd) continue;
    const std::optional<int> s = sign_of(f);
    if (!s) return std::nullopt;
    sign *= *s;
  }
  return sign;
}

bool holds_form(const std::vector<Affine>& forms, const Affine& f) {
  return std::find(forms.begin(), forms.end(), f) != forms.end();
}

// The planes where an argument whose sign e hides (hidden_signs), a
// product of the factors `reader` reads, changes sign inside the box of
// its sides, or anywhere where it has none, each once; nothing where there
// are more than kMostPlanes.
std::optional<std::vector<Affine>> planes_of(const Expr& e, FactorReader& reader) {
  const ExactSides* sides = reader.sides();
  std::vector<Affine> planes;
  each_distinct_node(e, [&](const Expr& t) {
    const std::optional<HiddenSigns> h = hidden_signs(t);
    if (!h) return true;
    for (const auto& part : h->parts)
      for (const Expr& u : signed_variants(part.first)) {
        const std::optional<LinearFactors>& read = reader.of(u);
        if (!read) continue;
        for (const auto& [f, odd] : read->factors) {
          if (!odd || (sides && !turns_inside(f, *sides))) continue;
          Affine plane = *normalized(f);
          if (!holds_form(planes, plane)) planes.push_back(std::move(plane));
        }
      }
    return planes.size() <= kMostPlanes;
  });
  if (planes.size() > kMostPlanes) return std::nullopt;
  return planes;
}

// ---- The cut -------------------------------------------------------------------

// A bound along one axis, affine in the axes before it, and whether a
// plane changes sign there (pieces on either side of it stay apart).
struct Bound {
  Affine f;
  bool plane = false;
};

void add_bound(std::vector<Bound>& bounds, Bound b) {
  for (Bound& held : bounds)
    if (held.f == b.f) {
      held.plane = held.plane || b.plane;
      return;
    }
  bounds.push_back(std::move(b));
}

// A piece along one axis, between two bounds: the pieces along the next
// axis inside it, or, along the innermost, a point inside it and the
// planes' signs there.
struct Piece {
  Affine lo, hi;
  std::vector<Piece> inner;
  std::vector<mpq_class> at;
  std::vector<int> signs;
};

bool alike_inside(const Piece& a, const Piece& b) {
  if (a.signs != b.signs || a.inner.size() != b.inner.size()) return false;
  for (size_t i = 0; i < a.inner.size(); ++i)
    if (a.inner[i].lo != b.inner[i].lo || a.inner[i].hi != b.inner[i].hi || !alike_inside(a.inner[i], b.inner[i]))
      return false;
  return true;
}

size_t pieces_in(const std::vector<Piece>& pieces) {
  size_t n = 0;
  for (const Piece& p : pieces) n += p.inner.empty() ? 1 : pieces_in(p.inner);
  return n;
}

// The cut along `order` (the axes from outer to inner).
struct Cut {
  std::vector<size_t> order;
  std::vector<std::vector<Bound>> bounds;  // per level, outer first
  std::vector<Piece> pieces;
  size_t count = 0;
};

// The bounds at each level of `order`: along the innermost axis the sides
// and the planes solved for it; along each axis before, its sides, the
// planes that do not hold the axes after it solved for it, and where any
// two bounds of the level after it meet.
std::vector<std::vector<Bound>> level_bounds(const std::vector<Affine>& planes, const ExactSides& sides,
                                             const std::vector<size_t>& order) {
  const size_t d = order.size();
  std::vector<std::vector<Bound>> levels(d);
  std::vector<Bound> forms;
  for (const Affine& p : planes) forms.push_back({p, true});
  for (size_t level = d; level-- > 0;) {
    const size_t k = order[level];
    std::vector<Bound> here = {{constant_form(sides[k].first, d)}, {constant_form(sides[k].second, d)}};
    std::vector<Bound> passed;
    for (const Bound& f : forms) {
      if (f.f[1 + k] != 0) add_bound(here, {solved_for(f.f, k), f.plane});
      else add_bound(passed, f);
    }
    for (size_t i = 0; i < here.size(); ++i)
      for (size_t j = i + 1; j < here.size(); ++j)
        if (std::optional<Affine> meet = normalized(difference(here[i].f, here[j].f))) add_bound(passed, {*meet});
    levels[level] = std::move(here);
    forms = std::move(passed);
  }
  return levels;
}

// The pieces at `level` over the piece of the levels before it that holds
// the point `at` (its coordinates along those levels' axes).
std::vector<Piece> pieces_at(const Cut& cut, const ExactSides& sides, const std::vector<Affine>& planes, size_t level,
                             std::vector<mpq_class>& at) {
  const size_t k = cut.order[level];
  const auto& [lo, hi] = sides[k];
  std::vector<std::pair<mpq_class, Bound>> met;
  for (const Bound& b : cut.bounds[level]) {
    mpq_class v = value_at(b.f, at);
    if (v >= lo && v <= hi) met.emplace_back(std::move(v), b);
  }
  std::sort(met.begin(), met.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Bounds equal at a point inside are one bound all over the piece: their
  // difference keeps one sign there.
  std::vector<std::pair<mpq_class, Bound>> distinct;
  for (auto& m : met) {
    if (!distinct.empty() && distinct.back().first == m.first) {
      distinct.back().second.plane = distinct.back().second.plane || m.second.plane;
      continue;
    }
    distinct.push_back(std::move(m));
  }
  std::vector<Piece> out;
  for (size_t j = 0; j + 1 < distinct.size(); ++j) {
    Piece p{distinct[j].second.f, distinct[j + 1].second.f, {}, {}, {}};
    at[k] = (distinct[j].first + distinct[j + 1].first) / 2;
    if (level + 1 < cut.order.size()) {
      p.inner = pieces_at(cut, sides, planes, level + 1, at);
    } else {
      p.at = at;
      for (const Affine& plane : planes) p.signs.push_back(sgn(value_at(plane, at)));
    }
    if (!out.empty() && !distinct[j].second.plane && alike_inside(out.back(), p)) {
      out.back().hi = std::move(p.hi);
      continue;
    }
    out.push_back(std::move(p));
  }
  return out;
}

Cut cut_along(const std::vector<Affine>& planes, const ExactSides& sides, std::vector<size_t> order) {
  Cut cut;
  cut.order = std::move(order);
  cut.bounds = level_bounds(planes, sides, cut.order);
  std::vector<mpq_class> at(sides.size());
  cut.pieces = pieces_at(cut, sides, planes, 0, at);
  cut.count = pieces_in(cut.pieces);
  return cut;
}

// The road's cut (the fewest pieces, the first order on a tie) or the
// check's (the fewest among the other orders); nothing where every order
// passes kMostPieces.
std::optional<Cut> chosen_cut(const std::vector<Affine>& planes, const ExactSides& sides, KinkCut which) {
  std::vector<size_t> order(sides.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::vector<Cut> cuts;
  do {
    Cut c = cut_along(planes, sides, order);
    if (c.count <= kMostPieces) cuts.push_back(std::move(c));
  } while (std::next_permutation(order.begin(), order.end()));
  if (cuts.empty()) return std::nullopt;
  std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.count < b.count; });
  if (which == KinkCut::Check && cuts.size() > 1) return std::move(cuts[1]);
  return std::move(cuts[0]);
}

// ---- Onto [0, 1]^d -------------------------------------------------------------

// Polynomials in the unit coordinates, one per level (named x, y, z from
// the outermost), with rational coefficients: exponents -> coefficient.
using Exponents = std::array<int, 3>;
using UnitPoly = std::map<Exponents, mpq_class>;

void add_scaled(UnitPoly& to, const UnitPoly& p, const mpq_class& scale) {
  for (const auto& [m, c] : p) {
    mpq_class& t = to[m];
    t += scale * c;
    if (t == 0) to.erase(m);
  }
}

UnitPoly times(const UnitPoly& a, const UnitPoly& b) {
  UnitPoly out;
  for (const auto& [ma, ca] : a)
    for (const auto& [mb, cb] : b) {
      Exponents m;
      for (size_t i = 0; i < 3; ++i) m[i] = ma[i] + mb[i];
      add_scaled(out, {{m, ca}}, cb);
    }
  return out;
}

// f with each axis replaced by its polynomial in the unit coordinates.
UnitPoly composed(const Affine& f, const std::vector<UnitPoly>& axes) {
  UnitPoly out;
  if (f[0] != 0) out[{0, 0, 0}] = f[0];
  for (size_t i = 1; i < f.size(); ++i)
    if (f[i] != 0) add_scaled(out, axes[i - 1], f[i]);
  return out;
}

Expr power_of(size_t level, int n) {
  return sym::sym_canonical_power(sym::sym_symbol(kAxisNames[level]), sym::sym_integer(long(n)));
}

Expr expr_of(const UnitPoly& p) {
  std::vector<Expr> terms;
  for (const auto& [m, c] : p) {
    std::vector<Expr> factors = {rational(c)};
    for (size_t i = 0; i < 3; ++i)
      if (m[i] > 0) factors.push_back(power_of(i, m[i]));
    terms.push_back(sym::sym_canonical_product(std::move(factors)));
  }
  return sym::sym_canonical_sum(std::move(terms));
}

// p as a product: the powers of each unit coordinate w and of 1 - w that
// divide it taken out, so that a factor vanishing on a face of [0, 1]^d is
// read there as one (a root of it is stretched away, face_roots.h).
Expr factored(UnitPoly p) {
  std::vector<Expr> factors;
  for (size_t k = 0; k < 3 && !p.empty(); ++k) {
    int least = std::numeric_limits<int>::max(), most = 0;
    for (const auto& [m, c] : p) least = std::min(least, m[k]), most = std::max(most, m[k]);
    if (least > 0) {
      UnitPoly q;
      for (const auto& [m, c] : p) {
        Exponents n = m;
        n[k] -= least;
        q[n] = c;
      }
      p = std::move(q);
      most -= least;
      factors.push_back(power_of(k, least));
    }
    // p = (1 - w) q where p is 0 at w = 1: q's coefficients of w^j are the
    // sums of p's up to j.
    while (most > 0) {
      std::map<int, UnitPoly> by_power;
      for (const auto& [m, c] : p) {
        Exponents rest = m;
        rest[k] = 0;
        by_power[m[k]][rest] = c;
      }
      UnitPoly at_one, q, running;
      for (const auto& [j, a] : by_power) add_scaled(at_one, a, 1);
      if (!at_one.empty()) break;
      for (int j = 0; j < most; ++j) {
        if (auto it = by_power.find(j); it != by_power.end()) add_scaled(running, it->second, 1);
        for (const auto& [m, c] : running) {
          Exponents n = m;
          n[k] = j;
          q[n] = c;
        }
      }
      p = std::move(q);
      --most;
      factors.push_back(sym::sym_sub(sym::sym_one(), sym::sym_symbol(kAxisNames[k])));
    }
  }
  factors.push_back(expr_of(p));
  return sym::sym_canonical_product(std::move(factors));
}

// A root of +-L on a piece (|L|^(1/2), (L^2)^(1/3)) stands on a name of
// its own until the piece is moved, and then on +-L moved and factored, so
// that a root vanishing on the piece's face is read there (face_roots.h):
// its name and the signed form.
using RootBases = std::vector<std::pair<std::string, Affine>>;

// e with each argument whose sign it hides (hidden_signs), a product of
// factors (as `reader` reads them) that each keep one sign on the piece
// (sign_of), written with that sign, and each root of a signed linear
// argument of a plane on a name of `roots`; the others as they are.
Expr signs_written(const Expr& e, const std::vector<Affine>& planes, FactorReader& reader,
                   const FactorSign& sign_of, RootBases& roots) {
  const size_t d = reader.axes();
  auto named_root = [&](Expr power) -> Expr {
    if (!power.is_pow() || !power.exponent().is_rational() || power.exponent().is_integer()) return power;
    const std::optional<Affine> base = affine_of(power.base(), d);
    if (!base || !holds_form(planes, *normalized(*base)) || sign_of(*base) != 1) return power;
    auto held = std::find_if(roots.begin(), roots.end(), [&](const auto& r) { return r.second == *base; });
    if (held == roots.end()) held = roots.insert(roots.end(), {"_root" + std::to_string(roots.size()), *base});
    return sym::sym_canonical_power(sym::sym_symbol(held->first), power.exponent());
  };
  sym::BottomUp rewrite([&](const Expr&, const Expr& rebuilt) -> Expr {
    const std::optional<HiddenSigns> h = hidden_signs(rebuilt);
    if (!h) return named_root(rebuilt);
    std::vector<int> signs;
    for (const auto& part : h->parts) {
      const std::optional<LinearFactors>& read = reader.of(part.first);
      if (!read) return rebuilt;
      const std::optional<int> sign = sign_of_product(*read, sign_of);
      if (!sign) return rebuilt;
      signs.push_back(*sign);
    }
    return written_with_signs(*h, signs, named_root);
  });
  return rewrite(e);
}

// Each innermost piece under `pieces` at `level`, whose outer levels' axes
// are `axes` (polynomials in the unit coordinates) and whose outer widths
// multiply to `widths`, handed to `moved` with its axes and widths: the
// map of [0, 1]^d onto it and the factors of its volume.
using OnMovedPiece =
    std::function<void(const Piece&, const std::vector<UnitPoly>& axes, std::vector<Expr> widths)>;
void each_moved_piece(const Cut& cut, const std::vector<Piece>& pieces, size_t level, std::vector<UnitPoly>& axes,
                      const std::vector<Expr>& widths, const OnMovedPiece& moved) {
  const size_t k = cut.order[level];
  Exponents unit{};
  unit[level] = 1;
  const UnitPoly coordinate = {{unit, 1}};
  for (const Piece& p : pieces) {
    const UnitPoly lo = composed(p.lo, axes);
    UnitPoly width = composed(p.hi, axes);
    add_scaled(width, lo, -1);
    UnitPoly axis = lo;
    add_scaled(axis, times(width, coordinate), 1);
    axes[k] = std::move(axis);
    std::vector<Expr> within = widths;
    within.push_back(factored(width));
    if (level + 1 < cut.order.size()) {
      each_moved_piece(cut, p.inner, level + 1, axes, within, moved);
      continue;
    }
    moved(p, axes, std::move(within));
  }
}

// The terms of the integrand over [0, 1]^d of each piece of the cut.
void moved_pieces(const Expr& e, const Cut& cut, const std::vector<Affine>& planes, FactorReader& reader,
                  std::vector<Expr>& terms) {
  const ExactSides& sides = *reader.sides();
  std::vector<UnitPoly> axes(reader.axes());
  each_moved_piece(cut, cut.pieces, 0, axes, {}, [&](const Piece& p, const std::vector<UnitPoly>& on, std::vector<Expr> within) {
    RootBases roots;
    // A factor on no plane of the cut keeps its sign only where it does
    // not change sign inside the box.
    auto sign_at = [&](const Affine& f) -> std::optional<int> {
      if (turns_inside(f, sides) && !holds_form(planes, *normalized(f))) return std::nullopt;
      return sgn(value_at(f, p.at));
    };
    const Expr signed_e = signs_written(e, planes, reader, sign_at, roots);
    std::vector<sym::SubsPair> onto;
    for (size_t i = 0; i < sides.size(); ++i) onto.emplace_back(kAxisNames[i], expr_of(on[i]));
    for (const auto& [name, base] : roots) onto.emplace_back(name, factored(composed(base, on)));
    within.push_back(sym::sym_subs(signed_e, onto));
    terms.push_back(sym::sym_canonical_product(std::move(within)));
  });
}

}  // namespace

namespace {

// Whether e hides the sign of any argument (the everyday integrand does
// not, and is read no further).
bool hides_signs(const Expr& e) {
  bool hides = false;
  each_distinct_node(e, [&](const Expr& t) { return !(hides = hidden_signs(t).has_value()); });
  return hides;
}

// e with each argument whose sign it hides, or a factor of one, that is a
// polynomial in one axis with a root inside the box of `sides` factored at
// its roots (factored_at_roots), wherever it stands in e, so that its kinks
// are planes of linear factors.
Expr roots_placed(const Expr& e, const ExactSides& sides) {
  std::vector<std::pair<const void*, Expr>> placed;
  auto consider = [&](const Expr& u) {
    for (const auto& held : placed)
      if (held.first == u.id()) return;
    if (std::optional<Expr> f = factored_at_roots(u, sides.size(), sides)) placed.emplace_back(u.id(), *f);
  };
  each_distinct_node(e, [&](const Expr& t) {
    if (const std::optional<HiddenSigns> h = hidden_signs(t))
      for (const auto& part : h->parts) {
        if (!part.first.is_mul()) consider(part.first);
        else
          for (const Expr& a : part.first.args()) consider(a.is_pow() && a.exponent().is_integer() ? a.base() : a);
      }
    return true;
  });
  if (placed.empty()) return e;
  sym::BottomUp rewrite([&](const Expr& node, const Expr& rebuilt) -> Expr {
    for (const auto& [id, f] : placed)
      if (node.id() == id) return f;
    return rebuilt;
  });
  return rewrite(e);
}

// The sides of the box of `bounds` as typed, where e hides a sign;
// nothing where it hides none (the everyday integrand: no sides are read
// for it), or a bound is not finite.
std::optional<ExactSides> kinked_box(const PyObj& e, const std::vector<PyObj>& bounds) {
  if (!e.is(Kind::Expr) || !hides_signs(sym::expr_of(e))) return std::nullopt;
  std::optional<ExactSides> sides = typed_sides_of(bounds);
  if (!sides || (sides->size() != 2 && sides->size() != 3)) return std::nullopt;
  return sides;
}

// The integrand over [0, 1]^d of e over the box cut along `planes` by
// `cut`, added to `terms`.
void add_moved(const Expr& e, const Cut& cut, const std::vector<Affine>& planes, FactorReader& reader,
               std::vector<Expr>& terms) {
  moved_pieces(e, cut, planes, reader, terms);
}

// e's terms: a sum's, or those of the one sum among a product's factors
// that hides a sign, each times the other factors (e^y (|x - 0.1| + |y -
// 0.2|) is e^y |x - 0.1| + e^y |y - 0.2|); none for any other e.
std::vector<Expr> terms_of(const Expr& e) {
  if (e.is_add()) return {e.args().begin(), e.args().end()};
  if (!e.is_mul()) return {};
  std::optional<size_t> sum;
  for (size_t i = 0; i < e.nargs(); ++i)
    if (e.args()[i].is_add() && hides_signs(e.args()[i])) {
      if (sum) return {};
      sum = i;
    }
  if (!sum) return {};
  std::vector<Expr> terms;
  for (const Expr& t : e.args()[*sum].args()) {
    std::vector<Expr> factors(e.args().begin(), e.args().end());
    factors[*sum] = t;
    terms.push_back(sym::sym_canonical_product(std::move(factors)));
  }
  return terms;
}

// A sum whose terms kink along planes of their own, more than a cut of the
// whole takes (|x - 0.3| + |y - 0.4| + ... along six planes): each term's
// integral needs the cut along its own planes alone. The terms are grouped
// by the planes they kink along (those along none in one group), each group
// cut along its planes (`which`'s order), and the moved pieces of all
// summed. Nothing where e has no terms (terms_of) in two or more such
// groups, or where a group's cut, or all together, pass the most pieces.
std::optional<Expr> cut_term_by_term(const Expr& e, KinkCut which, FactorReader& reader) {
  std::vector<std::pair<std::vector<Affine>, std::vector<Expr>>> groups;
  for (const Expr& t : terms_of(e)) {
    std::optional<std::vector<Affine>> planes = planes_of(t, reader);
    if (!planes) return std::nullopt;
    std::sort(planes->begin(), planes->end());
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *planes; });
    if (group == groups.end()) group = groups.insert(groups.end(), {std::move(*planes), {}});
    group->second.push_back(t);
  }
  if (groups.size() < 2) return std::nullopt;
  std::vector<Expr> terms;
  size_t pieces = 0;
  for (auto& [planes, group] : groups) {
    const std::optional<Cut> cut = chosen_cut(planes, *reader.sides(), which);
    if (!cut || (pieces += cut->count) > kMostPieces) return std::nullopt;
    add_moved(sym::sym_canonical_sum(std::move(group)), *cut, planes, reader, terms);
  }
  return sym::sym_canonical_sum(std::move(terms));
}

// e's kinks over the box of `bounds`: whether it kinks along planes inside
// (however many), and its integrand over [0, 1]^d cut at them, where a cut
// takes them: the whole cut along every plane, or else term by term.
struct KinkCutRead {
  bool kinked = false;
  std::optional<Expr> cut;
};
KinkCutRead kink_cut(const PyObj& e, const std::vector<PyObj>& bounds, std::optional<KinkCut> which) {
  const std::optional<ExactSides> sides = kinked_box(e, bounds);
  if (!sides) return {};
  const Expr ex = roots_placed(sym::expr_of(e), *sides);
  FactorReader reader(sides->size(), &*sides);
  const std::optional<std::vector<Affine>> planes = planes_of(ex, reader);
  KinkCutRead out{!planes || !planes->empty(), std::nullopt};
  if (!out.kinked || !which) return out;
  if (planes)
    if (const std::optional<Cut> cut = chosen_cut(*planes, *sides, *which)) {
      std::vector<Expr> terms;
      add_moved(ex, *cut, *planes, reader, terms);
      out.cut = sym::sym_canonical_sum(std::move(terms));
      return out;
    }
  out.cut = cut_term_by_term(ex, *which, reader);
  return out;
}

// The points at which kinked_along_curve samples an argument along each
// axis: the middles of as many equal parts of the side.
constexpr int kSignSamples = 9;

// Whether balls show u both positive and negative at the middles of the
// cells of a grid over the box of `sides`.
bool turns_at_samples(const Expr& u, const std::vector<std::pair<double, double>>& sides) {
  const std::vector<std::string> vars(kAxisNames, kAxisNames + sides.size());
  bool positive = false, negative = false;
  std::vector<int> index(sides.size(), 0);
  while (!(positive && negative)) {
    std::vector<std::pair<double, double>> point;
    for (size_t i = 0; i < sides.size(); ++i) {
      const auto [lo, hi] = sides[i];
      const double at = lo + (hi - lo) * (index[i] + 0.5) / kSignSamples;
      point.emplace_back(at, at);
    }
    if (const std::optional<Ball> v = cell_jet(u, vars, point, false, std::vector<int>(sides.size(), 0), 0, 64)) {
      const BallSign sign = ball_sign(*v);
      positive = positive || sign == BallSign::Positive;
      negative = negative || sign == BallSign::Negative;
    }
    size_t k = 0;
    while (k < index.size() && ++index[k] == kSignSamples) index[k++] = 0;
    if (k == index.size()) break;
  }
  return positive && negative;
}

}  // namespace

std::optional<PyObj> cut_at_linear_kinks(const PyObj& e, const std::vector<PyObj>& bounds, KinkCut which) {
  std::optional<Expr> cut = kink_cut(e, bounds, which).cut;
  if (!cut) return std::nullopt;
  return sym::value_from_sym(std::move(*cut));
}

bool kinked_along_planes(const PyObj& e, const std::vector<PyObj>& bounds) {
  return kink_cut(e, bounds, std::nullopt).kinked;
}

namespace {

// Whether e has an absolute value whose argument is not a product of
// factors the cut reads (linear_factors) and changes sign at the samples of
// turns_at_samples.
bool kinked_along_curve(const PyObj& e, const std::vector<PyObj>& bounds) {
  std::vector<std::pair<double, double>> sides;
  for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
    Result<double> lo = py_to_float(bounds[i]), hi = py_to_float(bounds[i + 1]);
    if (!lo.ok() || !hi.ok() || !std::isfinite(*lo) || !std::isfinite(*hi)) return false;
    sides.emplace_back(*lo, *hi);
  }
  const std::optional<ExactSides> exact = typed_sides_of(bounds);
  FactorReader reader(sides.size(), exact ? &*exact : nullptr);
  const Expr placed = exact ? roots_placed(sym::expr_of(e), *exact) : sym::expr_of(e);
  bool curved = false;
  each_distinct_node(placed, [&](const Expr& t) {
    if (const std::optional<HiddenSigns> h = hidden_signs(t))
      for (const auto& part : h->parts)
        if (!curved && !reader.of(part.first)) curved = turns_at_samples(part.first, sides);
    return !curved;
  });
  return curved;
}

}  // namespace

std::optional<PyErr> unsettled_kink(const PyObj& e, const std::vector<PyObj>& bounds) {
  if (!e.is(Kind::Expr) || (bounds.size() != 4 && bounds.size() != 6)) return std::nullopt;
  const bool flat = bounds.size() == 4;
  if (kinked_along_curve(e, bounds))
    return PyErr::value(flat ? "the integral did not settle numerically: the integrand is kinked along a curve inside "
                               "the rectangle, where the base of a root of a square changes sign, and only kinks "
                               "along straight lines are cut away"
                             : "the integral did not settle numerically: the integrand is kinked along a surface "
                               "inside the box, where the base of a root of a square changes sign, and only kinks "
                               "along planes are cut away");
  const KinkCutRead read = kink_cut(e, bounds, KinkCut::Road);
  if (!read.kinked || read.cut) return std::nullopt;
  return PyErr::value(flat ? "the integral did not settle numerically: the integrand is kinked along too many lines "
                             "inside the rectangle to be cut at each (a cut takes at most 6 lines and 64 pieces)"
                           : "the integral did not settle numerically: the integrand is kinked along too many planes "
                             "inside the box to be cut at each (a cut takes at most 6 planes and 64 pieces)");
}

std::optional<PyObj> exact_over_unit_box(const PyObj& g, size_t d) {
  const std::optional<mpq_class> q = polynomial_integral_over(g, unit_box_bounds(d), d);
  if (!q) return std::nullopt;
  return rational_output(*q);
}

std::optional<PyResult> exact_residual_over_unit_box(const PyObj& g, size_t d, const PyObj& got) {
  const std::optional<mpq_class> q = polynomial_integral_over(g, unit_box_bounds(d), d);
  if (!q) return std::nullopt;
  BigFloat exact(256);
  mpfr_set_q(exact.get(), q->get_mpq_t(), MPFR_RNDN);
  return own_digits_residual(got, exact);
}

std::optional<std::vector<mpq_class>> affine_in_axes(const Expr& u, size_t d) { return affine_of(u, d); }

std::optional<std::vector<mpq_class>> affine_normalized(std::vector<mpq_class> f) { return normalized(std::move(f)); }

std::pair<mpq_class, mpq_class> affine_range(const std::vector<mpq_class>& f, const ExactSides& sides) {
  return range_over(f, sides);
}

std::optional<std::vector<UnitPiece>> pieces_onto_unit_box(const std::vector<std::vector<mpq_class>>& planes,
                                                           const ExactSides& sides, const std::vector<size_t>& order) {
  const Cut cut = cut_along(planes, sides, order);
  if (cut.count > kMostPieces) return std::nullopt;
  std::vector<UnitPoly> axes(sides.size());
  std::vector<UnitPiece> out;
  each_moved_piece(cut, cut.pieces, 0, axes, {}, [&](const Piece& p, const std::vector<UnitPoly>& on, std::vector<Expr> within) {
    UnitPiece moved{{}, sym::sym_canonical_product(std::move(within)), p.signs};
    for (const UnitPoly& a : on) moved.axes.push_back(expr_of(a));
    out.push_back(std::move(moved));
  });
  return out;
}

std::optional<std::vector<KinkLine>> kink_lines(const PyObj& e) {
  if (!e.is(Kind::Expr) || !hides_signs(sym::expr_of(e))) return std::vector<KinkLine>{};
  FactorReader reader(2, nullptr);
  return planes_of(sym::expr_of(e), reader);
}

PyObj signs_written_on_piece(const PyObj& e, const std::vector<KinkLine>& lines, const std::vector<int>& signs) {
  auto sign_of = [&](const Affine& f) -> std::optional<int> {
    const std::optional<Affine> line = normalized(f);
    if (!line) return std::nullopt;
    const auto at = std::find(lines.begin(), lines.end(), *line);
    if (at == lines.end()) return std::nullopt;
    // f is its line times its first coefficient of an axis.
    const mpq_class& lead = *std::find_if(f.begin() + 1, f.end(), [](const mpq_class& c) { return c != 0; });
    return sgn(lead) * signs[size_t(at - lines.begin())];
  };
  RootBases roots;
  FactorReader reader(2, nullptr);
  const Expr written = signs_written(sym::expr_of(e), lines, reader, sign_of, roots);
  const std::vector<UnitPoly> axes = {{{Exponents{1, 0, 0}, 1}}, {{Exponents{0, 1, 0}, 1}}};
  std::vector<sym::SubsPair> back;
  for (const auto& [name, base] : roots) back.emplace_back(name, expr_of(composed(base, axes)));
  return sym::value_from_sym(back.empty() ? written : sym::sym_subs(written, back));
}

}  // namespace ko::calculus
