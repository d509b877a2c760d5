// Roots whose base vanishes at one point of a box, mapped away: the bases
// read as polynomials in x, y and z (xyz_polynomials.h), the point
// found among the box's corners, the least of a quadratic base and the
// centre of a sum of powers in one variable each, the box split there and
// each part's pyramids (where one scaled coordinate is the largest) mapped
// onto the unit box, the sum of them all one integrand (what cancels
// between the parts cancels in it, not in a sum of rounded values). A
// rounded tip's base is mapped alike and each part then written through
// its layer in t.
#include "procedures/multivariable/point_roots.h"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procedures/ball_bound.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/nearest_double.h"
#include "procedures/multivariable/region_continuity.h"
#include "procedures/multivariable/thin_layers.h"
#include "procedures/multivariable/wide_rules.h"
#include "procedures/xyz_polynomials.h"
#include "sym/bottom_up.h"
#include "sym/expr.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

constexpr size_t kMostAxes = 3;
// The halvings of the unit box within which a mapped base's Bernstein
// coefficients must all turn positive: 1 - u + u^2, whose middle one is
// 1/2, needs none.
constexpr int kMostHalvings = 3;
// The points tried, over every base.
constexpr size_t kMostPoints = 16;
// The largest ratio of a rounded tip's quotient's bounds on a part: a part
// far longer than wide (1e6 by 2e4) leaves its pyramids a bend in u as
// thin as the ratio of its sides, which the rules beside its layer in t
// take only with more work than the pass to the nearest double is given.
constexpr double kSteepestTip = 1e3;
// A rectangle's tip whose layer, sqrt(c / rise) of its least c and its
// rise to the farthest corner, is a tenth or less: the Gauss-Legendre
// orders over the rectangle as typed close in on its complex singularity,
// that near the point, too slowly to settle the last digit
// (sqrt(1 + x^2 + y^2) over [0, 100]^2, whose layer is 0.7% of the side,
// a unit off), and the map, whose layer in t is written through, settles
// it within a few hundred thousand steps. Wider tips the rules as typed
// settle, most at a fraction of that (over [0, 3]^2).
constexpr double kRoundedTip = 0.1;
// The rise of a corner tip's base against its least (the inverse square
// of its layer's width) up to which the rules as typed take it first: to
// a layer a fiftieth of the rise they settled every corner tip of the
// powers -1/2 to 3/2 tried (but -1/2 at 1/49.5), most at a third to a
// half of the map's work; thinner, the powers 1/3 and -1/2 mostly left it
// open, at more work than the map's.
constexpr long kTypedCornerRise = 2500;
// A part's layer in t thinner than this against the part's side is
// written through: a tip a tenth of the whole's rise is some 0.14 of a
// square part's side, which the rules over the part close in on slowly.
constexpr double kTipLayer = 0.3;
// The most cut points a side of a rectangle graded toward a tip takes:
// pieces enough for a side a million layers long.
constexpr size_t kMostTipCuts = 41;
// The largest stretch of an axis of the unit box (t^(1/64) takes T^64),
// as face_roots.h takes it.
constexpr long kMostStretch = 64;

using Exponents = XyzExponents;
using MPoly = XyzPoly;
using Point = XyzPoint;

// ---- The point ----------------------------------------------------------------

// The point where the quadratic p's gradient vanishes, on the axes it
// holds, where one point does (its Hessian there is regular).
std::optional<Point> least_of_quadratic(const MPoly& p, const std::vector<bool>& held) {
  std::vector<size_t> axes;
  for (size_t i = 0; i < kMostAxes; ++i)
    if (held[i]) axes.push_back(i);
  const size_t n = axes.size();
  // Rows of [H | -g]: d p / d x_i = sum_j H_ij x_j + g_i.
  std::vector<std::vector<mpq_class>> rows(n, std::vector<mpq_class>(n + 1));
  for (const auto& [k, c] : p) {
    if (total_degree(k) == 0) continue;
    for (size_t r = 0; r < n; ++r) {
      const size_t i = axes[r];
      if (k[i] == 0) continue;
      Exponents rest = k;
      rest[i] -= 1;
      const mpq_class slope = c * k[i];
      if (total_degree(rest) == 0) {
        rows[r][n] -= slope;
        continue;
      }
      for (size_t s = 0; s < n; ++s)
        if (rest[axes[s]] == 1) rows[r][s] += slope;
    }
  }
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    while (pivot < n && rows[pivot][col] == 0) ++pivot;
    if (pivot == n) return std::nullopt;
    std::swap(rows[col], rows[pivot]);
    for (size_t r = 0; r < n; ++r) {
      if (r == col || rows[r][col] == 0) continue;
      const mpq_class f = rows[r][col] / rows[col][col];
      for (size_t s = col; s <= n; ++s) rows[r][s] -= f * rows[col][s];
    }
  }
  Point at;
  for (size_t r = 0; r < n; ++r) at[axes[r]] = rows[r][n] / rows[r][r];
  return at;
}

// The point where each axis's part of p in that axis alone is c (v - a)^d,
// at a; nothing where an axis's part is not such a power.
std::optional<Point> centre_of_powers(const MPoly& p, const std::vector<bool>& held) {
  Point at;
  for (size_t i = 0; i < kMostAxes; ++i) {
    if (!held[i]) continue;
    MPoly alone;
    for (const auto& [k, c] : p)
      if (k[i] > 0 && total_degree(k) == k[i]) add_term(alone, k, c);
    if (alone.empty()) return std::nullopt;
    const auto& [top, lead] = *alone.rbegin();
    Exponents below = top;
    below[i] -= 1;
    const auto next = alone.find(below);
    at[i] = next == alone.end() ? mpq_class(0) : mpq_class(-next->second / (lead * top[i]));
    Point centre;
    centre[i] = at[i];
    // c (v - a)^d less its constant, which the other axes' parts share.
    for (const auto& [k, c] : shifted_to(alone, centre))
      if (k != top && total_degree(k) > 0) return std::nullopt;
  }
  return at;
}

// The points of the box (on p's axes) where p may vanish alone: its
// corners, the least of a quadratic, and the centre of a sum of powers;
// those where p is 0.
std::vector<Point> vanishing_points(const MPoly& p, const ExactSides& sides) {
  const std::vector<bool> held = axes_held(p);
  std::vector<Point> candidates;
  for (size_t code = 0; code < (size_t(1) << sides.size()); ++code) {
    Point corner;
    for (size_t i = 0; i < sides.size(); ++i)
      if (held[i]) corner[i] = (code >> i) & 1 ? sides[i].second : sides[i].first;
    candidates.push_back(corner);
  }
  uint32_t degree = 0;
  for (const auto& [k, c] : p) degree = std::max(degree, total_degree(k));
  if (degree == 2)
    if (std::optional<Point> least = least_of_quadratic(p, held)) candidates.push_back(*least);
  if (std::optional<Point> centre = centre_of_powers(p, held)) candidates.push_back(*centre);
  std::vector<Point> out;
  for (const Point& at : candidates) {
    bool inside = true;
    for (size_t i = 0; i < sides.size(); ++i)
      inside = inside && (!held[i] || (sides[i].first <= at[i] && at[i] <= sides[i].second));
    if (inside && value_at(p, at) == 0 && std::find(out.begin(), out.end(), at) == out.end()) out.push_back(at);
  }
  return out;
}

// ---- The map ------------------------------------------------------------------

Expr rational(mpq_class q) {
  q.canonicalize();
  return sym::sym_rational(std::move(q));
}

Expr axis_symbol(size_t i) { return sym::sym_symbol(kAxisNames[i]); }

Expr power(Expr base, const mpq_class& exponent) { return sym::sym_canonical_power(std::move(base), rational(exponent)); }

// One part of the box split at the point, and one of its pyramids: along
// each axis of the point, v = at + sign length X, X over [0, 1]; the axis
// `top` takes X = t, each other X = t w, t named after the point's first
// axis and the w after the others in turn.
struct Part {
  std::array<int, kMostAxes> sign{};
  Point length;
  size_t top = 0;
};

// The stretch of the unit box's axes that takes away the roots the map
// leaves on its faces: along axis a its variable is A^k[a] (t^(1/2) dt
// with k = 2 is 2 T^2 dT).
using Stretch = std::array<long, kMostAxes>;

// A quotient of a split power, positive on the unit box, its power's
// bounds there, and the symbol that stands for that power where the map's
// kinks are sought: balls of such a quotient (1/16 + 9 u^2 / 4 over
// [0, 1]) may reach below 0, though it does not.
struct Quotient {
  std::string name;
  double lo = 0, hi = 0;
};

// What the parts share: each base read once by node, each quotient's
// power tested once, and the least common denominator of the exponents
// of each axis that the split powers leave.
struct MapState {
  bool tips = false;  // rounded tips' bases taken too (rounded_tip_map)
  // Whether a rounded tip's layer in t is thin over only some of a part's
  // unit box, and the largest ratio of a tip's quotient's bounds there.
  bool partly_thin = false;
  double steepest = 1;
  std::map<const void*, std::optional<MPoly>> read;
  std::map<std::pair<MPoly, mpq_class>, std::optional<Quotient>> tested;
  std::array<mpz_class, kMostAxes> denominators{1, 1, 1};
};

class PartMap {
 public:
  PartMap(const std::vector<size_t>& axes, const Point& at, const Part& part, const Stretch& stretch, MapState& state,
          size_t dims, bool shadow)
      : axes_(axes), at_(at), part_(part), stretch_(stretch), state_(state), dims_(dims), shadow_(shadow) {}

  // e on the part, times the map's derivative; nothing where a base that
  // vanishes at the point is not positive on the unit box once its powers
  // of t and the w are taken out.
  std::optional<Expr> integrand(const Expr& e) {
    std::optional<Expr> on = mapped(e);
    if (!on) return std::nullopt;
    mpq_class factor = 1;
    for (size_t i : axes_) factor *= part_.length[i] * stretch_[i];
    std::vector<Expr> factors = {rational(factor), std::move(*on),
                                 power(axis_symbol(t_axis()), stretch_[t_axis()] * long(axes_.size() - 1))};
    for (size_t i : axes_) factors.push_back(power(axis_symbol(i), stretch_[i] - 1));
    return sym::sym_canonical_product(std::move(factors));
  }

 private:
  size_t t_axis() const { return axes_[0]; }

  // The axis of the unit box whose variable each of the point's axes
  // takes beside t: the w's in turn, t for `top`.
  std::array<size_t, kMostAxes> w_axes() const {
    std::array<size_t, kMostAxes> names{};
    size_t next = 1;
    for (size_t i : axes_) names[i] = i == part_.top ? t_axis() : axes_[next++];
    return names;
  }

  // The stretched variable of the unit box's axis a.
  Expr stretched(size_t a) const { return power(axis_symbol(a), stretch_[a]); }

  // X of axis i: t, or t w.
  Expr scaled(size_t i) const {
    if (i == part_.top) return stretched(t_axis());
    return sym::sym_canonical_product({stretched(t_axis()), stretched(w_axes()[i])});
  }

  bool on_point_axis(const std::string& name, size_t* axis) const {
    for (size_t i : axes_)
      if (name == kAxisNames[i]) {
        *axis = i;
        return true;
      }
    return false;
  }

  // The base read as a polynomial and shifted to the point.
  const std::optional<MPoly>& base_read(const Expr& base) {
    auto it = state_.read.find(base.id());
    if (it != state_.read.end()) return it->second;
    std::optional<MPoly> p = read_xyz_polynomial(base, dims_);
    if (p) p = shifted_to(*p, at_);
    return state_.read.emplace(base.id(), std::move(p)).first->second;
  }

  // Whether the shifted base h vanishes at the point and holds none but
  // the point's axes.
  bool vanishes_at_point(const MPoly& h) const {
    if (h.empty() || h.count({0, 0, 0})) return false;
    const std::vector<bool> held = axes_held(h);
    for (size_t i = 0; i < kMostAxes; ++i)
      if (held[i] && std::find(axes_.begin(), axes_.end(), i) == axes_.end()) return false;
    return true;
  }

  // h on the part, as a polynomial in t and the w's (not stretched).
  MPoly on_part(const MPoly& h) const {
    const std::array<size_t, kMostAxes> w = w_axes();
    MPoly out;
    for (const auto& [k, c] : h) {
      Exponents mapped{0, 0, 0};
      mpq_class factor = c;
      for (size_t i : axes_) {
        factor *= rational_power(part_.sign[i] * part_.length[i], k[i]);
        mapped[t_axis()] += k[i];
        if (i != part_.top) mapped[w[i]] += k[i];
      }
      add_term(out, mapped, factor);
    }
    return out;
  }

  // The quotient's power tested (positive_range) and named, once.
  const std::optional<Quotient>& tested(const MPoly& quotient, const mpq_class& r) {
    auto key = std::pair{quotient, r};
    auto it = state_.tested.find(key);
    if (it != state_.tested.end()) return it->second;
    std::optional<Quotient> q;
    if (std::optional<std::pair<mpq_class, mpq_class>> range = positive_range_on_unit_box(quotient, kMostHalvings)) {
      const auto [lo, hi] = power_bounds(*range, r);
      q = Quotient{"_q" + std::to_string(state_.tested.size()), lo, hi};
    }
    return state_.tested.emplace(std::move(key), std::move(q)).first->second;
  }

  // Whether the shifted base h is a rounded tip's: c + h', c > 0 and h' a
  // quadratic form in the point's axes alone.
  bool rounded_at_point(const MPoly& h) const {
    const auto constant = h.find({0, 0, 0});
    if (!state_.tips || constant == h.end() || constant->second <= 0) return false;
    MPoly rise = h;
    rise.erase(constant->first);
    if (!vanishes_at_point(rise)) return false;
    return std::all_of(rise.begin(), rise.end(), [](const auto& term) { return total_degree(term.first) == 2; });
  }

  // The power r of a rounded tip's base c + h' on the part: of c + t^2 q,
  // q the quotient, positive on the unit box; nothing where it is not. The
  // base multiplied out, so that its layer reads as a quadratic in t. In
  // the shadow, a symbol between the values the power takes from c to c +
  // q's bound: balls of the base, or of a symbol for it, do not show it
  // above 0 where c is tiny beside q (1e-12 + t^2 (1 + u^2)), though it is.
  std::optional<Expr> rounded(const MPoly& h, const mpq_class& r) {
    MPoly rise = h;
    rise.erase({0, 0, 0});
    const MPoly q = on_part(rise);
    MPoly quotient;
    for (const auto& [k, c] : q) {
      Exponents less = k;
      less[t_axis()] -= 2;
      add_term(quotient, less, c);
    }
    const std::optional<Quotient>& named = tested(quotient, 1);
    if (!named) return std::nullopt;
    const double least = h.at({0, 0, 0}).get_d(), thin = kTipLayer * kTipLayer;
    state_.partly_thin = state_.partly_thin || (least < thin * named->hi && least >= thin * named->lo);
    state_.steepest = std::max(state_.steepest, named->hi / named->lo);
    MPoly whole = q;
    add_term(whole, {0, 0, 0}, h.at({0, 0, 0}));
    if (!shadow_) return power(expression_of(whole), r);
    const double most = least + named->hi;
    // A rise past the doubles (sides of 1e300) leaves no bound to name.
    if (!std::isfinite(most)) return std::nullopt;
    const auto [lo, hi] = power_bounds({mpq_class(least), mpq_class(most)}, r);
    const auto& value =
        state_.tested.try_emplace(std::pair{whole, r}, Quotient{"_q" + std::to_string(state_.tested.size()), lo, hi});
    return sym::sym_symbol(value.first->second->name);
  }

  // b^r where b vanishes at the point: t^(m r) w^(a r) ... q^r, q the
  // quotient, positive on the unit box (in the shadow, its symbol);
  // nothing where it is not.
  std::optional<Expr> split_power(const MPoly& h, const mpq_class& r) {
    const MPoly q = on_part(h);
    Exponents least{UINT32_MAX, UINT32_MAX, UINT32_MAX};
    for (const auto& [k, c] : q)
      for (size_t i = 0; i < kMostAxes; ++i) least[i] = std::min(least[i], k[i]);
    MPoly quotient, stretched_quotient;
    for (const auto& [k, c] : q) {
      Exponents rest, longer;
      for (size_t i = 0; i < kMostAxes; ++i) {
        rest[i] = k[i] - least[i];
        longer[i] = rest[i] * uint32_t(stretch_[i]);
      }
      add_term(quotient, rest, c);
      add_term(stretched_quotient, longer, c);
    }
    const std::optional<Quotient>& named = tested(quotient, r);
    if (!named) return std::nullopt;
    std::vector<Expr> factors;
    for (size_t i : axes_) {
      if (least[i] == 0) continue;
      const mpq_class exponent = r * least[i];
      mpz_lcm(state_.denominators[i].get_mpz_t(), state_.denominators[i].get_mpz_t(), exponent.get_den_mpz_t());
      factors.push_back(power(axis_symbol(i), exponent * stretch_[i]));
    }
    factors.push_back(shadow_ ? sym::sym_symbol(named->name) : power(expression_of(stretched_quotient), r));
    return sym::sym_canonical_product(std::move(factors));
  }

  std::optional<Expr> mapped(const Expr& e) {
    if (e.is_symbol()) {
      size_t i = 0;
      if (!on_point_axis(e.name(), &i)) return e;
      return sym::sym_canonical_sum(
          {rational(at_[i]), sym::sym_canonical_product({rational(part_.sign[i] * part_.length[i]), scaled(i)})});
    }
    if (e.is_pow()) {
      const bool whole_positive = e.exponent().is_integer() && e.exponent().rational() > 0;
      if (e.exponent().is_rational() && !whole_positive) {
        const std::optional<MPoly>& h = base_read(e.base());
        if (h && vanishes_at_point(*h)) return split_power(*h, e.exponent().rational());
        if (h && rounded_at_point(*h)) return rounded(*h, e.exponent().rational());
      }
      std::optional<Expr> base = mapped(e.base()), exponent = mapped(e.exponent());
      if (!base || !exponent) return std::nullopt;
      return sym::sym_canonical_power(std::move(*base), std::move(*exponent));
    }
    if (e.is_add() || e.is_mul()) {
      std::vector<Expr> args;
      for (const Expr& a : e.args()) {
        std::optional<Expr> m = mapped(a);
        if (!m) return std::nullopt;
        args.push_back(std::move(*m));
      }
      return e.is_add() ? sym::sym_canonical_sum(std::move(args)) : sym::sym_canonical_product(std::move(args));
    }
    if (e.is_func()) {
      std::optional<Expr> arg = mapped(e.arg());
      if (!arg) return std::nullopt;
      return sym::sym_apply_func(e.func(), std::move(*arg));
    }
    return e;
  }

  const std::vector<size_t>& axes_;
  const Point& at_;
  const Part& part_;
  const Stretch& stretch_;
  MapState& state_;
  size_t dims_;
  bool shadow_;
};

// The parts of the box split at the point on `axes`, each with each of its
// pyramids.
std::vector<Part> parts_at(const std::vector<size_t>& axes, const Point& at, const ExactSides& sides) {
  std::vector<Part> parts = {Part{}};
  for (size_t i : axes) {
    std::vector<Part> next;
    for (const Part& p : parts)
      for (const int sign : {-1, 1}) {
        const mpq_class length = sign < 0 ? mpq_class(at[i] - sides[i].first) : mpq_class(sides[i].second - at[i]);
        if (length <= 0) continue;
        Part q = p;
        q.sign[i] = sign;
        q.length[i] = length;
        next.push_back(std::move(q));
      }
    parts = std::move(next);
  }
  std::vector<Part> out;
  for (const Part& p : parts)
    for (size_t top : axes) {
      Part q = p;
      q.top = top;
      out.push_back(std::move(q));
    }
  return out;
}

bool is_root(const Expr& e) { return e.is_pow() && e.exponent().is_rational() && !e.exponent().is_integer(); }

// Whether e holds a power whose exponent is a rational but not whole.
bool has_root(const Expr& e) {
  bool found = false;
  sym::each_node(e, [&](const Expr& t) {
    found = found || is_root(t);
    return !found;
  });
  return found;
}

// The bases of e's roots that read as polynomials holding two axes or
// more, those holding the most first.
std::vector<MPoly> read_root_bases(const Expr& e, size_t dims) {
  std::vector<MPoly> bases;
  sym::each_node(e, [&](const Expr& t) {
    if (!is_root(t)) return true;
    std::optional<MPoly> p = read_xyz_polynomial(t.base(), dims);
    if (!p) return true;
    const std::vector<bool> held = axes_held(*p);
    if (std::count(held.begin(), held.end(), true) >= 2 && std::find(bases.begin(), bases.end(), *p) == bases.end())
      bases.push_back(std::move(*p));
    return true;
  });
  std::stable_sort(bases.begin(), bases.end(), [](const MPoly& a, const MPoly& b) {
    const std::vector<bool> ha = axes_held(a), hb = axes_held(b);
    return std::count(ha.begin(), ha.end(), true) > std::count(hb.begin(), hb.end(), true);
  });
  return bases;
}

// read_root_bases of the integrand last asked, kept: the tests for a root
// at a point, for a rounded tip and for its grading ask them of one
// integrand in turn, and reading its bases costs more than the tests.
std::vector<MPoly> root_bases(const Expr& e, size_t dims) {
  struct Kept {
    Expr e;
    size_t dims = 0;
    std::vector<MPoly> bases;
  };
  thread_local Kept kept;
  if (kept.e.is_null() || kept.dims != dims || !sym::sym_eq(kept.e, e)) kept = {e, dims, read_root_bases(e, dims)};
  return kept.bases;
}

// The sum over the parts of e mapped with `stretch`, or of its shadow;
// nothing where a part's map gives none.
std::optional<Expr> summed_over_parts(const Expr& e, const std::vector<size_t>& axes, const Point& at,
                                      const ExactSides& sides, const Stretch& stretch, MapState& state, bool shadow) {
  std::vector<Expr> terms;
  for (const Part& part : parts_at(axes, at, sides)) {
    PartMap map(axes, at, part, stretch, state, sides.size(), shadow);
    std::optional<Expr> term = map.integrand(e);
    if (!term) return std::nullopt;
    terms.push_back(std::move(*term));
  }
  return sym::sym_canonical_sum(std::move(terms));
}

// Whether the shadow of the map is kinked on the unit box and the sides
// of the axes the point is not on: a root or a log of a base that balls
// do not show of one sign, each quotient's power a variable within its
// bounds. Taken term by term, over the quotients each holds.
bool kinked_after_map(const Expr& shadow, const MapState& state, const ExactSides& box) {
  std::vector<std::string> axes;
  std::vector<std::pair<double, double>> sides;
  for (size_t i = 0; i < box.size(); ++i) {
    axes.emplace_back(kAxisNames[i]);
    sides.emplace_back(box[i].first.get_d(), box[i].second.get_d());
  }
  std::map<std::string, std::pair<double, double>> bounds;
  for (const auto& [key, q] : state.tested)
    if (q) bounds[q->name] = {q->lo, q->hi};
  const std::vector<Expr> terms =
      shadow.is_add() ? std::vector<Expr>(shadow.args().begin(), shadow.args().end()) : std::vector<Expr>{shadow};
  for (const Expr& term : terms) {
    std::vector<std::string> names;
    sym::sym_free_symbols(term, names);
    std::vector<std::string> vars = axes;
    std::vector<std::pair<double, double>> cell = sides;
    for (const std::string& n : names)
      if (auto b = bounds.find(n); b != bounds.end()) {
        vars.push_back(n);
        cell.push_back(b->second);
      }
    // A log's argument that may vanish is a kink as a root's base is.
    std::vector<Expr> logs;
    sym::each_node(term, [&](const Expr& t) {
      if (t.is_func(sym::FuncKind::Log)) logs.push_back(sym::sym_sqrt(t.arg()));
      return true;
    });
    if (kinked_on(term, vars, cell)) return true;
    for (const Expr& l : logs)
      if (kinked_on(l, vars, cell)) return true;
  }
  return false;
}

// The map at the point on `axes`: the parts summed once unstretched, to
// find the roots it leaves on the unit box's faces, and again stretched so
// that none is left; nothing where a part's map gives none, a root needs
// a stretch past kMostStretch, or the map is still kinked.
std::optional<Expr> mapped_at(const Expr& e, const std::vector<size_t>& axes, const Point& at,
                              const ExactSides& sides) {
  MapState state;
  const Stretch plain = {1, 1, 1};
  if (!summed_over_parts(e, axes, at, sides, plain, state, true)) return std::nullopt;
  Stretch stretch = plain;
  for (size_t i : axes) {
    if (state.denominators[i] > kMostStretch) return std::nullopt;
    stretch[i] = state.denominators[i].get_si();
  }
  std::optional<Expr> shadow = summed_over_parts(e, axes, at, sides, stretch, state, true);
  if (!shadow) return std::nullopt;
  ExactSides box = sides;
  for (size_t i : axes) box[i] = {0, 1};
  if (kinked_after_map(*shadow, state, box)) return std::nullopt;
  return summed_over_parts(e, axes, at, sides, stretch, state, false);
}

// ---- Rounded tips --------------------------------------------------------------

// A rounded tip: the point where the base is least, and the layer's
// thinness against the box, sqrt(c / rise) of the least c and the rise to
// the farthest corner.
struct Tip {
  Point at;
  double thinness;
  mpq_class rise;
};

// The point of the box where the quadratic p is least, on the axes it
// holds, where its value there, c > 0, lies below thinner_than^2 of p's
// rise to the farthest corner of the box: only then may a part's layer
// about the point be thin. Nothing else.
std::optional<Tip> read_rounded_tip(const MPoly& p, const ExactSides& sides, double thinner_than) {
  uint32_t degree = 0;
  for (const auto& [k, c] : p) degree = std::max(degree, total_degree(k));
  const std::vector<bool> held = axes_held(p);
  if (degree != 2) return std::nullopt;
  const std::optional<Point> at = least_of_quadratic(p, held);
  if (!at) return std::nullopt;
  for (size_t i = 0; i < sides.size(); ++i)
    if (held[i] && ((*at)[i] < sides[i].first || (*at)[i] > sides[i].second)) return std::nullopt;
  const mpq_class least = value_at(p, *at);
  if (least <= 0) return std::nullopt;
  MPoly rise = shifted_to(p, *at);
  rise.erase({0, 0, 0});
  mpq_class most = 0;
  for (size_t code = 0; code < (size_t(1) << sides.size()); ++code) {
    Point offset;
    for (size_t i = 0; i < sides.size(); ++i)
      if (held[i]) offset[i] = ((code >> i) & 1 ? sides[i].second : sides[i].first) - (*at)[i];
    most = std::max(most, value_at(rise, offset));
  }
  if (!(least < mpq_class(thinner_than * thinner_than) * most)) return std::nullopt;
  // A layer wider than a side along that side's axis (sqrt(1 + 4 x^2 +
  // 4 y^2) over [-1e150, 1e150] x [0, 1e-150]) bends in the other axes
  // alone: no tip at a point, which the rules over the box as typed take.
  for (size_t i = 0; i < sides.size(); ++i) {
    if (!held[i]) continue;
    XyzExponents square{};
    square[i] = 2;
    const auto h = p.find(square);
    const mpq_class side = sides[i].second - sides[i].first;
    if (h == p.end() || h->second <= 0 || least >= h->second * side * side) return std::nullopt;
  }
  return Tip{*at, std::sqrt(mpq_class(least / most).get_d()), most};
}

// read_rounded_tip of the bases last asked, kept: the tests for a map, for
// the rules as typed first and for a grading ask them of one integrand in
// turn, the procedure and its check alike, and each reading costs some
// hundred thousand instructions of rational arithmetic.
std::optional<Tip> rounded_tip(const MPoly& p, const ExactSides& sides, double thinner_than) {
  struct Kept {
    MPoly p;
    ExactSides sides;
    double thinner_than = 0;
    std::optional<Tip> tip;
  };
  constexpr size_t kMostKept = 8;
  thread_local std::vector<Kept> kept;
  for (const Kept& k : kept)
    if (k.thinner_than == thinner_than && k.p == p && k.sides == sides) return k.tip;
  if (kept.size() == kMostKept) kept.erase(kept.begin());
  kept.push_back(Kept{p, sides, thinner_than, read_rounded_tip(p, sides, thinner_than)});
  return kept.back().tip;
}

// Whether the point lies at a corner of the box on every axis held.
bool at_a_corner(const Point& at, const std::vector<bool>& held, const ExactSides& sides) {
  for (size_t i = 0; i < sides.size(); ++i)
    if (held[i] && at[i] != sides[i].first && at[i] != sides[i].second) return false;
  return true;
}

// The least exponent of the layer's effect (negligible_layer) over e's
// roots of the base p, about a point of d axes: d + 2 r under a root r.
double tip_effect(const Expr& e, const MPoly& p, size_t dims, size_t d) {
  double least = INFINITY;
  sym::each_node(e, [&](const Expr& t) {
    if (!is_root(t)) return true;
    const std::optional<MPoly> q = read_xyz_polynomial(t.base(), dims);
    if (q && *q == p) least = std::min(least, double(d) + 2 * t.exponent().rational().get_d());
    return true;
  });
  return least;
}

// The natural log of q > 0, past the doubles' range too.
double log_of(const mpq_class& q) {
  long num_exp = 0, den_exp = 0;
  const double num = mpz_get_d_2exp(&num_exp, q.get_num_mpz_t());
  const double den = mpz_get_d_2exp(&den_exp, q.get_den_mpz_t());
  return std::log(num / den) + double(num_exp - den_exp) * std::log(2.0);
}

// Whether the part of e's integral within `width` of a tip (a share of
// the rise, the layer's own width its thinness) is one no double of
// `value` keeps: negligible_layer's effect against the root's own size
// over the box (about rise^r times the volume under a root r), times that
// size against the value where the value is smaller, as where the root's
// terms cancel (sqrt(1e-16 + x^2 + y^2) - sqrt(x^2 + y^2), whose value is
// the layer's effect alone).
bool negligible_within(double width, double value, const Expr& e, const MPoly& p, const Tip& tip,
                       const ExactSides& sides, size_t d) {
  if (!std::isfinite(value) || value == 0) return false;
  mpq_class volume = 1;
  for (const auto& [lo, hi] : sides) volume *= hi - lo;
  const double log_volume = log_of(volume), log_rise = log_of(tip.rise), log_value = std::log(std::fabs(value));
  bool negligible = true;
  sym::each_node(e, [&](const Expr& t) {
    if (!negligible || !is_root(t)) return negligible;
    const std::optional<MPoly> q = read_xyz_polynomial(t.base(), sides.size());
    if (!q || !(*q == p)) return true;
    const double r = t.exponent().rational().get_d();
    // The root's size beside the value, as a power of the width (< 1).
    const double beside = std::max(0.0, r * log_rise + log_volume - log_value) / std::log(width);
    negligible = negligible_layer(width, double(d) + 2 * r + beside);
    return negligible;
  });
  return negligible;
}

// Whether a tip's layer leaves an effect a double of `value` keeps.
bool layer_shows_in(double value, const Expr& e, const MPoly& p, const Tip& tip, const ExactSides& sides,
                    size_t d) {
  return !negligible_within(tip.thinness, value, e, p, tip, sides, d);
}

// The multiple of the layer's width to which a grading toward the tip
// closes in: 1, but where the part of the value within twice that width
// no double keeps, twice, and twice again: the pieces about the tip then
// hold nothing the value shows, and the rules over the others settle where
// the grading down to a layer no double sees would take more cuts than a
// side affords ((1 + 2 x^2 + 3 y^2)^(3/2) over [-4e4, 1e6] x [-6e5, 2e6],
// whose layer is 3e-7 of the rise).
double coarsest_grading(double value, const Expr& e, const MPoly& p, const Tip& tip, const ExactSides& sides,
                        size_t d) {
  double multiple = 1;
  while (2 * multiple * tip.thinness < 1 && negligible_within(2 * multiple * tip.thinness, value, e, p, tip, sides, d))
    multiple *= 2;
  return multiple;
}

// The map at a rounded tip on `axes`: the parts summed in the shadow, to
// find what the map leaves kinked, and each part then written through its
// layer in t (mapped_through_thin_layers) where it is thin all over its
// unit box; nothing where a part's map gives none.
Result<std::optional<Expr>> tip_mapped_at(const Expr& e, const std::vector<size_t>& axes, const Point& at,
                                          const ExactSides& sides) {
  using Mapped = std::optional<Expr>;
  MapState state;
  state.tips = true;
  const Stretch plain = {1, 1, 1};
  const std::optional<Expr> shadow = summed_over_parts(e, axes, at, sides, plain, state, true);
  if (!shadow) return Mapped();
  // A layer thin over only some of a part, or a part too long beside its
  // width, is left to the roads as typed; a root left at the point would
  // need a stretch, which leaves the layer no quadratic in the stretched t.
  if (state.partly_thin || state.steepest > kSteepestTip) return Mapped();
  for (size_t i : axes)
    if (state.denominators[i] > 1) return err_unmapped_layer();
  ExactSides box = sides;
  for (size_t i : axes) box[i] = {0, 1};
  if (kinked_after_map(*shadow, state, box)) return err_unmapped_layer();
  std::vector<std::string> names;
  for (size_t i = 0; i < sides.size(); ++i) names.emplace_back(kAxisNames[i]);
  KO_TRY(IntegrationDomain unit, box_domain(names, std::vector<std::pair<double, double>>(sides.size(), {0.0, 1.0})));
  std::vector<Expr> terms;
  for (const Part& part : parts_at(axes, at, sides)) {
    PartMap map(axes, at, part, plain, state, sides.size(), false);
    std::optional<Expr> term = map.integrand(e);
    if (!term) return Mapped();
    const PyObj g = sym::value_from_sym(std::move(*term));
    KO_TRY(std::optional<PyObj> layered, mapped_through_thin_layers(g, unit, kTipLayer));
    terms.push_back(sym::expr_of(layered ? *layered : g));
  }
  return Mapped(sym::sym_canonical_sum(std::move(terms)));
}

}  // namespace

std::optional<PointRootMap> point_root_map(const PyObj& e, const ExactSides& sides) {
  if (sides.size() < 2 || sides.size() > kMostAxes || !e.is(Kind::Expr)) return std::nullopt;
  // A box whose volume lies near the bottom of the doubles has its integral
  // taken up in big floats, where the map's parts would multiply the cost
  // of every node.
  mpq_class volume = 1;
  for (const auto& [lo, hi] : sides) volume *= hi - lo;
  if (near_the_bottom(volume.get_d(), volume.get_d())) return std::nullopt;
  const Expr& x = sym::expr_of(e);
  if (!has_root(x)) return std::nullopt;
  size_t tried = 0;
  for (const MPoly& base : root_bases(x, sides.size())) {
    std::vector<bool> held = axes_held(base);
    held.resize(sides.size());
    std::vector<size_t> axes;
    for (size_t i = 0; i < sides.size(); ++i)
      if (held[i]) axes.push_back(i);
    for (const Point& at : vanishing_points(base, sides)) {
      if (++tried > kMostPoints) return std::nullopt;
      std::optional<Expr> mapped = mapped_at(x, axes, at, sides);
      if (!mapped) continue;
      return PointRootMap{sym::value_from_sym(std::move(*mapped)), held,
                          RootPoint{held, std::vector<mpq_class>(at.begin(), at.begin() + sides.size())}};
    }
  }
  return std::nullopt;
}

Result<std::optional<PointRootMap>> rounded_tip_map(const PyObj& e, const ExactSides& sides) {
  using Mapped = std::optional<PointRootMap>;
  if (sides.size() < 2 || sides.size() > kMostAxes || !e.is(Kind::Expr)) return Mapped();
  mpq_class volume = 1;
  for (const auto& [lo, hi] : sides) volume *= hi - lo;
  if (near_the_bottom(volume.get_d(), volume.get_d())) return Mapped();
  const Expr& x = sym::expr_of(e);
  size_t tried = 0;
  for (const MPoly& base : root_bases(x, sides.size())) {
    const std::optional<Tip> tip = rounded_tip(base, sides, sides.size() == 3 ? kThinLayer : kRoundedTip);
    if (!tip) continue;
    if (++tried > kMostPoints) break;
    std::vector<bool> held = axes_held(base);
    held.resize(sides.size());
    std::vector<size_t> axes;
    for (size_t i = 0; i < sides.size(); ++i)
      if (held[i]) axes.push_back(i);
    // A box's rules over the map, of up to 24 parts each with its layer
    // cut along s, settle short of the last digits, which the pass to the
    // nearest double cannot afford to tell: a box's tip is refused, but
    // where its layer's effect no double keeps, and the roads as typed
    // take its smooth limit ((1 + x^2 + y^2 + z^2)^(3/2) over [0, 1e4]^3).
    if (sides.size() == 3) {
      if (negligible_layer(tip->thinness, tip_effect(x, base, sides.size(), axes.size()))) continue;
      return err_unmapped_layer();
    }
    // A tip wider than a thin layer the rules as typed close in on, if
    // slowly: where its map cannot be made they take it, as they did.
    const bool thin = tip->thinness < kThinLayer;
    Result<std::optional<Expr>> mapped = tip_mapped_at(x, axes, tip->at, sides);
    if (!mapped.ok() && thin) return mapped.err();
    if (!mapped.ok() || !*mapped) continue;
    return Mapped(PointRootMap{sym::value_from_sym(std::move(**mapped)), std::vector<bool>(sides.size(), true),
                               RootPoint{held, std::vector<mpq_class>(tip->at.begin(), tip->at.begin() + sides.size()),
                                         true, thin}});
  }
  return Mapped();
}

std::optional<std::vector<std::vector<double>>> cuts_toward_rounded_tip(const PyObj& e, const ExactSides& sides,
                                                                        double value) {
  using Cuts = std::vector<std::vector<double>>;
  if (sides.size() != 2 || !e.is(Kind::Expr)) return std::nullopt;
  const Expr& x = sym::expr_of(e);
  for (const MPoly& base : root_bases(x, sides.size())) {
    const std::optional<Tip> tip = rounded_tip(base, sides, kRoundedTip);
    if (!tip) continue;
    const std::vector<bool> held = axes_held(base);
    const size_t axes = size_t(std::count(held.begin(), held.begin() + long(sides.size()), true));
    const double coarser = coarsest_grading(value, x, base, *tip, sides, axes);
    const double least = value_at(base, tip->at).get_d() * coarser * coarser;
    Cuts cuts(sides.size());
    for (size_t i = 0; i < sides.size(); ++i) {
      if (!held[i]) continue;
      XyzExponents square{};
      square[i] = 2;
      const auto h = base.find(square);
      if (h == base.end() || h->second <= 0) return std::nullopt;
      const double width = std::sqrt(least / h->second.get_d());
      const double at = tip->at[i].get_d(), lo = sides[i].first.get_d(), hi = sides[i].second.get_d();
      std::vector<double>& c = cuts[i];
      // Strictly inside and ascending, as the pieces take them: a cut that
      // rounds onto its neighbour is left out.
      auto cut = [&](double t) {
        if (t > lo && t < hi && (c.empty() || t > c.back())) c.push_back(t);
      };
      for (double w = width * double(1 << 20); w >= width; w /= 2) cut(at - w);
      cut(at);
      for (double w = width; at + w < hi && c.size() <= kMostTipCuts; w *= 2) cut(at + w);
      if (c.size() > kMostTipCuts) return std::nullopt;
    }
    return cuts;
  }
  return std::nullopt;
}

bool typed_roads_before_tip_map(const PyObj& e, const ExactSides& sides) {
  if (sides.size() != 2 || !e.is(Kind::Expr)) return false;
  // Every root's base a tip so: another root (sqrt(x^2 + y^2) beside
  // sqrt(1e-2 + x^2 + y^2)) leaves the rules as typed its last digit open.
  const std::vector<MPoly> bases = root_bases(sym::expr_of(e), sides.size());
  return !bases.empty() && std::all_of(bases.begin(), bases.end(), [&](const MPoly& base) {
    const std::optional<Tip> tip = rounded_tip(base, sides, kRoundedTip);
    return tip && at_a_corner(tip->at, axes_held(base), sides) &&
           value_at(base, tip->at) * kTypedCornerRise >= tip->rise;
  });
}

PyErr err_tip_left_open() {
  return PyErr::value(
      "the integral did not settle to its last digit: the integrand bends within a layer about a point, which "
      "the rules close in on too slowly and which no map takes away");
}

PyResult refused_where_tip_left_open(const PyObj& e, const ExactSides& sides, sym::FnRef<PyResult()> road) {
  const uint64_t open_before = last_digits_left_open();
  PyResult value = road();
  if (!value.ok() || last_digits_left_open() == open_before || !e.is(Kind::Expr)) return value;
  const Expr& x = sym::expr_of(e);
  const double shown = value->is(Kind::Float) ? value->as_float() : NAN;
  for (const MPoly& base : root_bases(x, sides.size())) {
    const std::optional<Tip> tip = rounded_tip(base, sides, kRoundedTip);
    if (!tip) continue;
    const std::vector<bool> held = axes_held(base);
    const size_t axes = size_t(std::count(held.begin(), held.begin() + long(sides.size()), true));
    if (layer_shows_in(shown, x, base, *tip, sides, axes)) return err_tip_left_open();
  }
  return value;
}

std::optional<std::vector<mpq_class>> lone_zero(const Expr& g, const ExactSides& sides) {
  if (sides.size() < 2 || sides.size() > kMostAxes) return std::nullopt;
  const Expr& base = g.is_pow() && g.exponent().is_rational() ? g.base() : g;
  const std::optional<MPoly> p = read_xyz_polynomial(base, sides.size());
  if (!p) return std::nullopt;
  std::vector<bool> held = axes_held(*p);
  held.resize(sides.size());
  if (std::count(held.begin(), held.end(), true) != std::ptrdiff_t(sides.size())) return std::nullopt;
  std::vector<size_t> axes;
  for (size_t i = 0; i < sides.size(); ++i) axes.push_back(i);
  const Expr root = sym::sym_sqrt(base);
  size_t tried = 0;
  for (const Point& at : vanishing_points(*p, sides)) {
    if (++tried > kMostPoints) break;
    if (mapped_at(root, axes, at, sides)) return std::vector<mpq_class>(at.begin(), at.begin() + sides.size());
  }
  return std::nullopt;
}

}  // namespace ko::calculus
