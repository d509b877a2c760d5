// An integrand written through the thin layers it bends within (see
// thin_layers.h).
#include "procedures/multivariable/thin_layers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "procedures/abs_signs.h"
#include "procedures/ball_bound.h"
#include "procedures/multivariable/linear_kinks.h"
#include "procedures/multivariable/multivariable.h"
#include "py/sym_bridge.h"
#include "sym/bottom_up.h"
#include "sym/coeffs.h"
#include "sym/eval.h"
#include "sym/expr.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The fractions of each other variable's side at which a layer's place
// and width are looked at: its ends, where a layer that fades inside is
// thinnest, and between.
constexpr double kSampleFractions[] = {0, 0.25, 0.5, 0.75, 1};

// The most quadratics the walk over e collects.
constexpr size_t kMostQuadratics = 16;

// How thin against the box a layer along a line across the axes is cut
// along its line (thin_across): the product rules, whose nodes lie along
// the axes, close in on a bend across them far more slowly than on one
// along an axis, and did not settle sqrt((x - y)^2 + 1e-4) exp(x) over
// [0, 1]^2 (a hundredth of the square) within 3.6 M steps; cut there, each
// piece's layer lies on a face, where their subdivisions close in on it.
constexpr double kThinLine = 0.1;

// A layer inside its side thinner than this, one its map would write over
// values past 1e100, is left to the roads as typed where no double keeps
// its effect.
constexpr double kFarThinLayer = 1e-50;

// The longest piece in s of a side mapped through a layer that keeps a
// singularity pi / 2 off the real s, and the most pieces a side is cut
// into: each adds the integrand once more to what the rules evaluate.
constexpr double kPieceSpan = 4;
constexpr double kSmoothPieceSpan = 32;
constexpr size_t kMostPieces = 32;

// The margin by which a layer's core reaches past where its departure
// beyond would move the integral by 2^-70 of its parts, and the least
// and the most reach of a core, in widths c: at 2^26 c the departure is
// some 2^-52 of f, the last that the doubles' difference f - limit holds.
constexpr double kCoreMargin = 2;
constexpr double kLeastCoreReach = 16;
constexpr double kMostCoreReach = 0x1p26;

// A quadratic Q = a t^2 + b t + c in the variable `axis` under a root or a
// log of e: its roots' middle t0 = -b / (2 a) and the square of their
// distance from it, c2 = (4 a c - b^2) / (4 a^2), the width of the layer.
// `smooth` where Q stands only under powers p > 0 with 2 p odd, which the
// map leaves entire (sqrt(Q) is sqrt(A) c cosh(s)); a log or another root
// keeps a singularity where cosh(s) is 0, pi / 2 off the real s, which
// the map's pieces must keep apart from their nodes. `needed`: the other
// variables its place, width and side depend on (variables_needed).
struct Layer {
  size_t axis;
  Expr base;  // Q itself
  Expr t0, c2;
  // c2 as spread / (4 lead^2): balls of the two show c2 above 0 where
  // balls of c2 itself, whose square of lead reaches 0 over a wide cell
  // ((1e12 y^2 + 9e10)^2 over [0, 1]), do not.
  Expr spread, lead;
  bool smooth = false;
  double effect = 1;  // the exponent e of negligible_layer()
  std::vector<bool> needed;
};

// The layer of Q along `var`, where Q is a quadratic in it whose width
// multiplies out (4 a c - b^2 expanded: (x - y)^2 + 1e-10 is 4e-10, not a
// difference of near-equal squares).
std::optional<Layer> layer_of(const Expr& q, size_t axis, const std::string& var) {
  std::optional<sym::ExprCoeffs> co = sym::sym_coeffs(q, var);
  if (!co) return std::nullopt;
  while (!co->empty() && co->back().is_zero()) co->pop_back();
  if (co->size() != 3) return std::nullopt;
  const Expr &a = (*co)[2], &b = (*co)[1], &c = (*co)[0];
  Result<Expr> spread = sym::sym_expand(
      sym::sym_sub(sym::sym_canonical_product({sym::sym_integer(4L), a, c}), sym::sym_mul2(b, b)));
  if (!spread.ok()) return std::nullopt;
  Expr t0 = sym::sym_div(sym::sym_neg(b), sym::sym_mul2(sym::sym_integer(2L), a));
  // Without a linear part the width is c / a as it stands, which the map
  // then carries through every value at a fraction of the cost.
  Expr c2 = b.is_zero() ? sym::sym_div(c, a)
                        : sym::sym_div(*spread, sym::sym_canonical_product({sym::sym_integer(4L), a, a}));
  return Layer{axis, q, std::move(t0), std::move(c2), std::move(*spread), a, false, 1, {}};
}

// The quadratics under e's roots (powers that are no integer) and logs, as
// layers along each variable they are quadratic in.
std::vector<Layer> layers_under_roots(const Expr& e, const std::vector<std::string>& vars) {
  std::vector<Layer> out;
  sym::each_distinct_node(e, [&](const Expr& t) {
    const Expr* q = nullptr;
    bool smooth = false;
    double effect = 1;
    if (t.is_pow() && t.exponent().is_rational() && !t.exponent().is_integer()) {
      q = &t.base();
      const mpq_class& p = t.exponent().rational();
      smooth = p.get_den() == 2 && sgn(p) > 0;
      effect = 2 * p.get_d() + 1;
    }
    if (t.is_func(sym::FuncKind::Log)) q = &t.arg();
    if (q)
      for (size_t k = 0; k < vars.size(); ++k)
        if (std::optional<Layer> l = layer_of(*q, k, vars[k])) {
          l->smooth = smooth;
          l->effect = effect;
          out.push_back(std::move(*l));
        }
    return out.size() < kMostQuadratics;
  });
  return out;
}

bool holds_any(const Expr& e, const std::vector<std::string>& vars, const std::vector<bool>& which) {
  for (size_t j = 0; j < vars.size(); ++j)
    if (which[j] && sym::sym_has_symbol(e, vars[j])) return true;
  return false;
}

// The variables whose values the layer's place, width and side depend on,
// and those their own sides depend on; nothing where one of them is
// bounded by the layer's own variable (a region's y along a layer in x
// that y's place depends on).
std::optional<std::vector<bool>> variables_needed(const Layer& l, const IntegrationDomain& d) {
  const size_t n = d.vars.size();
  std::vector<bool> needed(n, false);
  for (size_t j = 0; j < n; ++j) {
    if (j == l.axis) continue;
    const std::string& v = d.vars[j];
    needed[j] = sym::sym_has_symbol(l.t0, v) || sym::sym_has_symbol(l.c2, v) ||
                sym::sym_has_symbol(d.lo[l.axis], v) || sym::sym_has_symbol(d.hi[l.axis], v);
  }
  for (size_t j = n; j-- > 0;) {
    if (!needed[j]) continue;
    std::vector<bool> own(n, false);
    own[l.axis] = true;
    if (holds_any(d.lo[j], d.vars, own) || holds_any(d.hi[j], d.vars, own)) return std::nullopt;
    for (size_t i = 0; i < j; ++i)
      needed[i] = needed[i] || sym::sym_has_symbol(d.lo[j], d.vars[i]) || sym::sym_has_symbol(d.hi[j], d.vars[i]);
  }
  return needed;
}

// e's double at the point (a value per variable of `vars`).
std::optional<double> double_at(const Expr& e, const std::vector<std::string>& vars, const std::vector<double>& at) {
  auto lookup = [&](std::string_view name) -> std::optional<double> {
    for (size_t j = 0; j < vars.size(); ++j)
      if (vars[j] == name && !std::isnan(at[j])) return at[j];
    return std::nullopt;
  };
  const sym::F64Eval v = sym::sym_eval_f64(e, lookup);
  if (!v.ok() || !std::isfinite(v.value())) return std::nullopt;
  return v.value();
}

// The layer's distance from its side over the side's length at the point
// (the other variables' values), and whether its middle lies inside the
// side; nothing where it has no width there or the side no length.
struct Thinness {
  double ratio;
  bool inside;
};
std::optional<Thinness> thinness_at(const Layer& l, const IntegrationDomain& d, const std::vector<double>& at) {
  const std::optional<double> t0 = double_at(l.t0, d.vars, at), c2 = double_at(l.c2, d.vars, at),
                              lo = double_at(d.lo[l.axis], d.vars, at), hi = double_at(d.hi[l.axis], d.vars, at);
  if (!t0 || !c2 || !lo || !hi || !(*c2 > 0) || !(*hi > *lo)) return std::nullopt;
  const double gap = *t0 < *lo ? *lo - *t0 : *t0 > *hi ? *t0 - *hi : 0;
  return Thinness{std::hypot(std::sqrt(*c2), gap) / (*hi - *lo), *lo < *t0 && *t0 < *hi};
}

// Whether `at_point` holds at every point of a grid over the layer's
// needed variables (kSampleFractions of each side, in the domain's order):
// the values of the variables, NaN for those not needed.
bool all_over(const Layer& l, const IntegrationDomain& d,
              sym::FnRef<bool(const std::vector<double>&)> at_point) {
  std::vector<double> at(d.vars.size(), NAN);
  auto over = [&](auto&& self, size_t j) -> bool {
    if (j == d.vars.size()) return at_point(at);
    if (!l.needed[j]) return self(self, j + 1);
    const std::optional<double> lo = double_at(d.lo[j], d.vars, at), hi = double_at(d.hi[j], d.vars, at);
    if (!lo || !hi) return false;
    for (double f : kSampleFractions) {
      at[j] = f == 1 ? *hi : hw::interval_point(*lo, *hi, f);
      if (!self(self, j + 1)) return false;
    }
    at[j] = NAN;
    return true;
  };
  return over(over, 0);
}

// The sign balls show e of over `box` (sign_over_box), along only the
// variables e holds: halving a side it does not depend on (a rectangle's
// y 1e6 long, beside its layer's width in x) would spend the cells.
BallSign sign_over(const Expr& e, const IntegrationDomain& d, const std::vector<std::pair<double, double>>& box) {
  std::vector<std::string> vars;
  std::vector<std::pair<double, double>> sides;
  for (size_t j = 0; j < d.vars.size(); ++j)
    if (sym::sym_has_symbol(e, d.vars[j])) {
      vars.push_back(d.vars[j]);
      sides.push_back(box[j]);
    }
  return sign_over_box(e, vars, sides);
}

// asinh(z) of z = (end - t0) / c, written as a log whose argument sums two
// positive parts where balls show z above -1 over `box` (or end - t0
// above 0), and as minus the log of asinh(-z)'s where they show it below 1
// (or end - t0 below 0): neither loses digits to cancellation there. 0
// where z is 0 as written; nothing where z reaches both below -1 and above
// 1 (the layer's middle crosses its end inside).
std::optional<Expr> asinh_to(const Expr& end, const Layer& l, const Expr& c, const IntegrationDomain& d,
                             const std::vector<std::pair<double, double>>& box) {
  const Expr offset = sym::sym_sub(end, l.t0);
  if (offset.is_zero()) return sym::sym_zero();
  const Expr z = sym::sym_div(offset, c);
  const BallSign side = sign_over(offset, d, box);
  const bool above =
      side == BallSign::Positive || sign_over(sym::sym_add2(z, sym::sym_one()), d, box) == BallSign::Positive;
  if (!above && side != BallSign::Negative && sign_over(sym::sym_sub(sym::sym_one(), z), d, box) != BallSign::Positive)
    return std::nullopt;
  const Expr w = above ? z : sym::sym_neg(z);
  const Expr r = sym::sym_sqrt(sym::sym_add2(sym::sym_mul2(w, w), sym::sym_one()));
  const Expr log = sym::sym_apply_func(sym::FuncKind::Log, sym::sym_add2(w, r));
  return above ? log : sym::sym_neg(log);
}

// A variable's map from its unit coordinate `u` and its factor of the
// volume: t = lo + (hi - lo) u along a side; t = t0 + c sinh(s) through a
// layer, s = s0 + (s1 - s0) u between the asinh of its ends.
struct AxisMap {
  Expr to, factor;
  // The ends of the pieces the unit side is taken in, from 0 to 1.
  std::vector<mpq_class> breaks = {0, 1};
};

// The ends, in the unit coordinate, of pieces of the side in s from s0 to
// s1, each at most `longest` long; where `graded`, only those about the
// layer's middle s = 0, where a singularity of the map lies pi / 2 off
// the real s, and those farther out at most kSmoothPieceSpan (where the
// map only grows, as a smooth layer's does). Nothing past kMostPieces.
// Each end a multiple of 2^-20: where a piece ends changes nothing but its
// rules' nodes.
std::optional<std::vector<mpq_class>> piece_breaks(double s0, double s1, double longest, bool graded) {
  std::vector<double> at = {s0, s1};
  if (graded)
    for (double near : {-kPieceSpan, 0.0, kPieceSpan})
      if (s0 < near && near < s1) at.push_back(near);
  std::sort(at.begin(), at.end());
  std::vector<mpq_class> breaks = {0};
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    const bool about_middle = at[i] >= -kPieceSpan && at[i + 1] <= kPieceSpan;
    const double most = graded && !about_middle ? std::max(longest, kSmoothPieceSpan) : longest;
    const size_t m = std::max<size_t>(1, size_t(std::ceil((at[i + 1] - at[i]) / most)));
    for (size_t j = 1; j <= m; ++j) {
      const double s = at[i] + (at[i + 1] - at[i]) * double(j) / double(m);
      const mpq_class u(std::round((s - s0) / (s1 - s0) * 0x1p20), 1 << 20);
      if (u > breaks.back() && u < 1) breaks.push_back(u);
    }
  }
  breaks.push_back(1);
  if (breaks.size() - 1 > kMostPieces) return std::nullopt;
  return breaks;
}

// Whether no other variable moves the layer, its width or its side.
bool fixed_layer(const Layer& l) { return std::none_of(l.needed.begin(), l.needed.end(), [](bool v) { return v; }); }

// The map of the side of `l` through its layer; where `core`, the side is
// a layer's core (limit_and_departure), whose map is graded.
std::optional<AxisMap> through_layer(const Layer& l, const IntegrationDomain& d,
                                     const std::vector<std::pair<double, double>>& box, const Expr& u,
                                     bool core = false) {
  const BallSign lead = sign_over(l.lead, d, box);
  if (sign_over(l.spread, d, box) != BallSign::Positive || (lead != BallSign::Positive && lead != BallSign::Negative))
    return std::nullopt;
  const Expr c = sym::sym_sqrt(l.c2);
  const std::optional<Expr> s0 = asinh_to(d.lo[l.axis], l, c, d, box), s1 = asinh_to(d.hi[l.axis], l, c, d, box);
  if (!s0 || !s1) return std::nullopt;
  const Expr span = sym::sym_sub(*s1, *s0);
  const Expr s = sym::sym_add2(*s0, sym::sym_mul2(span, u));
  AxisMap m{sym::sym_add2(l.t0, sym::sym_mul2(c, sym::sym_apply_func(sym::FuncKind::Sinh, s))),
            sym::sym_canonical_product({c, sym::sym_apply_func(sym::FuncKind::Cosh, s), span})};
  // Pieces at most kPieceSpan long in s keep the singularity pi / 2 off
  // each piece's nodes as far as a third of its length: a box's orders up
  // to 28 on 4 parts settle there, where over the whole side in s (24
  // long for log(1e-10 + x^2) on [-1, 1]) they do not. Where the map
  // leaves no singularity, a rectangle's orders (to 64 on 8 parts) take
  // cosh(s)^2, growing by e^(2 s), over kSmoothPieceSpan at a fraction of
  // the cost of pieces, and a box's take five times the pieces' cost.
  const bool flat = d.vars.size() < 3;
  const double longest = l.smooth && flat ? kSmoothPieceSpan : kPieceSpan;
  // The singularity lies about the middle s = 0 alone (cosh(s) is 0 only
  // at s = i pi / 2 + i k pi); a core holds nothing of the integrand's own
  // shape but the layer's, which beyond the middle only grows: a
  // rectangle's core is taken in pieces of kPieceSpan about the middle
  // and of kSmoothPieceSpan beyond.
  if (core) {
    const std::optional<double> a = double_at(*s0, {}, {}), b = double_at(*s1, {}, {});
    if (!a || !b || !(*b > *a)) return std::nullopt;
    std::optional<std::vector<mpq_class>> breaks = piece_breaks(*a, *b, longest, flat);
    if (!breaks) return std::nullopt;
    m.breaks = std::move(*breaks);
    return m;
  }
  double widest = 0;
  if (!all_over(l, d, [&](const std::vector<double>& at) {
        const std::optional<double> w = double_at(span, d.vars, at);
        widest = w ? std::max(widest, std::fabs(*w)) : INFINITY;
        return bool(w);
      }))
    return std::nullopt;
  std::optional<std::vector<mpq_class>> breaks = piece_breaks(0, widest, longest, false);
  if (!breaks) return std::nullopt;
  m.breaks = std::move(*breaks);
  return m;
}

AxisMap along_side(const IntegrationDomain& d, size_t k, const Expr& u) {
  const Expr length = sym::sym_sub(d.hi[k], d.lo[k]);
  return AxisMap{sym::sym_add2(d.lo[k], sym::sym_mul2(length, u)), length};
}

// The maps of every variable in unit coordinates alone, each variable's
// map having the variables it depends on put in for; nothing where they
// depend on one another in a ring.
std::optional<std::vector<Expr>> resolved(std::vector<AxisMap>& maps, const std::vector<std::string>& vars) {
  const size_t n = vars.size();
  std::vector<bool> done(n, false);
  for (size_t round = 0; round < n; ++round)
    for (size_t k = 0; k < n; ++k) {
      if (done[k] || holds_any(maps[k].to, vars, std::vector<bool>(n, true))) continue;
      const sym::SubsPair put[] = {{vars[k], maps[k].to}};
      for (size_t j = 0; j < n; ++j)
        if (j != k) {
          maps[j].to = sym::sym_subs(maps[j].to, put);
          maps[j].factor = sym::sym_subs(maps[j].factor, put);
        }
      maps[k].factor = sym::sym_subs(maps[k].factor, put);
      done[k] = true;
    }
  std::vector<Expr> out;
  for (size_t k = 0; k < n; ++k) {
    if (!done[k]) return std::nullopt;
    out.push_back(maps[k].to);
  }
  return out;
}

// g over [0, 1] in `unit` as the sum of its pieces between `breaks`, each
// moved onto [0, 1]: (b - a) g(a + (b - a) unit) over each [a, b].
Expr in_pieces(const Expr& g, const std::string& unit, const std::vector<mpq_class>& breaks) {
  const Expr u = sym::sym_symbol(unit);
  std::vector<Expr> terms;
  for (size_t i = 0; i + 1 < breaks.size(); ++i) {
    const mpq_class width = breaks[i + 1] - breaks[i];
    const sym::SubsPair at[] = {
        {unit, sym::sym_add2(sym::sym_rational(breaks[i]), sym::sym_mul2(sym::sym_rational(width), u))}};
    terms.push_back(sym::sym_mul2(sym::sym_rational(width), sym::sym_subs(g, at)));
  }
  return sym::sym_canonical_sum(std::move(terms));
}

// f over [0, 1]^d through `maps`, one per variable, whose unit coordinates
// are `units`: nothing where the maps depend on one another in a ring.
std::optional<Expr> through_maps(const Expr& f, const IntegrationDomain& domain, std::vector<AxisMap> maps,
                                 const std::vector<std::string>& units) {
  const size_t n = domain.vars.size();
  const std::optional<std::vector<Expr>> to = resolved(maps, domain.vars);
  if (!to) return std::nullopt;
  std::vector<sym::SubsPair> put, named;
  for (size_t k = 0; k < n; ++k) {
    put.emplace_back(domain.vars[k], (*to)[k]);
    named.emplace_back(units[k], sym::sym_symbol(domain.vars[k]));
  }
  // The volume's factor is the product of each map's own, each taken with
  // the others fixed: the maps depend on one another one way only.
  std::vector<Expr> factors = {f};
  for (const AxisMap& m : maps) factors.push_back(m.factor);
  Expr mapped = sym::sym_subs(sym::sym_canonical_product(std::move(factors)), put);
  for (size_t k = 0; k < n; ++k)
    if (maps[k].breaks.size() > 2) mapped = in_pieces(mapped, units[k], maps[k].breaks);
  return sym::sym_subs(mapped, named);
}

// f's limit as the layer's width goes to 0 on one side of its middle (t >
// t0 where `side` is 1, t < t0 where -1): each power Q^p written as lead^p
// (side (t - t0))^(2 p), each log(Q) as log(lead (t - t0)^2).
Expr limit_on_side(const Expr& f, const Layer& l, const std::string& var, int side) {
  const Expr w = sym::sym_sub(sym::sym_symbol(var), l.t0);
  const Expr signed_w = side > 0 ? w : sym::sym_neg(w);
  sym::BottomUp limit([&](const Expr& node, const Expr& rebuilt) -> Expr {
    if (node.is_pow() && node.exponent().is_rational() && sym::sym_eq(node.base(), l.base)) {
      const Expr& p = node.exponent();
      return sym::sym_mul2(sym::sym_canonical_power(l.lead, p),
                           sym::sym_canonical_power(signed_w, sym::sym_mul2(sym::sym_integer(2L), p)));
    }
    if (node.is_func(sym::FuncKind::Log) && sym::sym_eq(node.arg(), l.base))
      return sym::sym_apply_func(sym::FuncKind::Log,
                                 sym::sym_mul2(l.lead, sym::sym_canonical_power(w, sym::sym_integer(2L))));
    return rebuilt;
  });
  return limit(f);
}

// Whether f's limit on each side of the layer's middle is smooth there: it
// and its first two derivatives have balls over [t0, t0 + 2^-40] and
// [t0 - 2^-40, t0], the other variables at the middles of their sides.
// x / sqrt(c^2 + x^2) is 1 and -1 there; 1 / sqrt(c^2 + x^2) is +-1 / x,
// and log(c^2 + x^2) is 2 log|x|, which are not.
bool limit_smooth_through(const Expr& f, const Layer& l, const std::vector<std::pair<double, double>>& box,
                          const std::vector<std::string>& vars, double t0) {
  std::vector<std::pair<double, double>> cell;
  for (size_t j = 0; j < vars.size(); ++j) {
    const double middle = hw::interval_point(box[j].first, box[j].second, 0.5);
    cell.emplace_back(middle, middle);
  }
  std::vector<int> along(vars.size(), 0);
  along[l.axis] = 1;
  for (const int side : {1, -1}) {
    const Expr limit = limit_on_side(f, l, vars[l.axis], side);
    cell[l.axis] = side > 0 ? std::pair{t0, t0 + 0x1p-40} : std::pair{t0 - 0x1p-40, t0};
    for (uint64_t order = 0; order < 3; ++order)
      if (!cell_jet(limit, vars, cell, true, along, order, 64)) return false;
  }
  return true;
}

// The core about the middle of a layer that no other variable moves, so
// thin inside its side that the core leaves most of the side beyond: its
// half width, a power of two (its ends are exact), and the sides of the
// middle the side reaches past it on.
struct LayerCore {
  Expr half;
  bool below = false, above = false;
};

// The core of the layer `l` of f: it reaches from the layer's middle to
// where f's limit, smooth on each side of the middle (limit_on_side,
// limit_smooth_through), holds to every digit: f departs from it by some
// (c / w)^2 of it at w from the middle, which beyond the core's reach h
// moves the integral by some c^2 / h of the limit's size, a share
// r c / h (1 - log r) of it, r = c / (the side's length), kept below 2^-70
// by a margin of kCoreMargin. Nothing where the reach passes
// kMostCoreReach, where the doubles' departure is the rounding of f and its
// limit, or leaves no side beyond the core. The integral is then the
// limit's, cut at the middle, whose two sides the rules take as typed, and
// f's departure from it, mapped through the layer over the core
// (limit_and_departure). The departure is so small beside the integral
// that the rules need not settle it as closely as the whole: f itself
// turns within a fraction of the layer where the limit's slope is steep
// (the area element of 5.5 |x| (x^2 + y^3) within c / 44 of x = 0), and
// the side mapped whole asks the rules for every digit of it, and of the
// integrand's own shape far out in s, where the doubles' s put x some |s|
// units of its last place off.
std::optional<LayerCore> core_of(const Expr& f, const Layer& l, const IntegrationDomain& d,
                                 const std::vector<std::pair<double, double>>& box) {
  const size_t k = l.axis;
  if (!fixed_layer(l)) return std::nullopt;
  const std::optional<double> t0 = double_at(l.t0, {}, {}), c2 = double_at(l.c2, {}, {}),
                              lo = double_at(d.lo[k], {}, {}), hi = double_at(d.hi[k], {}, {});
  if (!t0 || !c2 || !lo || !hi || !(*lo <= *t0 && *t0 <= *hi) || !(*c2 > 0)) return std::nullopt;
  const double c = std::sqrt(*c2), r = c / (*hi - *lo);
  const double reach = std::max(kLeastCoreReach, kCoreMargin * r * (1 - std::log(r)) * 0x1p70);
  if (reach > kMostCoreReach) return std::nullopt;
  int exponent = 0;
  std::frexp(reach * c, &exponent);
  const double half = std::ldexp(1.0, exponent);
  const LayerCore core{sym::sym_rational(mpq_class(half)), *t0 - *lo > 2 * half, *hi - *t0 > 2 * half};
  if ((!core.below && !core.above) || !limit_smooth_through(f, l, box, d.vars, *t0)) return std::nullopt;
  return core;
}

// The terms over [0, 1]^d of f's limit on each side of the layer's middle
// (`limits`), and of f's departure from it over the core (`departures`);
// false where a map of them fails.
bool limit_and_departure(const Expr& f, const Layer& l, const IntegrationDomain& d,
                         const std::vector<std::pair<double, double>>& box, const std::vector<std::string>& units,
                         const LayerCore& core, std::vector<Expr>& limits, std::vector<Expr>& departures) {
  const size_t k = l.axis, n = d.vars.size();
  auto over = [&](const Expr& g, const IntegrationDomain& part, std::optional<AxisMap> along_k,
                  std::vector<Expr>& terms) -> bool {
    std::vector<AxisMap> maps;
    for (size_t j = 0; j < n; ++j)
      maps.push_back(j == k && along_k ? *along_k : along_side(part, j, sym::sym_symbol(units[j])));
    std::optional<Expr> term = through_maps(g, part, std::move(maps), units);
    if (term) terms.push_back(std::move(*term));
    return term.has_value();
  };
  for (const int side : {-1, 1}) {
    const Expr& end = side < 0 ? d.lo[k] : d.hi[k];
    if (sym::sym_eq(end, l.t0)) continue;
    const Expr limit = limit_on_side(f, l, d.vars[k], side);
    IntegrationDomain part = d, inner = d;
    (side < 0 ? part.hi : part.lo)[k] = l.t0;
    (side < 0 ? inner.hi : inner.lo)[k] = l.t0;
    if (side < 0 ? core.below : core.above)
      (side < 0 ? inner.lo : inner.hi)[k] = side < 0 ? sym::sym_sub(l.t0, core.half) : sym::sym_add2(l.t0, core.half);
    std::optional<AxisMap> through = through_layer(l, inner, box, sym::sym_symbol(units[k]), true);
    if (!through || !over(limit, part, std::nullopt, limits) ||
        !over(sym::sym_sub(f, limit), inner, through, departures))
      return false;
  }
  return true;
}

// ---- A layer along a line across the axes --------------------------------------

// A layer whose middle is a line across the axes (a plane in a box):
// (x - y)^2 + c^2 is a quadratic in x whose middle y moves along y, and
// one in y whose middle x moves along x, and neither map takes its own
// axis's layer without the other's. Over a box, L = x_k - t0 is affine in
// the axes and c^2 is the same all along the line; the box is cut along
// L = 0 with L for its outermost coordinate, and each piece's layer lies
// on its face L = 0 with that one width: a layer along one axis, which the
// map takes.
struct LineLayer {
  size_t axis = 0;               // k, along which Q was read
  std::vector<mpq_class> line;   // L = x_k - t0, as affine_in_axes writes it
  double width = 0;              // c, along L
};

// The box's sides, where each is a rational and the variables are the
// axes x, y (and z); nothing over a region.
std::optional<ExactSides> exact_box(const IntegrationDomain& d) {
  if (d.vars.size() < 2 || d.vars.size() > 3) return std::nullopt;
  ExactSides sides;
  for (size_t j = 0; j < d.vars.size(); ++j) {
    if (d.vars[j] != kAxisNames[j] || !d.lo[j].is_rational() || !d.hi[j].is_rational()) return std::nullopt;
    sides.emplace_back(d.lo[j].rational(), d.hi[j].rational());
  }
  return sides;
}

// l's line L = x_k - t0, where t0 is affine in the other axes and neither
// the width nor the lead depends on them; nothing else.
std::optional<LineLayer> line_of(const Layer& l, size_t n) {
  if (!sym::sym_is_constant(l.c2) || !sym::sym_is_constant(l.lead)) return std::nullopt;
  std::optional<std::vector<mpq_class>> t0 = affine_in_axes(l.t0, n);
  if (!t0 || (*t0)[1 + l.axis] != 0) return std::nullopt;
  const std::optional<double> c2 = double_at(l.c2, {}, {});
  if (!c2 || !(*c2 > 0)) return std::nullopt;
  for (mpq_class& c : *t0) c = -c;
  (*t0)[1 + l.axis] = 1;
  return LineLayer{l.axis, std::move(*t0), std::sqrt(*c2)};
}

// Whether the layer lies within `thinner_than` of the range of L over the
// box, against that range's length: near enough to bend the integrand.
bool thin_across(const LineLayer& line, const ExactSides& sides, double thinner_than) {
  const auto [lo, hi] = affine_range(line.line, sides);
  const double gap = lo > 0 ? lo.get_d() : hi < 0 ? -hi.get_d() : 0;
  return std::hypot(line.width, gap) < thinner_than * mpq_class(hi - lo).get_d();
}

// The layers of e thin all over the domain, one per variable at most, and
// over a box the one along a line across the axes that is thin there:
// refused where two along one variable, or two such lines, differ.
struct ThinLayers {
  std::vector<std::optional<Layer>> along;
  std::optional<LineLayer> across;
};
Result<ThinLayers> thin_layers(const Expr& e, const IntegrationDomain& d, double thinner_than, bool across_lines) {
  ThinLayers out{std::vector<std::optional<Layer>>(d.vars.size()), std::nullopt};
  const std::optional<ExactSides> box = across_lines ? exact_box(d) : std::nullopt;
  for (Layer& l : layers_under_roots(e, d.vars)) {
    if (std::optional<LineLayer> line = box ? line_of(l, d.vars.size()) : std::nullopt;
        line && thin_across(*line, *box, std::max(thinner_than, kThinLine))) {
      if (out.across && affine_normalized(out.across->line) != affine_normalized(line->line)) return err_unmapped_layer();
      if (!out.across) out.across = std::move(line);
      continue;
    }
    std::optional<std::vector<bool>> needed = variables_needed(l, d);
    if (!needed) continue;
    l.needed = std::move(*needed);
    double thickest = 0;
    bool inside = false;
    const bool thin = all_over(l, d, [&](const std::vector<double>& at) {
      const std::optional<Thinness> r = thinness_at(l, d, at);
      if (!r) return false;
      thickest = std::max(thickest, r->ratio);
      inside = inside || r->inside;
      return r->ratio < thinner_than;
    });
    // A layer whose effect no double keeps, at or beyond an end of its
    // side, leaves f as smooth there as its limit: sqrt(c^2 + t^2) is t on
    // [0, L], which the rules over the side as typed take. Inside the
    // side the limit kinks (|t - t0|), or where it is no odd power of
    // |t - t0|, has a singularity, which the map takes away as well; but
    // a layer thinner than kFarThinLayer, whose map spans values past
    // 1e100 and runs the solve to its ceiling or a wrong last digit
    // (sqrt(1 + x^2) over [-1e60, 3e60] x [0, 1] showed
    // 5.000000000000012e+120), is left to the roads as typed, which cut or
    // fold its kink, as they did.
    const bool far_thin = thickest < kFarThinLayer;
    if (!thin || (l.smooth && (!inside || far_thin) && negligible_layer(thickest, l.effect))) continue;
    std::optional<Layer>& held = out.along[l.axis];
    if (held && !(sym::sym_eq(held->t0, l.t0) && sym::sym_eq(held->c2, l.c2))) return err_unmapped_layer();
    if (held) {
      l.smooth = l.smooth && held->smooth;
      l.effect = std::min(l.effect, held->effect);
    }
    held = std::move(l);
  }
  return out;
}

// e written through its thin layers along the axes of the domain over
// [0, 1]^d (see mapped_through_thin_layers), and over a box through the
// one along a line across the axes where `across_lines`; nothing where it
// has none.
Result<std::optional<Expr>> mapped_expr(const Expr& f, const IntegrationDomain& domain, double thinner_than,
                                        bool across_lines);

// f in the coordinates w = (L, the other axes in order), on the symbols
// `w`: each quadratic on the line (`on_line`, Q = lead (L'^2 + c^2) with
// L' a multiple of L) written lead (lambda^2 L^2 + c^2), and each affine
// part as its form in w, exactly, so that no digit of L is lost to a
// difference of near-equal parts ((L + y) - y near x = y).
Expr in_line_coordinates(const Expr& f, const LineLayer& line, const std::vector<Layer>& on_line,
                         const std::vector<Expr>& w) {
  const std::vector<mpq_class>& L = line.line;
  const size_t n = L.size() - 1, k = line.axis;
  // The affine form g in the axes as one in w: x_k = L - the rest of L.
  auto in_w = [&](const std::vector<mpq_class>& g) {
    std::vector<Expr> terms = {sym::sym_rational(mpq_class(g[0] - g[1 + k] * L[0]))};
    terms.push_back(sym::sym_mul2(sym::sym_rational(g[1 + k]), w[0]));
    for (size_t j = 0, i = 1; j < n; ++j) {
      if (j == k) continue;
      terms.push_back(sym::sym_mul2(sym::sym_rational(mpq_class(g[1 + j] - g[1 + k] * L[1 + j])), w[i++]));
    }
    return sym::sym_canonical_sum(std::move(terms));
  };
  sym::BottomUp rewrite([&](const Expr& node, const Expr& rebuilt) -> Expr {
    for (const Layer& q : on_line)
      if (sym::sym_eq(node, q.base)) {
        // L' = x_j - t0' is lambda L, lambda its coefficient of x_k.
        const std::optional<LineLayer> own = line_of(q, n);
        const mpq_class lambda = own->line[1 + k];
        const Expr s2 = sym::sym_mul2(sym::sym_rational(mpq_class(lambda * lambda)),
                                      sym::sym_canonical_power(w[0], sym::sym_integer(2L)));
        return sym::sym_mul2(q.lead, sym::sym_add2(s2, q.c2));
      }
    if (std::optional<std::vector<mpq_class>> g = affine_in_axes(node, n)) return in_w(*g);
    return rebuilt;
  });
  std::vector<sym::SubsPair> axes;
  for (size_t j = 0; j < n; ++j) {
    std::vector<mpq_class> unit(n + 1);
    unit[1 + j] = 1;
    axes.emplace_back(kAxisNames[j], in_w(unit));
  }
  return sym::sym_subs(rewrite(f), axes);
}

// The quadratics of f on the line (their layers along any axis).
std::vector<Layer> quadratics_on_line(const Expr& f, const LineLayer& line, size_t n) {
  std::vector<Layer> out;
  const std::optional<std::vector<mpq_class>> lead = affine_normalized(line.line);
  for (Layer& l : layers_under_roots(f, std::vector<std::string>(kAxisNames, kAxisNames + n))) {
    const std::optional<LineLayer> own = line_of(l, n);
    if (own && affine_normalized(own->line) == lead) out.push_back(std::move(l));
  }
  return out;
}

// The plane x_k = b in w = (L, the other axes), x_k = L - the rest of L,
// as an affine form in w.
std::vector<mpq_class> face_in_w(const LineLayer& line, const mpq_class& b) {
  const std::vector<mpq_class>& L = line.line;
  std::vector<mpq_class> f = {-L[0] - b, mpq_class(1)};
  for (size_t j = 0; j + 1 < L.size(); ++j)
    if (j != line.axis) f.push_back(-L[1 + j]);
  return f;
}

// f over the box cut along the line L = 0 (pieces_onto_unit_box) with L
// outermost, so that each piece that meets the line meets it on its face
// L = 0: each piece moved onto [0, 1]^d is written through its layer
// along L, which lies there with the one width c, and the pieces are
// summed. The pieces below the line meet it at their upper face, those
// above at their lower one: mirror pieces of an odd integrand
// ((x - y) sqrt((x - y)^2 + c^2) x over a square) are not taken at mirror
// points, where their sum would cancel far past the doubles' digits.
Result<std::optional<Expr>> through_line_layer(const Expr& f, const ExactSides& sides, const LineLayer& line,
                                               double thinner_than) {
  const size_t n = sides.size();
  const auto [lowest, highest] = affine_range(line.line, sides);
  ExactSides w_sides = {{lowest, highest}};
  for (size_t j = 0; j < n; ++j)
    if (j != line.axis) w_sides.push_back(sides[j]);
  std::vector<mpq_class> across(n + 1);
  across[1] = 1;
  const std::vector<std::vector<mpq_class>> planes = {face_in_w(line, sides[line.axis].first),
                                                      face_in_w(line, sides[line.axis].second), across};
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  const std::optional<std::vector<UnitPiece>> pieces = pieces_onto_unit_box(planes, w_sides, order);
  if (!pieces) return err_unmapped_layer();
  std::vector<Expr> w, terms;
  for (size_t i = 0; i < n; ++i) w.push_back(sym::sym_symbol("_across_" + std::to_string(i)));
  const Expr in_w = in_line_coordinates(f, line, quadratics_on_line(f, line, n), w);
  const IntegrationDomain unit{std::vector<std::string>(kAxisNames, kAxisNames + n),
                               std::vector<Expr>(n, sym::sym_zero()), std::vector<Expr>(n, sym::sym_one())};
  for (const UnitPiece& p : *pieces) {
    // Inside the box: above its lower face along x_k, below its upper.
    if (p.signs[0] <= 0 || p.signs[1] >= 0) continue;
    std::vector<sym::SubsPair> onto;
    for (size_t i = 0; i < n; ++i) onto.emplace_back(w[i].name(), p.axes[i]);
    const Expr g = sym::sym_mul2(sym::sym_subs(in_w, onto), p.factor);
    KO_TRY(std::optional<Expr> mapped, mapped_expr(g, unit, thinner_than, false));
    terms.push_back(mapped ? std::move(*mapped) : g);
  }
  return std::optional<Expr>(sym::sym_canonical_sum(std::move(terms)));
}

Result<std::optional<Expr>> mapped_expr(const Expr& f, const IntegrationDomain& domain, double thinner_than,
                                        bool across_lines) {
  using Mapped = std::optional<Expr>;
  const size_t n = domain.vars.size();
  KO_TRY(ThinLayers found, thin_layers(f, domain, thinner_than, across_lines));
  if (found.across) return through_line_layer(f, *exact_box(domain), *found.across, thinner_than);
  const std::vector<std::optional<Layer>>& layers = found.along;
  if (std::none_of(layers.begin(), layers.end(), [](const std::optional<Layer>& l) { return l.has_value(); }))
    return Mapped();
  const std::optional<std::vector<std::pair<double, double>>> box = bounding_box(domain.vars, domain.lo, domain.hi);
  if (!box) return err_unmapped_layer();
  std::vector<std::string> units;
  for (size_t k = 0; k < n; ++k) units.push_back("_unit_" + domain.vars[k]);
  // The one layer of f so thin that only its core departs from its limit
  // to a digit: the limit and the departure.
  const auto layered = [](const std::optional<Layer>& l) { return l.has_value(); };
  for (size_t k = 0; k < n && std::count_if(layers.begin(), layers.end(), layered) == 1; ++k)
    if (layers[k])
      if (const std::optional<LayerCore> core = core_of(f, *layers[k], domain, *box)) {
        std::vector<Expr> terms;
        if (limit_and_departure(f, *layers[k], domain, *box, units, *core, terms, terms))
          return Mapped(sym::sym_canonical_sum(std::move(terms)));
      }
  std::vector<AxisMap> maps;
  for (size_t k = 0; k < n; ++k) {
    const Expr u = sym::sym_symbol(units[k]);
    if (!layers[k]) {
      maps.push_back(along_side(domain, k, u));
      continue;
    }
    std::optional<AxisMap> m = through_layer(*layers[k], domain, *box, u);
    if (!m) return err_unmapped_layer();
    maps.push_back(std::move(*m));
  }
  std::optional<Expr> mapped = through_maps(f, domain, std::move(maps), units);
  if (!mapped) return err_unmapped_layer();
  return mapped;
}

}  // namespace

bool negligible_layer(double r, double e) {
  return e > 0 && r > 0 && std::pow(r, e) * (1 - std::log(r)) < 0x1p-70;
}

PyErr err_unmapped_layer() {
  return PyErr::value(
      "the integral did not settle numerically: the integrand bends within a layer far thinner than the domain, "
      "which the rules step over and which cannot be mapped away");
}

PyErr err_layer_left_open() {
  return PyErr::value(
      "the integral did not settle to its last digit: the integrand bends within a layer far thinner than the "
      "domain, which the rules close in on too slowly even where it is mapped away");
}

bool bends_within_thin_layer(const PyObj& e, const IntegrationDomain& domain) {
  if (!e.is(Kind::Expr) || domain.lo.size() != domain.vars.size() || domain.hi.size() != domain.vars.size())
    return false;
  Result<ThinLayers> layers = thin_layers(sym::expr_of(e), domain, kThinLayer, true);
  return !layers.ok() || layers->across ||
         std::any_of(layers->along.begin(), layers->along.end(),
                     [](const std::optional<Layer>& l) { return l.has_value(); });
}

Result<std::optional<LimitBesideLayer>> limit_beside_thin_layer(const PyObj& e, const IntegrationDomain& domain) {
  using Split = std::optional<LimitBesideLayer>;
  const size_t n = domain.vars.size();
  if (!e.is(Kind::Expr) || domain.lo.size() != n || domain.hi.size() != n) return Split();
  const Expr& f = sym::expr_of(e);
  KO_TRY(ThinLayers found, thin_layers(f, domain, kThinLayer, true));
  const auto layered = [](const std::optional<Layer>& l) { return l.has_value(); };
  if (found.across || std::count_if(found.along.begin(), found.along.end(), layered) != 1) return Split();
  const Layer& l = **std::find_if(found.along.begin(), found.along.end(), layered);
  const std::optional<std::vector<std::pair<double, double>>> box = bounding_box(domain.vars, domain.lo, domain.hi);
  if (!box) return Split();
  const std::optional<LayerCore> core = core_of(f, l, domain, *box);
  if (!core) return Split();
  // One limit through the middle: the two sides' alike once multiplied out.
  const Expr right = limit_on_side(f, l, domain.vars[l.axis], 1), left = limit_on_side(f, l, domain.vars[l.axis], -1);
  const Result<Expr> right_out = sym::sym_expand(right), left_out = sym::sym_expand(left);
  if (!sym::sym_eq(right, left) && !(right_out.ok() && left_out.ok() && sym::sym_eq(*right_out, *left_out)))
    return Split();
  std::vector<std::string> units;
  for (size_t k = 0; k < n; ++k) units.push_back("_unit_" + domain.vars[k]);
  std::vector<Expr> limits, departures;
  if (!limit_and_departure(f, l, domain, *box, units, *core, limits, departures)) return Split();
  return Split(LimitBesideLayer{sym::value_from_sym(right), sym::value_from_sym(sym::sym_canonical_sum(departures))});
}

Result<std::optional<PyObj>> mapped_through_thin_layers(const PyObj& e, const IntegrationDomain& domain,
                                                        double thinner_than) {
  using Mapped = std::optional<PyObj>;
  const size_t n = domain.vars.size();
  if (!e.is(Kind::Expr) || domain.lo.size() != n || domain.hi.size() != n) return Mapped();
  KO_TRY(std::optional<Expr> mapped, mapped_expr(sym::expr_of(e), domain, thinner_than, true));
  if (!mapped) return Mapped();
  return Mapped(sym::value_from_sym(std::move(*mapped)));
}

}  // namespace ko::calculus
