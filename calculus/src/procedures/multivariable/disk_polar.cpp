// Disks and ellipses in polar coordinates: the region's curves read as a
// disk's halves, and the integrand's roots written so that the face
// stretch reads their zeros at the centre and on the rim.
#include "procedures/multivariable/disk_polar.h"

#include <gmpxx.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procedures/ball_bound.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/double_rules.h"
#include "procedures/multivariable/graded_cells.h"
#include "procedures/multivariable/face_roots.h"
#include "procedures/xyz_polynomials.h"
#include "sym/coeffs.h"
#include "sym/expr.h"
#include "sym/poly.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

Expr rational(mpq_class q) {
  q.canonicalize();
  return sym::sym_rational(std::move(q));
}

// The square root of q where it is a rational.
std::optional<mpq_class> rational_sqrt(const mpq_class& q) {
  if (q < 0) return std::nullopt;
  const mpz_class& num = q.get_num();
  const mpz_class& den = q.get_den();
  if (!mpz_perfect_square_p(num.get_mpz_t()) || !mpz_perfect_square_p(den.get_mpz_t())) return std::nullopt;
  mpz_class n, d;
  mpz_sqrt(n.get_mpz_t(), num.get_mpz_t());
  mpz_sqrt(d.get_mpz_t(), den.get_mpz_t());
  return mpq_class(n, d);
}

std::optional<mpq_class> rational_of(const Expr& e) {
  if (!e.is_rational()) return std::nullopt;
  return e.rational();
}

// ---- The disk -------------------------------------------------------------------

// A curve's distance from y = k as B sqrt(1 - (x - h)^2 / A^2): its square
// alpha - beta (x - h)^2 with alpha = B^2, beta = B^2 / A^2.
struct HalfRim {
  mpq_class h, A, B;
  bool operator==(const HalfRim& o) const { return h == o.h && A == o.A && B == o.B; }
};

// R as such a distance, R itself positive (R(h) = B); nothing else.
std::optional<HalfRim> half_rim(const Expr& R) {
  Result<Expr> square = sym::sym_expand(sym::sym_canonical_power(R, sym::sym_integer(2)));
  if (!square.ok()) return std::nullopt;
  std::vector<std::string> names;
  sym::sym_free_symbols(*square, names);
  if (names.size() != 1 || names[0] != "x") return std::nullopt;
  sym::PolyCoeffs p = sym::sym_poly_coeffs(*square, "x");
  if (p.outcome != sym::PolyCoeffs::Outcome::Poly || p.poly.coeffs.size() != 3) return std::nullopt;
  const mpq_class& c0 = p.poly.coeffs[0];
  const mpq_class& c1 = p.poly.coeffs[1];
  const mpq_class beta = -p.poly.coeffs[2];
  if (beta <= 0) return std::nullopt;
  const mpq_class h = c1 / (2 * beta);
  const mpq_class alpha = c0 + c1 * c1 / (4 * beta);
  if (alpha <= 0) return std::nullopt;
  std::optional<mpq_class> B = rational_sqrt(alpha), A = rational_sqrt(alpha / beta);
  if (!B || !A) return std::nullopt;
  // The positive root: R at the centre is B, not -B.
  const sym::SubsPair at{"x", rational(h)};
  const std::optional<mpq_class> middle = rational_of(sym::sym_subs(R, std::span<const sym::SubsPair>(&at, 1)));
  if (!middle || *middle != *B) return std::nullopt;
  return HalfRim{h, *A, *B};
}

// The quarters (0 to 3, anticlockwise from x >= h, y >= k) that the region
// keeps, as (first, count), where they run on without a gap.
std::optional<std::pair<int, int>> kept_quarters(bool left, bool right, bool below, bool above) {
  std::array<bool, 4> kept = {right && above, left && above, left && below, right && below};
  int count = 0;
  for (bool k : kept) count += k;
  if (count == 0) return std::nullopt;
  if (count == 4) return std::pair{0, 4};
  for (int first = 0; first < 4; ++first) {
    if (!kept[first] || kept[(first + 3) % 4]) continue;
    for (int i = 0; i < count; ++i)
      if (!kept[(first + i) % 4]) return std::nullopt;
    return std::pair{first, count};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PolarDisk> disk_between_curves(const Expr& g1, const Expr& g2, const mpq_class& a, const mpq_class& b) {
  // The centre's height: a constant curve, or the middle of the two.
  std::optional<mpq_class> k = rational_of(g1);
  if (!k) k = rational_of(g2);
  if (!k) {
    Result<Expr> middle = sym::sym_expand(sym::sym_scale(mpq_class(1, 2), sym::sym_add2(g1, g2)));
    if (!middle.ok()) return std::nullopt;
    k = rational_of(*middle);
  }
  if (!k) return std::nullopt;
  const Expr centre = rational(*k);
  std::optional<HalfRim> rim;
  bool below = false, above = false;
  for (int i = 0; i < 2; ++i) {
    const Expr& g = i == 0 ? g1 : g2;
    if (g.is_rational()) {
      if (g.rational() != *k) return std::nullopt;
      continue;
    }
    std::optional<HalfRim> r = half_rim(i == 0 ? sym::sym_sub(centre, g) : sym::sym_sub(g, centre));
    if (!r || (rim && !(*rim == *r))) return std::nullopt;
    rim = r;
    (i == 0 ? below : above) = true;
  }
  if (!rim) return std::nullopt;
  const bool left = a == rim->h - rim->A, right = b == rim->h + rim->A;
  if (!(left || a == rim->h) || !(right || b == rim->h)) return std::nullopt;
  std::optional<std::pair<int, int>> quarters = kept_quarters(left, right, below, above);
  if (!quarters) return std::nullopt;
  return PolarDisk{rim->h, *k, rim->A, rim->B, quarters->first, quarters->second};
}

namespace {

// ---- The integrand ----------------------------------------------------------------

// Polynomials in (rho, c, s) are XyzPoly in x, y, z: c = cos(theta) and
// s = sin(theta).
constexpr size_t kRho = 0, kCos = 1, kSin = 2;
// The halvings of the unit box within which an angle's factor's Bernstein
// coefficients must turn positive, as a root at a point's quotient's.
constexpr int kMostHalvings = 3;

// p with each s^2 written 1 - c^2.
XyzPoly on_circle(const XyzPoly& p) {
  XyzPoly out;
  for (const auto& [k, c] : p) {
    // s^(2j + l) = (1 - c^2)^j s^l, multiplied out.
    const uint32_t j = k[kSin] / 2;
    mpz_class choose = 1;
    for (uint32_t i = 0; i <= j; ++i) {
      XyzExponents t = k;
      t[kSin] = k[kSin] % 2;
      t[kCos] = k[kCos] + 2 * i;
      add_term(out, t, (i % 2 ? -c : c) * choose);
      choose = choose * (j - i) / (i + 1);
    }
  }
  return out;
}

// A root's base b(x, y) on the disk, rho^m P(rho) Q(c, s) with P(0) = 1,
// where it so splits.
struct SplitBase {
  uint32_t m = 0;
  XyzPoly P, Q;
};

std::optional<SplitBase> split_on_disk(const XyzPoly& base) {
  std::optional<std::pair<XyzPoly, XyzPoly>> split = split_off_axis(base, kRho);
  if (!split) return std::nullopt;
  SplitBase out;
  out.m = split->first.begin()->first[kRho];
  for (const auto& [k, c] : split->first) add_term(out.P, {k[kRho] - out.m, 0, 0}, c);
  out.Q = std::move(split->second);
  return out;
}

// Q(c, s) as a polynomial over the unit box, c = 2 u - 1 and s = 2 w - 1:
// its range there holds its range on the circle.
std::optional<XyzPoly> on_unit_box(const XyzPoly& Q) {
  const std::vector<sym::SubsPair> onto = {
      {"y", sym::sym_canonical_sum({sym::sym_canonical_product({sym::sym_integer(2), sym::sym_symbol("y")}),
                                    sym::sym_integer(-1)})},
      {"z", sym::sym_canonical_sum({sym::sym_canonical_product({sym::sym_integer(2), sym::sym_symbol("z")}),
                                    sym::sym_integer(-1)})}};
  return read_xyz_polynomial(sym::sym_subs(expression_of(Q), onto), kXyzAxes);
}

// A power Q(cos(theta), sin(theta))^r in the shadow of the map: the symbol
// that stands for it where the map's kinks are sought, and its bounds
// (balls of 1 + 3 cos(2 pi y)^2 over [0, 1] reach below 0, though it does
// not).
struct AngleFactor {
  std::string name;
  std::pair<double, double> bounds;
};

// e on the disk (mapped), or its shadow, where each angle's factor is a
// symbol within its bounds.
class DiskMap {
 public:
  DiskMap(const PolarDisk& disk, bool shadow) : disk_(disk), shadow_(shadow) {
    // theta = (pi / 2) (first + quarters y).
    const Expr theta = sym::sym_canonical_product(
        {rational(mpq_class(1, 2)), sym::sym_pi(),
         sym::sym_canonical_sum({sym::sym_integer(disk.first),
                                 sym::sym_canonical_product({sym::sym_integer(disk.quarters), sym::sym_symbol("y")})})});
    cos_ = sym::sym_apply_func(sym::FuncKind::Cos, theta);
    sin_ = sym::sym_apply_func(sym::FuncKind::Sin, theta);
    const Expr rho = sym::sym_symbol("x");
    x_ = sym::sym_canonical_sum({rational(disk.h), sym::sym_canonical_product({rational(disk.A), rho, cos_})});
    y_ = sym::sym_canonical_sum({rational(disk.k), sym::sym_canonical_product({rational(disk.B), rho, sin_})});
  }

  // Whether a root read on the disk vanishes at the centre or on the rim.
  bool touches() const { return touches_; }
  const std::vector<AngleFactor>& angle_factors() const { return angles_; }

  Expr mapped(const Expr& e) {
    if (e.is_symbol()) {
      if (e.name() == "x") return x_;
      if (e.name() == "y") return y_;
      return e;
    }
    if (e.is_pow()) {
      const bool whole_positive = e.exponent().is_integer() && e.exponent().rational() > 0;
      if (e.exponent().is_rational() && !whole_positive)
        if (std::optional<Expr> split = split_root(e.base(), e.exponent().rational())) return *split;
      return sym::sym_canonical_power(mapped(e.base()), mapped(e.exponent()));
    }
    if (e.is_add() || e.is_mul()) {
      std::vector<Expr> args;
      for (const Expr& a : e.args()) args.push_back(mapped(a));
      return e.is_add() ? sym::sym_canonical_sum(std::move(args)) : sym::sym_canonical_product(std::move(args));
    }
    if (e.is_func()) return sym::sym_apply_func(e.func(), mapped(e.arg()));
    return e;
  }

 private:
  // p(rho, c, s) as an expression in x (rho) and theta.
  Expr expression(const XyzPoly& p) const {
    std::vector<Expr> terms;
    for (const auto& [k, c] : p)
      terms.push_back(sym::sym_canonical_product({rational(c),
                                                  sym::sym_canonical_power(sym::sym_symbol("x"), sym::sym_integer(k[kRho])),
                                                  sym::sym_canonical_power(cos_, sym::sym_integer(k[kCos])),
                                                  sym::sym_canonical_power(sin_, sym::sym_integer(k[kSin]))}));
    return sym::sym_canonical_sum(std::move(terms));
  }

  // The base on the disk, multiplied out with s^2 = 1 - c^2.
  std::optional<XyzPoly> on_disk(const Expr& base) const {
    std::optional<XyzPoly> b = read_xyz_polynomial(base, 2);
    if (!b) return std::nullopt;
    // x = h + A rho c, y = k + B rho s in the axes (rho, c, s).
    const Expr rho = sym::sym_symbol("x"), c = sym::sym_symbol("y"), s = sym::sym_symbol("z");
    const std::vector<sym::SubsPair> polar = {
        {"x", sym::sym_canonical_sum({rational(disk_.h), sym::sym_canonical_product({rational(disk_.A), rho, c})})},
        {"y", sym::sym_canonical_sum({rational(disk_.k), sym::sym_canonical_product({rational(disk_.B), rho, s})})}};
    std::optional<XyzPoly> p = read_xyz_polynomial(sym::sym_subs(expression_of(*b), polar), 3);
    if (!p) return std::nullopt;
    return on_circle(*p);
  }

  // Q(c, s)^r, or in the shadow its symbol; nothing where Q is not shown
  // positive on the circle. A constant Q is its own value.
  std::optional<Expr> angle_factor(const XyzPoly& Q, const mpq_class& r) {
    if (!axes_held(Q)[kCos] && !axes_held(Q)[kSin]) {
      if (Q.empty() || Q.begin()->second <= 0) return std::nullopt;
      return sym::sym_canonical_power(rational(Q.begin()->second), rational(r));
    }
    std::optional<XyzPoly> box = on_unit_box(Q);
    std::optional<std::pair<mpq_class, mpq_class>> range;
    if (box) range = positive_range_on_unit_box(*box, kMostHalvings);
    if (!range) return std::nullopt;
    if (!shadow_) return sym::sym_canonical_power(expression(Q), rational(r));
    angles_.push_back({"_q" + std::to_string(angles_.size()), power_bounds(*range, r)});
    return sym::sym_symbol(angles_.back().name);
  }

  // b^r as rho^(m r) P(rho)^r Q(c, s)^r where b splits so on the disk, Q
  // positive on the circle; nothing else.
  std::optional<Expr> split_root(const Expr& base, const mpq_class& r) {
    std::optional<XyzPoly> p = on_disk(base);
    if (!p) return std::nullopt;
    std::optional<SplitBase> split = split_on_disk(*p);
    if (!split) return std::nullopt;
    std::optional<Expr> angle = angle_factor(split->Q, r);
    if (!angle) return std::nullopt;
    mpq_class at_rim = 0;
    for (const auto& [k, c] : split->P) at_rim += c;
    touches_ = touches_ || split->m > 0 || at_rim == 0;
    return sym::sym_canonical_product({sym::sym_canonical_power(sym::sym_symbol("x"), rational(r * long(split->m))),
                                       sym::sym_canonical_power(expression(split->P), rational(r)), *angle});
  }

  const PolarDisk& disk_;
  const bool shadow_;
  Expr cos_, sin_, x_, y_;
  bool touches_ = false;
  std::vector<AngleFactor> angles_;
};

}  // namespace

std::optional<PyObj> polar_integrand(const PyObj& e, const PolarDisk& disk) {
  Result<Expr> typed = sym::sym_from_value(e);
  if (!typed.ok()) return std::nullopt;
  DiskMap map(disk, false), shadow(disk, true);
  const Expr on = map.mapped(*typed);
  if (!map.touches()) return std::nullopt;
  // The map's derivative A B rho times theta's length, quarters pi / 2.
  auto with_derivative = [&](const Expr& mapped) {
    return sym::sym_canonical_product(
        {rational(disk.A * disk.B * disk.quarters / 2), sym::sym_pi(), sym::sym_symbol("x"), mapped});
  };
  // The shadow, its faces' roots stretched, must not be kinked on the
  // square.
  const PyObj shade = sym::value_from_sym(with_derivative(shadow.mapped(*typed)));
  std::optional<FacePiece> stretched = face_root_stretch(shade, {{0, 1}, {0, 1}});
  std::vector<std::string> vars = {"x", "y"};
  std::vector<std::pair<double, double>> cell = {{0.0, 1.0}, {0.0, 1.0}};
  for (const AngleFactor& q : shadow.angle_factors()) {
    vars.push_back(q.name);
    cell.push_back(q.bounds);
  }
  if (kinked_on(sym::expr_of(stretched ? stretched->e : shade), vars, cell)) return std::nullopt;
  return sym::value_from_sym(with_derivative(on));
}

namespace {

// The strip's integrand over [lo, hi] x [0, 1] (one end the centre's x)
// with its roots on faces stretched away onto the unit square, where one
// face of x alone moved: the rim's, where the slices' width vanishes, so
// that the centre's end lies at x = 1. Nothing else.
std::optional<Expr> half_toward_centre(const PyObj& strip, const mpq_class& lo, const mpq_class& hi) {
  std::optional<std::vector<FacePiece>> pieces = face_root_pieces(strip, {{lo, hi}, {0, 1}});
  if (!pieces || pieces->size() != 1 || !pieces->front().moved[0] || pieces->front().moved[1]) return std::nullopt;
  Result<Expr> e = sym::sym_from_value(pieces->front().e);
  if (!e.ok()) return std::nullopt;
  return *e;
}

// The strip split at x = h, each half toward the centre, summed over the
// unit square, and where the centre lies there; nothing where a half is
// not so stretched.
std::optional<std::pair<PyObj, RootPoint>> strip_about_centre(const PyObj& strip, const PolarDisk& disk,
                                                              const std::pair<mpq_class, mpq_class>& ends) {
  std::vector<Expr> halves;
  for (const auto& [lo, hi] : {std::pair{ends.first, disk.h}, std::pair{ends.second, disk.h}}) {
    if (lo == hi) continue;
    std::optional<Expr> half = half_toward_centre(strip, std::min(lo, hi), std::max(lo, hi));
    if (!half) return std::nullopt;
    halves.push_back(std::move(*half));
  }
  // The centre's v: the middle of a whole disk's slice, or the end of a
  // half's at y = k.
  bool below = false, above = false;
  for (int i = 0; i < disk.quarters; ++i) ((disk.first + i) % 4 < 2 ? above : below) = true;
  const mpq_class v = below && above ? mpq_class(1, 2) : below ? mpq_class(1) : mpq_class(0);
  return std::pair{sym::value_from_sym(sym::sym_canonical_sum(std::move(halves))),
                   RootPoint{{true, true}, {mpq_class(1), v}}};
}

}  // namespace

std::optional<PyObj> disk_residual(const PyObj& strip, const PyObj& polar, const PolarDisk& disk,
                                   const std::pair<mpq_class, mpq_class>& ends, const PyObj& got) {
  const std::vector<PyObj> unit = unit_box_bounds(2);
  if (std::optional<std::pair<PyObj, RootPoint>> about = strip_about_centre(strip, disk, ends)) {
    Result<PyObj> names = names_xy();
    Result<std::optional<PyObj>> graded =
        names.ok() ? graded_residual(about->first, *names, unit, about->second, got) : names.err();
    if (graded.ok() && *graded && residual_passes(**graded)) return **graded;
  }
  PyResult own = rectangle_residual(polar, unit[0], unit[1], unit[2], unit[3], got);
  if (own.ok() && residual_passes(*own)) return *own;
  return std::nullopt;
}

}  // namespace ko::calculus
