// Disks and ellipses in polar coordinates: the region's curves read as a
// disk's part, the point its integrand's roots single out, the sectors of
// the region about that point, and the integrand's roots written so that
// the face stretch reads their zeros at the point and on the rim.
#include "procedures/multivariable/disk_polar.h"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procedures/ball_bound.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/double_rules.h"
#include "procedures/multivariable/face_roots.h"
#include "procedures/multivariable/graded_cells.h"
#include "procedures/xyz_polynomials.h"
#include "sym/bottom_up.h"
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
  mpq_class lo = (a - rim->h) / rim->A, hi = (b - rim->h) / rim->A;
  lo.canonicalize();
  hi.canonicalize();
  if (lo < -1 || hi > 1 || !(lo < hi)) return std::nullopt;
  return PolarDisk{rim->h, *k, rim->A, rim->B, lo, hi, below, above};
}

namespace {

// ---- The point ------------------------------------------------------------------

// The least 1 - X^2 - Y^2 of a point inside that polar coordinates take
// about it: (1 / 50)^2.
const mpq_class kNearRim(1, 2500);

// A point in the disk's own coordinates X = (x - h) / A, Y = (y - k) / B.
struct Point {
  mpq_class X, Y;
  bool operator==(const Point& o) const { return X == o.X && Y == o.Y; }
};

// Polynomials in (rho, c, s) are XyzPoly in x, y, z: c = cos(theta) and
// s = sin(theta).
constexpr size_t kRho = 0, kCos = 1, kSin = 2;
// The halvings of the unit box within which an angle's factor's Bernstein
// coefficients must turn positive, as a root at a point's quotient's.
constexpr int kMostHalvings = 3;
// The longest ray in the disk's own coordinates: its diameter.
constexpr int kLongestRay = 2;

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

// A root's base b(x, y) about the point, rho^m P(rho) Q(c, s) with
// P(0) = 1, where it so splits.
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

// A root's base b(x, y) about the point p, in the axes (rho, c, s) of
// x = x0 + A rho c, y = y0 + B rho s, multiplied out with s^2 = 1 - c^2.
std::optional<XyzPoly> about_point(const Expr& base, const PolarDisk& disk, const Point& p) {
  std::optional<XyzPoly> b = read_xyz_polynomial(base, 2);
  if (!b) return std::nullopt;
  const Expr rho = sym::sym_symbol("x"), c = sym::sym_symbol("y"), s = sym::sym_symbol("z");
  const std::vector<sym::SubsPair> polar = {
      {"x", sym::sym_canonical_sum(
                {rational(disk.h + disk.A * p.X), sym::sym_canonical_product({rational(disk.A), rho, c})})},
      {"y", sym::sym_canonical_sum(
                {rational(disk.k + disk.B * p.Y), sym::sym_canonical_product({rational(disk.B), rho, s})})}};
  std::optional<XyzPoly> q = read_xyz_polynomial(sym::sym_subs(expression_of(*b), polar), 3);
  if (!q) return std::nullopt;
  return on_circle(*q);
}

bool is_root(const Expr& e) { return e.is_pow() && e.exponent().is_rational() && !e.exponent().is_integer(); }

// The polynomial's coefficient of x^i y^j.
mpq_class coefficient(const XyzPoly& p, uint32_t i, uint32_t j) {
  const auto it = p.find({i, j, 0});
  return it == p.end() ? mpq_class(0) : it->second;
}

// Where a quadratic in x and y whose quadratic part is positive definite
// is least, where it is not negative there: a cone's tip (least 0) or a
// rounded one. Nothing for any other polynomial.
std::optional<std::pair<mpq_class, mpq_class>> tip_of_quadratic(const XyzPoly& p) {
  for (const auto& [k, c] : p)
    if (total_degree(k) > 2) return std::nullopt;
  const mpq_class a = coefficient(p, 2, 0), b = coefficient(p, 1, 1), c = coefficient(p, 0, 2);
  const mpq_class d = coefficient(p, 1, 0), e = coefficient(p, 0, 1);
  const mpq_class det = 4 * a * c - b * b;
  if (a <= 0 || det <= 0) return std::nullopt;
  mpq_class x = (b * e - 2 * c * d) / det, y = (b * d - 2 * a * e) / det;
  x.canonicalize();
  y.canonicalize();
  if (value_at(p, {x, y, mpq_class(0)}) < 0) return std::nullopt;
  return std::pair{x, y};
}

// Whether p is lambda (1 - X^2 - Y^2) with lambda > 0: the rim's own
// quadratic, a root of which vanishes all along the rim (the hemisphere's).
bool rim_quadratic(const XyzPoly& p, const PolarDisk& disk) {
  const mpq_class lambda = -coefficient(p, 2, 0) * disk.A * disk.A;
  if (lambda <= 0) return false;
  // lambda (1 - (x - h)^2 / A^2 - (y - k)^2 / B^2), multiplied out.
  const mpq_class ax = lambda / (disk.A * disk.A), by = lambda / (disk.B * disk.B);
  XyzPoly rim;
  add_term(rim, {0, 0, 0}, lambda - ax * disk.h * disk.h - by * disk.k * disk.k);
  add_term(rim, {1, 0, 0}, 2 * ax * disk.h);
  add_term(rim, {0, 1, 0}, 2 * by * disk.k);
  add_term(rim, {2, 0, 0}, -ax);
  add_term(rim, {0, 2, 0}, -by);
  return rim == p;
}

bool in_region(const Point& p, const PolarDisk& disk) {
  if (p.X < disk.lo || p.X > disk.hi || p.X * p.X + p.Y * p.Y > 1) return false;
  return (disk.below || p.Y >= 0) && (disk.above || p.Y <= 0);
}

// The point of the region that e's roots single out (disk_polar.h):
// nothing where they single out none of it, or two.
std::optional<Point> fan_point(const Expr& e, const PolarDisk& disk) {
  std::optional<Point> tip;
  bool rim = false, two = false;
  auto single_out = [&](const Point& point) {
    two = two || (tip && !(*tip == point));
    tip = point;
  };
  sym::each_node(e, [&](const Expr& t) {
    if (!is_root(t)) return true;
    std::optional<XyzPoly> p = read_xyz_polynomial(t.base(), 2);
    if (!p) return true;
    if (std::optional<std::pair<mpq_class, mpq_class>> at = tip_of_quadratic(*p)) {
      mpq_class X = (at->first - disk.h) / disk.A, Y = (at->second - disk.k) / disk.B;
      X.canonicalize();
      Y.canonicalize();
      single_out(Point{X, Y});
    } else if (rim_quadratic(*p, disk)) {
      rim = true;
    } else if (std::optional<XyzPoly> about = about_point(t.base(), disk, Point{0, 0})) {
      // Read about the centre, a power of rho (sqrt(x^4 + y^4)) singles
      // the centre out, and a zero on the rim alone asks for it.
      if (std::optional<SplitBase> split = split_on_disk(*about)) {
        mpq_class at_rim = 0;
        for (const auto& [k, c] : split->P) at_rim += c;
        if (split->m > 0) single_out(Point{0, 0});
        rim = rim || at_rim == 0;
      }
    }
    return true;
  });
  if (two) return std::nullopt;
  std::optional<Point> point = tip;
  if (!point && rim) point = Point{0, 0};
  if (!point || !in_region(*point, disk)) return std::nullopt;
  // A point inside a hair's breadth from the rim is left to the roads as
  // typed: the ray's length turns within sqrt(alpha) of the sectors' ends,
  // and past a fiftieth of a radian the rules there settle short of the
  // last digit (the cone 1e-4 inside the unit disk's rim).
  const mpq_class alpha = 1 - point->X * point->X - point->Y * point->Y;
  if (alpha > 0 && alpha < kNearRim) return std::nullopt;
  return point;
}

// ---- The sectors ----------------------------------------------------------------

// A corner of the region: X, and Y = sign sqrt(q).
struct Corner {
  mpq_class X;
  int sign = 1;
  mpq_class q;
  bool operator==(const Corner& o) const { return X == o.X && q == o.q && (q == 0 || sign == o.sign); }
};

Corner on_rim(const mpq_class& X, bool up) { return Corner{X, up ? 1 : -1, 1 - X * X}; }
Corner on_centre_line(const mpq_class& X) { return Corner{X, 1, 0}; }

Expr corner_y(const Corner& c) {
  if (std::optional<mpq_class> root = rational_sqrt(c.q)) return rational(c.sign * *root);
  return sym::sym_scale(mpq_class(c.sign), sym::sym_sqrt(rational(c.q)));
}

// Whether the corner's Y is above (1), at (0) or below (-1) Y.
int compare_y(const Corner& c, const mpq_class& Y) {
  if (c.q == Y * Y && (c.q == 0 || (c.sign > 0) == (Y > 0))) return 0;
  if (c.sign > 0) return Y < 0 || c.q > Y * Y ? 1 : -1;
  return Y < 0 && c.q < Y * Y ? 1 : -1;
}

// An angle: exactly, as a whole number of quarter turns where it is one,
// and as a double to order angles by.
struct Angle {
  Expr e;
  double d = 0;
  std::optional<int> quarters;
};

Angle quarter_turns(int n) {
  return Angle{sym::sym_canonical_product({rational(mpq_class(n, 2)), sym::sym_pi()}), n * M_PI / 2, n};
}

// a turned by `quarters` quarter turns, past a whole turn where asked.
Angle turned(const Angle& a, int quarters) {
  if (a.quarters) return quarter_turns(*a.quarters + quarters);
  return Angle{sym::sym_add2(a.e, sym::sym_canonical_product({rational(mpq_class(quarters, 2)), sym::sym_pi()})),
               a.d + quarters * M_PI / 2, std::nullopt};
}

// a by whole turns in [0, 2 pi).
Angle within_a_turn(Angle a) {
  while (a.d < 0) a = turned(a, 4);
  while (a.d >= 2 * M_PI) a = turned(a, -4);
  return a;
}

// The angle of the direction from p to the corner, in [0, 2 pi).
Angle direction(const Point& p, const Corner& c) {
  const mpq_class dx = c.X - p.X;
  const int dy = compare_y(c, p.Y);
  if (dx == 0) return quarter_turns(dy > 0 ? 1 : 3);
  if (dy == 0) return quarter_turns(dx > 0 ? 0 : 2);
  const Expr slope = sym::sym_scale(1 / dx, sym::sym_sub(corner_y(c), rational(p.Y)));
  const double dyd = c.sign * std::sqrt(c.q.get_d()) - p.Y.get_d();
  const int half_turns = dx < 0 ? 1 : dy < 0 ? 2 : 0;
  return Angle{sym::sym_add2(sym::sym_apply_func(sym::FuncKind::Atan, slope),
                             sym::sym_canonical_product({sym::sym_integer(half_turns), sym::sym_pi()})),
               std::atan(dyd / dx.get_d()) + half_turns * M_PI, std::nullopt};
}

// What a ray ends on.
enum class Edge { Rim, Cut, CentreLine };

// A sector of the region about the point: its rays run from `from` to `to`
// (to > from) and end on `edge` (a cut at X = at).
struct Sector {
  Edge edge;
  mpq_class at;
  Angle from, to;
};

// A piece of the region's edge, anticlockwise from one corner to the next.
struct Piece {
  Edge edge;
  mpq_class at;
  Corner from, to;
};

std::vector<Piece> pieces_of(const PolarDisk& disk) {
  auto bottom = [&](const mpq_class& X) { return disk.below ? on_rim(X, false) : on_centre_line(X); };
  auto top = [&](const mpq_class& X) { return disk.above ? on_rim(X, true) : on_centre_line(X); };
  std::vector<Piece> pieces = {
      {disk.below ? Edge::Rim : Edge::CentreLine, 0, bottom(disk.lo), bottom(disk.hi)},
      {Edge::Cut, disk.hi, bottom(disk.hi), top(disk.hi)},
      {disk.above ? Edge::Rim : Edge::CentreLine, 0, top(disk.hi), top(disk.lo)},
      {Edge::Cut, disk.lo, top(disk.lo), bottom(disk.lo)},
  };
  std::vector<Piece> out;
  for (Piece& p : pieces)
    if (!(p.from == p.to)) out.push_back(std::move(p));
  return out;
}

// The sector of a piece, its end past its start.
Sector sector_between(Edge edge, const mpq_class& at, const Angle& from, Angle to) {
  while (to.d <= from.d) to = turned(to, 4);
  return Sector{edge, at, from, to};
}

// The sectors split at the angles `cuts` that fall inside them; a whole
// turn is cut into the arcs between them.
std::vector<Sector> split_at(std::vector<Sector> sectors, std::vector<Angle> cuts, bool whole_turn) {
  if (cuts.empty()) return sectors;
  for (Angle& c : cuts) c = within_a_turn(c);
  std::sort(cuts.begin(), cuts.end(), [](const Angle& a, const Angle& b) { return a.d < b.d; });
  if (whole_turn) {
    std::vector<Sector> out;
    for (size_t i = 0; i < cuts.size(); ++i)
      out.push_back(Sector{Edge::Rim, 0, cuts[i], i + 1 < cuts.size() ? cuts[i + 1] : turned(cuts[0], 4)});
    return out;
  }
  std::vector<Sector> out;
  for (Sector& s : sectors) {
    std::vector<Angle> inside;
    for (int turns = 0; turns <= 2; ++turns)
      for (const Angle& a : cuts) {
        const Angle c = turned(a, 4 * turns);
        if (c.d > s.from.d + 1e-9 && c.d < s.to.d - 1e-9) inside.push_back(c);
      }
    Angle from = s.from;
    for (const Angle& c : inside) {
      out.push_back(Sector{s.edge, s.at, from, c});
      from = c;
    }
    out.push_back(Sector{s.edge, s.at, from, s.to});
  }
  return out;
}

// The angles where the rules over a sector would meet a turn of the
// integrand inside it, to be its ends instead, where their nodes crowd.
// About a point inside off the centre, where the rays run square to the
// point's own direction from the centre: there the ray's length
// R = alpha / (beta + sqrt(beta^2 + alpha)) turns within some sqrt(alpha)
// of the angle (its roots beta^2 = -alpha lie that far off the real line).
// Over an ellipse, along its shorter axis, where a cone's base about the
// point, rho^2 (A^2 c^2 + B^2 s^2), is least and its roots off the real
// line nearest.
std::vector<Angle> turning_angles(const PolarDisk& disk, const Point& p, const Corner& at_p) {
  std::vector<Angle> cuts;
  const bool centre = p.X == 0 && p.Y == 0;
  if (!centre && p.X * p.X + p.Y * p.Y != 1) {
    const Angle toward = direction(Point{0, 0}, at_p);
    cuts.push_back(turned(toward, 1));
    cuts.push_back(turned(toward, 3));
  }
  if (disk.A != disk.B)
    for (int q = disk.A > disk.B ? 1 : 0; q < 4; q += 2) cuts.push_back(quarter_turns(q));
  return cuts;
}

// The sectors of the region about p, anticlockwise: one a piece of its
// edge that does not hold p, the rim's pieces either side of p where p is
// on it (their rays toward p leave along the rim's tangent there), those
// on the rim that meet merged into one.
std::vector<Sector> sectors_about(const PolarDisk& disk, const Point& p) {
  const bool p_on_rim = p.X * p.X + p.Y * p.Y == 1;
  const Corner at_p{p.X, p.Y >= 0 ? 1 : -1, p.Y * p.Y};
  std::vector<Sector> sectors;
  for (const Piece& piece : pieces_of(disk)) {
    if (piece.edge == Edge::Cut && p.X == piece.at) continue;
    if (piece.edge == Edge::CentreLine && p.Y == 0) continue;
    const bool lower = piece.from.sign < 0 || piece.to.sign < 0;
    if (piece.edge == Edge::Rim && p_on_rim && (lower ? p.Y <= 0 : p.Y >= 0)) {
      // The rim's direction at p, from the centre, turned either way.
      const Angle normal = direction(Point{0, 0}, at_p);
      if (!(piece.from == at_p))
        sectors.push_back(sector_between(Edge::Rim, 0, direction(p, piece.from), within_a_turn(turned(normal, 3))));
      if (!(piece.to == at_p))
        sectors.push_back(sector_between(Edge::Rim, 0, within_a_turn(turned(normal, 1)), direction(p, piece.to)));
      continue;
    }
    sectors.push_back(sector_between(piece.edge, piece.at, direction(p, piece.from), direction(p, piece.to)));
  }
  // The rim's sectors that meet, merged: a whole disk's two halves about a
  // point inside are one turn, from 0.
  std::vector<Sector> merged;
  for (Sector& s : sectors) {
    if (!merged.empty() && merged.back().edge == Edge::Rim && s.edge == Edge::Rim &&
        std::fabs(std::remainder(merged.back().to.d - s.from.d, 2 * M_PI)) < 1e-12) {
      const int turns = int(std::lround((merged.back().to.d - s.from.d) / (2 * M_PI)));
      merged.back().to = turned(s.to, 4 * turns);
      continue;
    }
    merged.push_back(std::move(s));
  }
  const bool whole_turn = merged.size() == 1 && std::fabs(merged[0].to.d - merged[0].from.d - 2 * M_PI) < 1e-12;
  if (whole_turn) merged[0] = Sector{Edge::Rim, 0, quarter_turns(0), quarter_turns(4)};
  if (merged.size() > 1 && merged.back().edge == Edge::Rim && merged.front().edge == Edge::Rim &&
      std::fabs(std::remainder(merged.back().to.d - merged.front().from.d, 2 * M_PI)) < 1e-12) {
    const int turns = int(std::lround((merged.back().to.d - merged.front().from.d) / (2 * M_PI)));
    merged.back().to = turned(merged.front().to, 4 * turns);
    merged.erase(merged.begin());
  }
  return split_at(std::move(merged), turning_angles(disk, p, at_p), whole_turn);
}

// ---- The integrand ----------------------------------------------------------------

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

// P(rho)'s range over [0, top], where it is positive there.
std::optional<std::pair<mpq_class, mpq_class>> positive_along_ray(const XyzPoly& P, const mpq_class& top) {
  XyzPoly scaled;
  for (const auto& [k, c] : P) add_term(scaled, k, c * rational_power(top, k[kRho]));
  return positive_range_on_unit_box(scaled, kMostHalvings);
}

// A factor in the shadow of the map: the symbol that stands for it where
// the map's kinks are sought, and its bounds (balls of 1 + 3 cos(2 pi y)^2
// over [0, 1] reach below 0, though it does not).
struct ShadowFactor {
  std::string name;
  std::pair<double, double> bounds;
};

// e on one sector (mapped), or its shadow, where each factor known
// positive is a symbol within its bounds.
class SectorMap {
 public:
  SectorMap(const PolarDisk& disk, const Point& p, const Sector& sector, bool shadow,
            std::vector<ShadowFactor>& factors)
      : disk_(disk), p_(p), sector_(sector), shadow_(shadow), factors_(factors) {
    const Expr u = sym::sym_symbol("y");
    if (sector.from.quarters && sector.to.quarters) {
      // theta = (pi / 2) (first + quarters y), as a quarter's was.
      quarters_ = *sector.to.quarters - *sector.from.quarters;
      theta_ = sym::sym_canonical_product(
          {rational(mpq_class(1, 2)), sym::sym_pi(),
           sym::sym_canonical_sum({sym::sym_integer(*sector.from.quarters),
                                   sym::sym_canonical_product({sym::sym_integer(*quarters_), u})})});
      length_ = sym::sym_canonical_product({rational(mpq_class(*quarters_, 2)), sym::sym_pi()});
    } else {
      length_ = sym::sym_sub(sector.to.e, sector.from.e);
      theta_ = sym::sym_add2(sector.from.e, sym::sym_mul2(length_, u));
    }
    cos_ = sym::sym_apply_func(sym::FuncKind::Cos, theta_);
    sin_ = sym::sym_apply_func(sym::FuncKind::Sin, theta_);
    ray_ = ray_length();
    const Expr rho = sym::sym_mul2(sym::sym_symbol("x"), ray_);
    x_ = sym::sym_canonical_sum({rational(disk.h + disk.A * p.X), sym::sym_canonical_product({rational(disk.A), rho, cos_})});
    y_ = sym::sym_canonical_sum({rational(disk.k + disk.B * p.Y), sym::sym_canonical_product({rational(disk.B), rho, sin_})});
  }

  bool failed() const { return failed_; }

  // e on the sector times the map's derivative A B s R^2 times the
  // sector's angle.
  Expr term(const Expr& e) {
    const Expr on = mapped(e);
    if (quarters_ && centred())
      return sym::sym_canonical_product(
          {rational(disk_.A * disk_.B * *quarters_ / 2), sym::sym_pi(), sym::sym_symbol("x"), on});
    return sym::sym_canonical_product({rational(disk_.A * disk_.B), length_, sym::sym_symbol("x"),
                                       sym::sym_canonical_power(ray_, sym::sym_integer(2)), on});
  }

 private:
  bool centred() const { return p_.X == 0 && p_.Y == 0 && sector_.edge == Edge::Rim; }
  mpq_class alpha() const { return 1 - p_.X * p_.X - p_.Y * p_.Y; }

  // R(theta), the ray's length to the sector's edge; in the shadow a
  // symbol within its bounds.
  Expr ray_length() {
    if (centred()) return sym::sym_integer(1);
    const mpq_class a = alpha();
    double least = 0;
    Expr R;
    // beta = X0 cos + Y0 sin, the point's reach along the ray.
    const Expr beta = sym::sym_add2(sym::sym_scale(p_.X, cos_), sym::sym_scale(p_.Y, sin_));
    switch (sector_.edge) {
      case Edge::Rim:
        if (a == 0) {
          R = sym::sym_scale(mpq_class(-2), beta);
        } else {
          // alpha / (beta + sqrt(beta^2 + alpha)), the root of
          // R^2 + 2 beta R = alpha that nothing cancels in.
          const Expr reach = sym::sym_sqrt(sym::sym_add2(sym::sym_canonical_power(beta, sym::sym_integer(2)), rational(a)));
          R = sym::sym_div(rational(a), sym::sym_add2(beta, reach));
          least = a.get_d() / 2;
        }
        break;
      case Edge::Cut:
        R = sym::sym_div(rational(sector_.at - p_.X), cos_);
        least = std::fabs(mpq_class(sector_.at - p_.X).get_d());
        break;
      case Edge::CentreLine:
        R = sym::sym_div(rational(-p_.Y), sin_);
        least = std::fabs(p_.Y.get_d());
        break;
    }
    if (!shadow_) return R;
    factors_.push_back({"_r" + std::to_string(factors_.size()), {least * (1 - 1e-9), kLongestRay * (1 + 1e-9)}});
    return sym::sym_symbol(factors_.back().name);
  }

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

  // p(rho, c, s) as an expression in x (rho, or s R off the centre) and
  // theta.
  Expr expression(const XyzPoly& p, const Expr& rho) const {
    std::vector<Expr> terms;
    for (const auto& [k, c] : p)
      terms.push_back(sym::sym_canonical_product({rational(c), sym::sym_canonical_power(rho, sym::sym_integer(k[kRho])),
                                                  sym::sym_canonical_power(cos_, sym::sym_integer(k[kCos])),
                                                  sym::sym_canonical_power(sin_, sym::sym_integer(k[kSin]))}));
    return sym::sym_canonical_sum(std::move(terms));
  }

  // A factor f^r known to lie within `range` (positive): itself, or in the
  // shadow its symbol.
  Expr positive_factor(const Expr& f, const std::pair<mpq_class, mpq_class>& range, const mpq_class& r) {
    if (!shadow_) return sym::sym_canonical_power(f, rational(r));
    factors_.push_back({"_q" + std::to_string(factors_.size()), power_bounds(range, r)});
    return sym::sym_symbol(factors_.back().name);
  }

  // Q(c, s)^r; nothing where Q is not shown positive on the circle. A
  // constant Q is its own value.
  std::optional<Expr> angle_factor(const XyzPoly& Q, const mpq_class& r) {
    if (!axes_held(Q)[kCos] && !axes_held(Q)[kSin]) {
      if (Q.empty() || Q.begin()->second <= 0) return std::nullopt;
      return sym::sym_canonical_power(rational(Q.begin()->second), rational(r));
    }
    std::optional<XyzPoly> box = on_unit_box(Q);
    std::optional<std::pair<mpq_class, mpq_class>> range;
    if (box) range = positive_range_on_unit_box(*box, kMostHalvings);
    if (!range) return std::nullopt;
    return positive_factor(expression(Q, sym::sym_symbol("x")), *range, r);
  }

  // P(rho)^r along the rays: positive out to the longest, or at the
  // centre's rim P(s)^r as it is, the face stretch reading its zero at
  // s = 1. Nothing where P may vanish inside the region.
  std::optional<Expr> ray_factor(const XyzPoly& P, const mpq_class& r) {
    if (P.size() == 1) return sym::sym_integer(1);
    const Expr rho = sym::sym_mul2(sym::sym_symbol("x"), ray_);
    const mpq_class top = centred() || (p_.X == 0 && p_.Y == 0) ? mpq_class(1) : mpq_class(kLongestRay);
    if (std::optional<std::pair<mpq_class, mpq_class>> range = positive_along_ray(P, top))
      return positive_factor(expression(P, rho), *range, r);
    if (!centred()) return std::nullopt;
    return sym::sym_canonical_power(expression(P, rho), rational(r));
  }

  // b^r about the point: rho^(m r) P(rho)^r Q(c, s)^r where b splits so,
  // Q positive on the circle; nothing else, and the map fails where such a
  // root's zeros fall inside the square. A root on the rim read about a
  // point off the centre is no such product (its base is (1 - s) (alpha +
  // s R^2) along each ray, which the face stretch does not read): left as
  // typed, it is kinked on the square, and the roads as typed take it.
  std::optional<Expr> split_root(const Expr& base, const mpq_class& r) {
    std::optional<XyzPoly> p = about_point(base, disk_, p_);
    if (!p) return std::nullopt;
    if (std::optional<SplitBase> split = split_on_disk(*p)) {
      std::optional<Expr> angle = angle_factor(split->Q, r);
      std::optional<Expr> along = ray_factor(split->P, r);
      if (!angle || !along) return fail();
      const Expr s = sym::sym_symbol("x");
      const mpq_class mr = r * long(split->m);
      return sym::sym_canonical_product({sym::sym_canonical_power(s, rational(mr)),
                                         sym::sym_canonical_power(ray_, rational(mr)), *along, *angle});
    }
    return std::nullopt;
  }

  std::optional<Expr> fail() {
    failed_ = true;
    return std::nullopt;
  }

  const PolarDisk& disk_;
  const Point p_;
  const Sector& sector_;
  const bool shadow_;
  std::vector<ShadowFactor>& factors_;
  std::optional<int> quarters_;
  Expr theta_, length_, cos_, sin_, ray_, x_, y_;
  bool failed_ = false;
};

// e over the region about p, summed over its sectors, or its shadow;
// nothing where a sector's map fails.
std::optional<Expr> over_sectors(const Expr& e, const PolarDisk& disk, const Point& p,
                                 const std::vector<Sector>& sectors, bool shadow, std::vector<ShadowFactor>& factors) {
  std::vector<Expr> terms;
  for (const Sector& sector : sectors) {
    SectorMap map(disk, p, sector, shadow, factors);
    terms.push_back(map.term(e));
    if (map.failed()) return std::nullopt;
  }
  return sym::sym_canonical_sum(std::move(terms));
}

}  // namespace

std::optional<PolarIntegrand> polar_integrand(const PyObj& e, const PolarDisk& disk) {
  Result<Expr> typed = sym::sym_from_value(e);
  if (!typed.ok()) return std::nullopt;
  const std::optional<Point> p = fan_point(*typed, disk);
  if (!p) return std::nullopt;
  const std::vector<Sector> sectors = sectors_about(disk, *p);
  if (sectors.empty()) return std::nullopt;
  std::vector<ShadowFactor> factors, unused;
  const std::optional<Expr> on = over_sectors(*typed, disk, *p, sectors, false, unused);
  const std::optional<Expr> shadow = over_sectors(*typed, disk, *p, sectors, true, factors);
  if (!on || !shadow) return std::nullopt;
  // The shadow, its faces' roots stretched, must not be kinked on the
  // square.
  const PyObj shade = sym::value_from_sym(*shadow);
  std::optional<FacePiece> stretched = face_root_stretch(shade, {{0, 1}, {0, 1}});
  std::vector<std::string> vars = {"x", "y"};
  std::vector<std::pair<double, double>> cell = {{0.0, 1.0}, {0.0, 1.0}};
  for (const ShadowFactor& q : factors) {
    vars.push_back(q.name);
    cell.push_back(q.bounds);
  }
  if (kinked_on(sym::expr_of(stretched ? stretched->e : shade), vars, cell)) return std::nullopt;
  mpq_class x0 = disk.h + disk.A * p->X, y0 = disk.k + disk.B * p->Y;
  x0.canonicalize();
  y0.canonicalize();
  return PolarIntegrand{sym::value_from_sym(*on), x0, y0};
}

namespace {

// ---- The check ------------------------------------------------------------------

// The strip's integrand over [lo, hi] x [0, 1] (one end, `near`, the
// point's x) on the unit square with `near` at x = 1: its roots on faces
// stretched away where one face of x alone moved, the far one, where the
// slices' width vanishes on the rim; as it is, moved linearly, where no
// face moved (a cut). Nothing else.
std::optional<Expr> half_toward_point(const PyObj& strip, const mpq_class& lo, const mpq_class& hi,
                                      const mpq_class& near) {
  std::optional<std::vector<FacePiece>> pieces = face_root_pieces(strip, {{lo, hi}, {0, 1}});
  if (!pieces) {
    Result<Expr> e = sym::sym_from_value(strip);
    if (!e.ok()) return std::nullopt;
    // x = far + (near - far) x', its derivative |hi - lo|.
    const mpq_class far = near == hi ? lo : hi;
    const sym::SubsPair onto{
        "x", sym::sym_add2(rational(far), sym::sym_scale(near - far, sym::sym_symbol("x")))};
    return sym::sym_scale(hi - lo, sym::sym_subs(*e, std::span<const sym::SubsPair>(&onto, 1)));
  }
  if (pieces->size() != 1 || !pieces->front().moved[0] || pieces->front().moved[1]) return std::nullopt;
  Result<Expr> e = sym::sym_from_value(pieces->front().e);
  if (!e.ok()) return std::nullopt;
  return *e;
}

// The slices' width's root sqrt(1 - X^2) at X, where the rim bounds them.
double half_width(const mpq_class& X) { return std::sqrt(mpq_class(1 - X * X).get_d()); }

// Where the point lies across the strip's slice at its x: v = (y0 - g1) /
// (g2 - g1), exact where the rim's height there is a rational.
std::optional<mpq_class> across_slice(const PolarDisk& disk, const mpq_class& X, const mpq_class& Y) {
  const mpq_class w2 = 1 - X * X;
  if (w2 <= 0) return std::nullopt;
  if (Y == 0) return disk.below && disk.above ? mpq_class(1, 2) : disk.below ? mpq_class(1) : mpq_class(0);
  // Y / w across a half, 1/2 + Y / (2 w) across the whole.
  const std::optional<mpq_class> w = rational_sqrt(w2);
  const mpq_class ratio = w ? mpq_class(Y / *w) : mpq_class(Y.get_d() / half_width(X));
  if (disk.below && disk.above) return mpq_class(1, 2) + ratio / 2;
  return disk.below ? mpq_class(1 + ratio) : ratio;
}

// The strip split at the point's x, each half toward it, summed over the
// unit square, and where the point lies there; nothing where a half is
// not so moved.
std::optional<std::pair<PyObj, RootPoint>> strip_about_point(const PyObj& strip, const PolarIntegrand& polar,
                                                             const PolarDisk& disk,
                                                             const std::pair<mpq_class, mpq_class>& ends) {
  mpq_class X = (polar.x0 - disk.h) / disk.A, Y = (polar.y0 - disk.k) / disk.B;
  X.canonicalize();
  Y.canonicalize();
  const std::optional<mpq_class> v = across_slice(disk, X, Y);
  if (!v) return std::nullopt;
  std::vector<Expr> halves;
  for (const mpq_class& end : {ends.first, ends.second}) {
    if (end == polar.x0) continue;
    std::optional<Expr> half = half_toward_point(strip, std::min(end, polar.x0), std::max(end, polar.x0), polar.x0);
    if (!half) return std::nullopt;
    halves.push_back(std::move(*half));
  }
  return std::pair{sym::value_from_sym(sym::sym_canonical_sum(std::move(halves))),
                   RootPoint{{true, true}, {mpq_class(1), *v}}};
}

}  // namespace

PyErr err_polar_left_open() {
  return PyErr::value(
      "the integral did not settle to its last digit: in polar coordinates the rules close in on the integrand too "
      "slowly to tell its nearest double");
}

std::optional<PyObj> disk_residual(const PyObj& strip, const PolarIntegrand& polar, const PolarDisk& disk,
                                   const std::pair<mpq_class, mpq_class>& ends, const PyObj& got) {
  const std::vector<PyObj> unit = unit_box_bounds(2);
  // Either passes it; the rectangle's check costs a tenth of the cells'.
  PyResult own = rectangle_residual(polar.e, unit[0], unit[1], unit[2], unit[3], got);
  if (own.ok() && residual_passes(*own)) return *own;
  const std::optional<std::pair<PyObj, RootPoint>> about = strip_about_point(strip, polar, disk, ends);
  if (!about) return std::nullopt;
  Result<PyObj> names = names_xy();
  Result<std::optional<PyObj>> graded =
      names.ok() ? graded_residual(about->first, *names, unit, about->second, got) : names.err();
  if (graded.ok() && *graded && residual_passes(**graded)) return **graded;
  return std::nullopt;
}

}  // namespace ko::calculus
