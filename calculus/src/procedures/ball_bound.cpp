// The branch and bound of ball_bound: cells of a box bounded by balls of
// the integrand over them, the worst split until the sum is small enough;
// and the enclosure of the integral itself, by Gauss rules over cells with
// their error bounds.
#include "procedures/ball_bound.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>

#include "handwritten/calculus/calculus.h"
#include "mp/ball.h"
#include "mp/mpf.h"
#include "procedures/beyond_doubles.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/values.h"

namespace ko::calculus {

std::optional<Ball> cell_jet(const sym::Expr& e, const std::vector<std::string>& vars,
                             const std::vector<std::pair<double, double>>& sides, bool whole,
                             const std::vector<int>& signs, uint64_t order, uint64_t bits) {
  auto lookup = [&](std::string_view name, uint64_t p) -> std::optional<std::pair<Ball, Ball>> {
    for (size_t k = 0; k < vars.size(); ++k) {
      if (vars[k] != name) continue;
      const auto [lo, hi] = sides[k];
      const double mid = lo + (hi - lo) / 2;
      const double half = std::nextafter(std::max(hi - mid, mid - lo), INFINITY);
      Ball b = ball_of_d(mid, std::max<uint64_t>(p, 64));
      if (whole) b.rad = BigFloat::from_d(half, 64);
      return std::make_pair(std::move(b), ball_of_d(signs[k] * half, std::max<uint64_t>(p, 64)));
    }
    return std::nullopt;
  };
  sym::EvalResult<sym::BallJet, sym::BallIssue> r = sym::sym_taylor_jet_ball(e, lookup, order, bits);
  if (!r.ok() || r.value().size() <= order || !ball_finite(r.value()[order])) return std::nullopt;
  return std::move(r.value()[order]);
}

BigFloat ball_reach(const Ball& b) {
  BigFloat reach(64);
  mpfr_abs(reach.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(reach.get(), reach.get(), b.rad.get(), MPFR_RNDU);
  return reach;
}

namespace {

// The most cells the balls take, and their bits.
constexpr size_t kMostBallCells = 4096;
constexpr uint64_t kBallBits = 64;
// The most bits the balls take: a bound far below the doubles over a tiny
// box needs its roundings that far below the box's volume.
constexpr uint64_t kMostBallBits = 4096;
constexpr size_t kBallSumEvery = 64;
// The work the balls may take: about a tenth of a second.
constexpr uint64_t kBallWork = 3'000'000;

// A cell of the ball bound and its share of it.
struct BallCell {
  std::vector<std::pair<double, double>> sides;
  BigFloat share{kBallBits};
  bool bounded = false;
};

// |v| rounded up, added to `out`.
void add_magnitude(BigFloat& out, const Ball& v) {
  BigFloat m(kBallBits);
  mpfr_abs(m.get(), v.mid.get(), MPFR_RNDU);
  mpfr_add(m.get(), m.get(), v.rad.get(), MPFR_RNDU);
  mpfr_add(out.get(), out.get(), m.get(), MPFR_RNDU);
}

// The largest |e| over the cell, rounded up, from balls of `bits`; nothing
// where e has no ball there. The less of two enclosures: e of the cell's
// ball, and e's second-order expansion about the cell's middle m, e(m) +
// e'(m) d + e''(m + s d) d^2 / 2 for some s in [0, 1], each |d_k| within
// the cell's half-width h_k, the second derivatives over the whole cell.
// The first alone bounds x - sin(x) on a cell of width h near 0 by about
// h, its two terms cancelling where each is taken over the cell; the
// second by about h^3. The derivatives are taken along exact directions,
// the half-widths along an axis (h_i e_i) or two (h_i e_i +- h_j e_j):
// along the half-widths as balls, the terms of e's own derivative would
// cancel as balls do, not as values, and along unit directions a mixed
// term would take one axis's curvature times the other's width.
std::optional<BigFloat> cell_magnitude(const sym::Expr& e, const std::vector<std::string>& vars,
                                       const std::vector<std::pair<double, double>>& sides, uint64_t bits) {
  const size_t n = vars.size();
  auto jet = [&](bool whole, const std::vector<int>& signs, uint64_t order) {
    std::optional<Ball> c = cell_jet(e, vars, sides, whole, signs, order, bits);
    std::optional<BigFloat> out;
    if (c) {
      out = BigFloat::from_si(0, kBallBits);
      add_magnitude(*out, *c);
    }
    return out;
  };
  auto along = [&](size_t i, int si, size_t j, int sj) {
    std::vector<int> signs(n, 0);
    signs[i] = si;
    if (j < n) signs[j] = sj;
    return signs;
  };
  std::optional<BigFloat> out = jet(true, std::vector<int>(n, 0), 0);
  std::optional<BigFloat> expanded = jet(false, std::vector<int>(n, 0), 0);
  if (!expanded) return out;
  auto add = [&](const BigFloat& term) { mpfr_add(expanded->get(), expanded->get(), term.get(), MPFR_RNDU); };
  for (size_t i = 0; i < n; ++i) {
    // e_i(m) h_i, and e_ii h_i^2 / 2, which the coefficient of t^2 is.
    std::optional<BigFloat> slope = jet(false, along(i, 1, n, 0), 1);
    std::optional<BigFloat> curve = jet(true, along(i, 1, n, 0), 2);
    if (!slope || !curve) return out;
    add(*slope);
    add(*curve);
    // e_ij h_i h_j for j > i: half the difference of the coefficients of
    // t^2 along h_i e_i + h_j e_j and h_i e_i - h_j e_j.
    for (size_t j = i + 1; j < n; ++j) {
      std::optional<BigFloat> plus = jet(true, along(i, 1, j, 1), 2);
      std::optional<BigFloat> minus = jet(true, along(i, 1, j, -1), 2);
      if (!plus || !minus) return out;
      mpfr_add(plus->get(), plus->get(), minus->get(), MPFR_RNDU);
      mpfr_div_2ui(plus->get(), plus->get(), 1, MPFR_RNDU);
      add(*plus);
    }
  }
  if (!out || mpfr_less_p(expanded->get(), out->get())) out = std::move(expanded);
  return out;
}

// The largest |e| over the cell times its volume, rounded up, from balls of
// `bits`; unbounded where e has no ball there.
BallCell bounded_cell(const sym::Expr& e, const std::vector<std::string>& vars,
                      std::vector<std::pair<double, double>> sides, uint64_t bits) {
  BallCell cell{std::move(sides), BigFloat(kBallBits), false};
  std::optional<BigFloat> magnitude = cell_magnitude(e, vars, cell.sides, bits);
  if (!magnitude) return cell;
  cell.share = std::move(*magnitude);
  for (const auto& [lo, hi] : cell.sides) {
    BigFloat width(kBallBits);
    mpfr_set_d(width.get(), hi, MPFR_RNDU);
    mpfr_sub_d(width.get(), width.get(), lo, MPFR_RNDU);
    mpfr_mul(cell.share.get(), cell.share.get(), width.get(), MPFR_RNDU);
  }
  cell.bounded = mpfr_number_p(cell.share.get());
  return cell;
}

// The cell of the largest share split in two across its widest side
// (against the box's); false where no double lies inside that side.
template <class Larger>
bool split_worst(const sym::Expr& e, const std::vector<std::string>& vars,
                 const std::vector<std::pair<double, double>>& sides, uint64_t bits, std::vector<BallCell>& cells,
                 Larger larger) {
  std::pop_heap(cells.begin(), cells.end(), larger);
  BallCell worst = std::move(cells.back());
  cells.pop_back();
  size_t axis = 0;
  double widest = 0;
  for (size_t k = 0; k < worst.sides.size(); ++k) {
    const double part = (worst.sides[k].second - worst.sides[k].first) / (sides[k].second - sides[k].first);
    if (part > widest) widest = part, axis = k;
  }
  const auto [lo, hi] = worst.sides[axis];
  const double mid = lo + (hi - lo) / 2;
  if (!(lo < mid && mid < hi)) return false;
  for (const auto& [l, h] : {std::pair{lo, mid}, std::pair{mid, hi}}) {
    std::vector<std::pair<double, double>> half = worst.sides;
    half[axis] = {l, h};
    cells.push_back(bounded_cell(e, vars, std::move(half), bits));
    std::push_heap(cells.begin(), cells.end(), larger);
  }
  return true;
}

Result<std::optional<BigFloat>> bound_by_cells(const sym::Expr& expr, const std::vector<std::string>& vars,
                                               const std::vector<std::pair<double, double>>& sides, uint64_t bits,
                                               const BigFloat& target, std::optional<BigFloat>& best);

// The balls' bits for a bound of `target` over the box: their roundings,
// of about 2^-bits of the values' size, times the box's volume lie 2^-64
// below the target (cos(x y) - 1 + (x y)^2/2 over [0, 1e-100]^2 is bounded
// below the doubles only where the roundings of cos near 1 are 2^-420).
uint64_t ball_bits(const std::vector<std::pair<double, double>>& sides, const BigFloat& target) {
  if (!mpfr_regular_p(target.get())) return kBallBits;
  double log_volume = 0;
  for (const auto& [lo, hi] : sides) log_volume += std::log2(hi - lo);
  const double below = log_volume - double(mpfr_get_exp(target.get()));
  if (!(below > 0)) return kBallBits;
  return std::min<uint64_t>(kMostBallBits, kBallBits + uint64_t(std::ceil(below)));
}

}  // namespace

Result<std::optional<BigFloat>> ball_bound(const PyObj& e, const std::vector<std::string>& vars,
                                           const std::vector<std::pair<double, double>>& sides,
                                           const BigFloat& target) {
  if (!e.is(Kind::Expr) || sides.size() != vars.size()) return std::optional<BigFloat>();
  const sym::Expr& expr = sym::expr_of(e);
  const uint64_t outer_limit = work_budget().limit;
  std::optional<BigFloat> best;
  {
    WorkLimitGuard bounded(kBallWork);
    Result<std::optional<BigFloat>> found = bound_by_cells(expr, vars, sides, ball_bits(sides, target), target, best);
    if (found.ok()) return found;
    // Past the balls' own share of the work, the best bound found so far;
    // past the solve's, its refusal.
    if (!(found.err() == err_work_limit() && work_budget().counter <= outer_limit)) return found.err();
  }
  return best;
}

namespace {

// The branch and bound of ball_bound, `best` the least bound of the whole
// box found on the way.
Result<std::optional<BigFloat>> bound_by_cells(const sym::Expr& expr, const std::vector<std::string>& vars,
                                               const std::vector<std::pair<double, double>>& sides, uint64_t bits,
                                               const BigFloat& target, std::optional<BigFloat>& best) {
  auto larger = [](const BallCell& p, const BallCell& q) {
    if (!q.bounded) return p.bounded;
    return p.bounded && mpfr_less_p(p.share.get(), q.share.get());
  };
  std::vector<BallCell> cells{bounded_cell(expr, vars, sides, bits)};
  for (size_t splits = 0;; ++splits) {
    if (work_exhausted()) return err_work_limit();
    // The sum is looked at as the cells double, and every kBallSumEvery
    // splits past that, not after each.
    const bool look = cells.size() >= kMostBallCells || (splits & (splits + 1)) == 0 || splits % kBallSumEvery == 0;
    if (!look) {
      split_worst(expr, vars, sides, bits, cells, larger);
      continue;
    }
    BigFloat total = BigFloat::from_si(0, kBallBits);
    bool bounded = true;
    for (const BallCell& c : cells) {
      bounded = bounded && c.bounded;
      if (c.bounded) mpfr_add(total.get(), total.get(), c.share.get(), MPFR_RNDU);
    }
    if (bounded && (!best || mpfr_less_p(total.get(), best->get()))) best = total;
    if (bounded && mpfr_lessequal_p(total.get(), target.get())) return std::optional<BigFloat>(std::move(total));
    if (cells.size() >= kMostBallCells) {
      if (!bounded) return std::optional<BigFloat>();
      return std::optional<BigFloat>(std::move(total));
    }
    if (!split_worst(expr, vars, sides, bits, cells, larger)) return std::optional<BigFloat>();
  }
}

}  // namespace

}  // namespace ko::calculus

namespace ko::calculus {

bool kinked_on(const sym::Expr& e, const std::vector<std::string>& vars,
               const std::vector<std::pair<double, double>>& sides) {
  if (!hw::varies_with(e, std::span<const std::string>(vars))) return false;
  // The base's sign over the box, or over each of its halves along every
  // axis, twice over, where a wider cell's ball is too wide to tell (1 +
  // x^2 over [-1, 3], whose square's ball reaches below 0): Unknown where
  // the cells do not show one sign.
  const size_t n = vars.size();
  std::function<BallSign(const sym::Expr&, const std::vector<std::pair<double, double>>&, int)> sign_over =
      [&](const sym::Expr& base, const std::vector<std::pair<double, double>>& cell, int splits) {
        std::optional<Ball> b = cell_jet(base, vars, cell, true, std::vector<int>(n, 0), 0, kBallBits);
        const BallSign whole = b ? ball_sign(*b) : BallSign::Unknown;
        if (whole != BallSign::Unknown || splits == 0) return whole;
        std::optional<BallSign> seen;
        for (size_t code = 0; code < (size_t(1) << n); ++code) {
          std::vector<std::pair<double, double>> half = cell;
          for (size_t k = 0; k < n; ++k) {
            const auto [lo, hi] = cell[k];
            const double mid = lo + (hi - lo) / 2;
            half[k] = (code >> k) & 1 ? std::pair{mid, hi} : std::pair{lo, mid};
          }
          const BallSign s = sign_over(base, half, splits - 1);
          if ((s != BallSign::Positive && s != BallSign::Negative) || (seen && *seen != s)) return BallSign::Unknown;
          seen = s;
        }
        return *seen;
      };
  auto may_vanish = [&](const sym::Expr& base) {
    const BallSign s = sign_over(base, sides, 2);
    return s != BallSign::Positive && s != BallSign::Negative;
  };
  if (e.is_pow()) {
    if (!e.exponent().is_integer() && may_vanish(e.base())) return true;
    return kinked_on(e.base(), vars, sides) || kinked_on(e.exponent(), vars, sides);
  }
  if (e.is_func()) {
    if (e.is_func(sym::FuncKind::Abs) && may_vanish(e.arg())) return true;
    return kinked_on(e.arg(), vars, sides);
  }
  if (e.is_add() || e.is_mul())
    for (const sym::Expr& t : e.args())
      if (kinked_on(t, vars, sides)) return true;
  return false;
}

bool kinked_on_face(const sym::Expr& e, const std::vector<std::string>& vars,
                    const std::vector<std::pair<double, double>>& sides) {
  for (size_t i = 0; i < sides.size(); ++i)
    for (const double end : {sides[i].first, sides[i].second}) {
      std::vector<std::pair<double, double>> face = sides;
      face[i] = {end, end};
      if (kinked_on(e, vars, face)) return true;
    }
  return false;
}

namespace {

// The three-point Gauss rule's error over [-1, 1], per unit of its length,
// is at most this times |g^(6)| h^6 / 6!, the sixth Taylor coefficient of g
// along the half-width h: 2^6 (3!)^4 / (7 (6!)^2).
constexpr double kGauss3ErrorPerCoefficient = 82944.0 / 3628800.0;
// Most cells an enclosure takes.
constexpr size_t kMostEnclosureCells = 4096;
// How many times over a cell with no ball is halved in an enclosure near 0
// before it gives up.
constexpr int kCellRetries = 6;

// A cell of the enclosure: its rule's value and the radius that holds the
// integral over it, and the axis along which its error is largest.
struct EnclosureCell {
  std::vector<std::pair<double, double>> sides;
  Ball value;
  size_t worst_axis = 0;
};

bool wider(const EnclosureCell& p, const EnclosureCell& q) { return mpfr_less_p(p.value.rad.get(), q.value.rad.get()); }

// e at the point whose coordinates are the balls `at`, or nothing.
std::optional<Ball> value_at(const sym::Expr& e, const std::vector<std::string>& vars, const std::vector<Ball>& at,
                             uint64_t bits) {
  auto lookup = [&](std::string_view name, uint64_t p) -> std::optional<std::pair<Ball, Ball>> {
    for (size_t k = 0; k < vars.size(); ++k)
      if (vars[k] == name) return std::make_pair(at[k], ball_of_si(0, std::max<uint64_t>(p, 64)));
    return std::nullopt;
  };
  sym::EvalResult<sym::BallJet, sym::BallIssue> r = sym::sym_taylor_jet_ball(e, lookup, 0, bits);
  if (!r.ok() || r.value().empty() || !ball_finite(r.value()[0])) return std::nullopt;
  return std::move(r.value()[0]);
}

// The cell's three-point product rule of e, widened by the rule's error
// bound along each axis; nothing where a ball fails.
std::optional<EnclosureCell> enclosed_cell(const sym::Expr& e, const std::vector<std::string>& vars,
                                           std::vector<std::pair<double, double>> sides, uint64_t bits) {
  const size_t n = vars.size();
  // Nodes 0 and +-sqrt(3/5), weights 8/9 and 5/9 on [-1, 1].
  Ball root = ball_of_q(mpq_class(3, 5), bits);
  mpfr_sqrt(root.mid.get(), root.mid.get(), MPFR_RNDN);
  mpfr_mul_2si(root.rad.get(), root.rad.get(), 0, MPFR_RNDU);
  BigFloat ulp(64);
  mpfr_set_ui_2exp(ulp.get(), 1, -long(bits) + 1, MPFR_RNDU);
  mpfr_add(root.rad.get(), root.rad.get(), ulp.get(), MPFR_RNDU);
  const Ball weights[] = {ball_of_q(mpq_class(5, 9), bits), ball_of_q(mpq_class(8, 9), bits),
                          ball_of_q(mpq_class(5, 9), bits)};
  std::vector<std::array<Ball, 3>> nodes(n);
  Ball volume = ball_of_si(1, bits);
  for (size_t k = 0; k < n; ++k) {
    const auto [lo, hi] = sides[k];
    const Ball mid = ball_of_d(lo + (hi - lo) / 2, bits);
    Ball half = ball_sub(ball_of_d(hi, bits), ball_of_d(lo, bits), bits);
    half = ball_div_ui(half, 2, bits);
    const Ball off = ball_mul(half, root, bits);
    nodes[k] = {ball_sub(mid, off, bits), mid, ball_add(mid, off, bits)};
    volume = ball_mul(volume, half, bits);
  }
  // The product rule, point by point over the 3^n nodes.
  Ball sum = ball_of_si(0, bits);
  size_t points = 1;
  for (size_t k = 0; k < n; ++k) points *= 3;
  std::vector<Ball> at(n);
  for (size_t code = 0; code < points; ++code) {
    Ball w = ball_of_si(1, bits);
    size_t c = code;
    for (size_t k = 0; k < n; ++k, c /= 3) {
      at[k] = nodes[k][c % 3];
      w = ball_mul(w, weights[c % 3], bits);
    }
    std::optional<Ball> v = value_at(e, vars, at, bits);
    if (!v) return std::nullopt;
    sum = ball_add(sum, ball_mul(w, *v, bits), bits);
  }
  EnclosureCell cell{std::move(sides), ball_mul(sum, volume, bits), 0};
  // The error along each axis: the rule's bound of the sixth coefficient
  // over the cell, times the cell's volume (the rules on [-1, 1] weigh 2
  // per axis: the volume of the half-widths times 2^n).
  BigFloat error(64), worst(64);
  mpfr_set_ui(error.get(), 0, MPFR_RNDN);
  mpfr_set_ui(worst.get(), 0, MPFR_RNDN);
  for (size_t k = 0; k < n; ++k) {
    std::vector<int> along(n, 0);
    along[k] = 1;
    std::optional<Ball> c6 = cell_jet(e, vars, cell.sides, true, along, 6, bits);
    if (!c6) return std::nullopt;
    BigFloat share(64);
    mpfr_abs(share.get(), c6->mid.get(), MPFR_RNDU);
    mpfr_add(share.get(), share.get(), c6->rad.get(), MPFR_RNDU);
    if (mpfr_greater_p(share.get(), worst.get())) mpfr_set(worst.get(), share.get(), MPFR_RNDU), cell.worst_axis = k;
    mpfr_add(error.get(), error.get(), share.get(), MPFR_RNDU);
  }
  BigFloat size(64);
  mpfr_abs(size.get(), volume.mid.get(), MPFR_RNDU);
  mpfr_add(size.get(), size.get(), volume.rad.get(), MPFR_RNDU);
  mpfr_mul_2ui(size.get(), size.get(), n, MPFR_RNDU);
  mpfr_mul(error.get(), error.get(), size.get(), MPFR_RNDU);
  mpfr_mul_d(error.get(), error.get(), kGauss3ErrorPerCoefficient, MPFR_RNDU);
  mpfr_add(cell.value.rad.get(), cell.value.rad.get(), error.get(), MPFR_RNDU);
  if (!ball_finite(cell.value)) return std::nullopt;
  return cell;
}

// The sum of the cells' balls.
Ball total_of(const std::vector<EnclosureCell>& cells, uint64_t bits) {
  Ball total = ball_of_si(0, bits);
  for (const EnclosureCell& c : cells) total = ball_add(total, c.value, bits);
  return total;
}

// Whether the ball's radius is at most `relative` of its midpoint's size.
bool tight(const Ball& b, double relative) {
  if (mpfr_zero_p(b.mid.get())) return false;
  BigFloat room(64);
  mpfr_abs(room.get(), b.mid.get(), MPFR_RNDD);
  mpfr_mul_d(room.get(), room.get(), relative, MPFR_RNDD);
  return mpfr_lessequal_p(b.rad.get(), room.get());
}

// The cells that enclose the integral over `sides`: the one cell, or where
// it has no ball and `depth` allows, its halves across its widest side
// against the box's (`box`), each taken so in turn: a wide cell's ball of
// x y reaches 0 under log(x y) over [1, 2] x [1, 3], its halves' do not.
// False where some part is left with no ball.
bool enclose_into(const sym::Expr& e, const std::vector<std::string>& vars,
                  const std::vector<std::pair<double, double>>& box, std::vector<std::pair<double, double>> sides,
                  uint64_t bits, int depth, std::vector<EnclosureCell>& out) {
  if (std::optional<EnclosureCell> cell = enclosed_cell(e, vars, sides, bits)) {
    out.push_back(std::move(*cell));
    return true;
  }
  if (depth <= 0 || work_exhausted()) return false;
  size_t axis = 0;
  double widest = 0;
  for (size_t k = 0; k < sides.size(); ++k) {
    const double part = (sides[k].second - sides[k].first) / (box[k].second - box[k].first);
    if (part > widest) widest = part, axis = k;
  }
  const auto [lo, hi] = sides[axis];
  const double mid = lo + (hi - lo) / 2;
  if (!(lo < mid && mid < hi)) return false;
  for (const auto& [l, h] : {std::pair{lo, mid}, std::pair{mid, hi}}) {
    std::vector<std::pair<double, double>> half = sides;
    half[axis] = {l, h};
    if (!enclose_into(e, vars, box, std::move(half), bits, depth - 1, out)) return false;
  }
  return true;
}

// The cells of the enclosure, the widest split along its worst axis, until
// their sum is `done`: that sum; nothing where the cells run out first or
// a cell has no ball, even split `depth` times over (enclose_into).
// `nearest`, where given, receives the sum that reached least far from 0
// of those looked at.
Result<std::optional<Ball>> enclosure_by_cells(const sym::Expr& e, const std::vector<std::string>& vars,
                                               const std::vector<std::pair<double, double>>& sides, uint64_t bits,
                                               sym::FnRef<bool(const Ball&)> done, int depth = 0,
                                               std::optional<Ball>* nearest = nullptr) {
  std::vector<EnclosureCell> cells;
  if (!enclose_into(e, vars, sides, sides, bits, depth, cells)) return std::optional<Ball>();
  std::make_heap(cells.begin(), cells.end(), wider);
  for (size_t splits = 0;; ++splits) {
    if (work_exhausted()) return err_work_limit();
    if ((splits & (splits + 1)) == 0 || splits % kBallSumEvery == 0) {
      Ball total = total_of(cells, bits);
      if (nearest && (!*nearest || mpfr_less_p(ball_reach(total).get(), ball_reach(**nearest).get()))) *nearest = total;
      if (done(total)) return std::optional<Ball>(std::move(total));
    }
    if (cells.size() >= kMostEnclosureCells) return std::optional<Ball>();
    std::pop_heap(cells.begin(), cells.end(), wider);
    EnclosureCell worst = std::move(cells.back());
    cells.pop_back();
    const size_t axis = worst.worst_axis;
    const auto [lo, hi] = worst.sides[axis];
    const double mid = lo + (hi - lo) / 2;
    if (!(lo < mid && mid < hi)) return std::optional<Ball>();
    for (const auto& [l, h] : {std::pair{lo, mid}, std::pair{mid, hi}}) {
      std::vector<std::pair<double, double>> half = worst.sides;
      half[axis] = {l, h};
      const size_t before = cells.size();
      if (!enclose_into(e, vars, sides, std::move(half), bits, depth, cells)) return std::optional<Ball>();
      for (size_t i = before + 1; i <= cells.size(); ++i) std::push_heap(cells.begin(), cells.begin() + i, wider);
    }
  }
}

}  // namespace

Result<bool> abs_integral_below_doubles(const PyObj& e, const std::vector<std::string>& vars,
                                        const std::vector<std::pair<double, double>>& sides) {
  const BigFloat below = BigFloat::from_d(DBL_MIN, 64);
  KO_TRY(std::optional<BigFloat> bound, ball_bound(e, vars, sides, below));
  return bound && mpfr_less_p(bound->get(), below.get());
}

Result<std::optional<Ball>> ball_enclosure(const PyObj& e, const std::vector<std::string>& vars,
                                           const std::vector<std::pair<double, double>>& sides, double relative,
                                           uint64_t extra_bits) {
  if (!e.is(Kind::Expr) || sides.size() != vars.size()) return std::optional<Ball>();
  const uint64_t bits = std::min(kMostBallBits, kBallBits + extra_bits);
  const uint64_t outer_limit = work_budget().limit;
  WorkLimitGuard bounded(kBallWork);
  auto done = [&](const Ball& total) { return tight(total, relative); };
  Result<std::optional<Ball>> found = enclosure_by_cells(sym::expr_of(e), vars, sides, bits, done);
  // Past the balls' own share of the work, no enclosure; past the solve's,
  // its refusal.
  if (!found.ok() && found.err() == err_work_limit() && work_budget().counter <= outer_limit)
    return std::optional<Ball>();
  return found;
}

Result<std::optional<Ball>> ball_enclosure_near_zero(const PyObj& e, const std::vector<std::string>& vars,
                                                     const std::vector<std::pair<double, double>>& sides,
                                                     const BigFloat& target, uint64_t bits, uint64_t work) {
  if (!e.is(Kind::Expr) || sides.size() != vars.size()) return std::optional<Ball>();
  const uint64_t outer_limit = work_budget().limit;
  std::optional<Ball> nearest;
  {
    WorkLimitGuard bounded(work);
    auto done = [&](const Ball& total) { return mpfr_lessequal_p(ball_reach(total).get(), target.get()); };
    Result<std::optional<Ball>> found =
        enclosure_by_cells(sym::expr_of(e), vars, sides, std::min(kMostBallBits, bits), done, kCellRetries, &nearest);
    if (found.ok() && *found) return found;
    // Past the enclosure's own share of the work, the nearest sum found;
    // past the solve's, its refusal.
    if (!found.ok() && !(found.err() == err_work_limit() && work_budget().counter <= outer_limit)) return found.err();
    if (found.ok() && !nearest) return found;
  }
  return nearest;
}

namespace {

// The relative width of a ball enclosure within which a size's two digits
// are looked for.
constexpr double kSizeEnclosure = 1.0 / 1024;

}  // namespace

Result<std::optional<PyObj>> enclosed_below_the_doubles(const PyObj& v, const PyObj& e,
                                                         const std::vector<std::string>& vars,
                                                         const std::vector<std::pair<double, double>>& sides,
                                                         uint64_t extra_bits) {
  std::optional<BigFloat> size = to_bigfloat(v);
  if (!size) return PyErr::type("a number is required");
  // A value a subnormal double holds is shown as that double: it takes a
  // quarter of its last place.
  double relative = kSizeEnclosure;
  const double shown = std::fabs(mpfr_get_d(size->get(), MPFR_RNDN));
  if (shown > 0) relative = std::min(relative, std::exp2(-1076 - std::log2(shown)));
  KO_TRY(std::optional<Ball> enclosed, ball_enclosure(e, vars, sides, relative, extra_bits));
  if (!enclosed) return std::optional<PyObj>();
  BigFloat lo(enclosed->mid.prec()), hi(enclosed->mid.prec());
  mpfr_sub(lo.get(), enclosed->mid.get(), enclosed->rad.get(), MPFR_RNDD);
  mpfr_add(hi.get(), enclosed->mid.get(), enclosed->rad.get(), MPFR_RNDU);
  const bool one_sign = mpfr_sgn(lo.get()) == mpfr_sgn(hi.get()) && mpfr_sgn(lo.get()) != 0;
  if (!one_sign || size_text(lo) != size_text(hi) || mpfr_get_d(lo.get(), MPFR_RNDN) != mpfr_get_d(hi.get(), MPFR_RNDN) ||
      !(std::fabs(mpfr_get_d(hi.get(), MPFR_RNDN)) < DBL_MIN))
    return std::optional<PyObj>();
  return std::optional<PyObj>(output_value(enclosed->mid));
}

}  // namespace ko::calculus
