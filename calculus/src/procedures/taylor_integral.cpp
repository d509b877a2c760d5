// Taylor models of an integral of one variable (see taylor_integral.h):
// cells refined by order, bits or width where their share of the
// enclosure's radius is largest.
#include "procedures/taylor_integral.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

namespace {

// The first order and bits of a cell, and the most: a jet costs the square
// of its order in products at its bits.
constexpr uint64_t kFirstOrder = 24;
constexpr uint64_t kMostOrder = 400;
constexpr uint64_t kFirstBits = 128;
constexpr uint64_t kMostBits = uint64_t{1} << 14;
// Bits beyond those a cell's share asks for.
constexpr uint64_t kMarginBits = 24;
// Orders beyond those a cell's remainder's fall asks for.
constexpr uint64_t kMarginOrders = 8;
// Cells at the start (about two units wide, at most so many) and at most.
constexpr double kFirstCellWidth = 2.0;
constexpr size_t kMostFirstCells = 64;
constexpr size_t kMostCells = 2048;
// A cell with no ball is halved down to this part of the interval, no
// further: a root's end (sqrt(x) at 0) has none at any width.
constexpr double kNarrowestPart = 0x1p-24;

// An upper bound of |b| at 64 bits.
BigFloat magnitude_up(const Ball& b) {
  BigFloat m(64);
  mpfr_abs(m.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(m.get(), m.get(), b.rad.get(), MPFR_RNDU);
  return m;
}

BigFloat q_up(const mpq_class& q) {
  BigFloat v(64);
  mpfr_set_q(v.get(), q.get_mpq_t(), MPFR_RNDU);
  return v;
}

double log2_of(const BigFloat& v) {
  if (mpfr_zero_p(v.get())) return -INFINITY;
  if (!mpfr_number_p(v.get())) return INFINITY;
  long e = 0;
  const double d = mpfr_get_d_2exp(&e, v.get(), MPFR_RNDN);
  return std::log2(std::fabs(d)) + double(e);
}

struct Cell {
  mpq_class lo, hi;
  uint64_t order = kFirstOrder, bits = kFirstBits;
  bool modelled = false;
  Ball integral;
  // The radius's parts, w times: the rounding of the jet's sum and the
  // bound of what the order leaves out.
  BigFloat rounding{64}, remainder{64};
  // log2 of the remainder's bound at each order up to the cell's, and the
  // order taken.
  std::vector<double> log_remainders;
  size_t taken = 0;
};

enum class Modelled { Yes, NoBall, Work };

// The coefficients of e's jet at the cell's middle (`whole`: over the whole
// cell) in t, x = m + w t, to `order`.
sym::EvalResult<sym::BallJet, sym::BallIssue> cell_jet_in_t(const sym::Expr& e, const std::string& var,
                                                             const mpq_class& m, const mpq_class& w, bool whole,
                                                             uint64_t order, uint64_t bits) {
  auto lookup = [&](std::string_view name, uint64_t p) -> std::optional<std::pair<Ball, Ball>> {
    if (name != var) return std::nullopt;
    Ball x = ball_of_q(m, p);
    if (whole) {
      const BigFloat width = q_up(w);
      mpfr_add(x.rad.get(), x.rad.get(), width.get(), MPFR_RNDU);
    }
    return std::make_pair(std::move(x), ball_of_q(w, p));
  };
  return sym::sym_taylor_jet_ball(e, lookup, order, bits);
}

// The bits of the jet over the whole cell: its coefficients bound the
// remainder, whose own rounding lies far below the cell's spread.
constexpr uint64_t kWholeBits = 128;

// log2 of a bound of what the order k leaves out of the cell's integral
// over w: 2 |C_(k+1)| / (k + 2), C the jet over the whole cell.
BigFloat remainder_bound(const sym::BallJet& whole, size_t k) {
  BigFloat r = magnitude_up(whole[k + 1]);
  mpfr_mul_2ui(r.get(), r.get(), 1, MPFR_RNDU);
  mpfr_div_ui(r.get(), r.get(), k + 2, MPFR_RNDU);
  return r;
}

// The order at which the remainder, log2 r[k] at the orders taken, falls
// to `share`: extrapolated from the upper half of those orders as e^x's
// falls, a power of the order times 1/k!, where its fall grows from the
// lower half to the upper, else as a geometric fall; nothing where it
// does not fall.
std::optional<double> order_for(const std::vector<double>& r, size_t n, double share) {
  const size_t k2 = n, k1 = n / 2, k0 = n / 4;
  if (k1 <= k0 || !std::isfinite(r[k2]) || !std::isfinite(r[k1]) || !std::isfinite(r[k0])) return std::nullopt;
  const double upper = (r[k2] - r[k1]) / double(k2 - k1), lower = (r[k1] - r[k0]) / double(k1 - k0);
  if (!(upper < -0.25)) return std::nullopt;
  auto log2_factorial = [](double k) { return std::lgamma(k + 1) / std::log(2.0); };
  if (upper < lower - 0.5) {
    // r[k] = a + b k - log2(k!), b from the upper half.
    const double b = (r[k2] + log2_factorial(double(k2)) - r[k1] - log2_factorial(double(k1))) / double(k2 - k1);
    const double a = r[k2] + log2_factorial(double(k2)) - b * double(k2);
    for (double k = double(k2); k <= double(kMostOrder) * 4; k += 1)
      if (a + b * k - log2_factorial(k) <= share) return k;
    return std::nullopt;
  }
  return double(k2) + (share - r[k2]) / upper;
}

// The cell's integral at its order and bits: w (sum over even k <= n of
// 2 c_k / (k + 1)) within w 2 |C_(n+1)| / (n + 2), c the jet at the middle,
// C over the whole cell, n the order up to the cell's whose bound is least.
Modelled model(const sym::Expr& e, const std::string& var, Cell& c) {
  const mpq_class m = (c.lo + c.hi) / 2, w = (c.hi - c.lo) / 2;
  const uint64_t p = c.bits;
  auto whole = cell_jet_in_t(e, var, m, w, true, c.order + 1, std::min(p, kWholeBits));
  if (work_exhausted()) return Modelled::Work;
  if (!whole.ok() || whole.value().size() < c.order + 2) return Modelled::NoBall;
  c.log_remainders.assign(c.order + 1, INFINITY);
  size_t n = 0;
  for (size_t k = 0; k <= c.order; ++k) {
    c.log_remainders[k] = log2_of(remainder_bound(whole.value(), k));
    if (c.log_remainders[k] <= c.log_remainders[n]) n = k;
  }
  if (!(c.log_remainders[n] < INFINITY)) return Modelled::NoBall;
  c.taken = n;
  auto point = cell_jet_in_t(e, var, m, w, false, n, p);
  if (work_exhausted()) return Modelled::Work;
  if (!point.ok() || point.value().size() < n + 1) return Modelled::NoBall;
  if (!py_work_ticks(2 * (n + 1) * work_ball_add_steps(p)).ok()) return Modelled::Work;
  Ball sum = ball_of_si(0, p);
  for (size_t k = 0; k <= n; k += 2) sum = ball_add(sum, ball_scale_q(point.value()[k], mpq_class(2, k + 1), p), p);
  c.integral = ball_mul(sum, ball_of_q(w, p), p);
  mpfr_set(c.rounding.get(), c.integral.rad.get(), MPFR_RNDU);
  const BigFloat w_up = q_up(w);
  c.remainder = remainder_bound(whole.value(), n);
  mpfr_mul(c.remainder.get(), c.remainder.get(), w_up.get(), MPFR_RNDU);
  mpfr_add(c.integral.rad.get(), c.integral.rad.get(), c.remainder.get(), MPFR_RNDU);
  c.modelled = true;
  return Modelled::Yes;
}

// The cells' integrals summed.
Ball total_of(const std::vector<Cell>& cells) {
  uint64_t p = 64;
  for (const Cell& c : cells) p = std::max(p, c.bits);
  Ball total = ball_of_si(0, p);
  for (const Cell& c : cells) total = ball_add(total, c.integral, p);
  return total;
}

bool meets(const Ball& total, const TaylorIntegralGoal& goal) {
  const BigFloat whole = magnitude_up(total);
  if (mpfr_zero_p(whole.get()) || (mpfr_number_p(whole.get()) && mpfr_get_exp(whole.get()) <= goal.zero_exp))
    return true;
  if (!mpfr_regular_p(total.mid.get()) || !mpfr_number_p(total.rad.get())) return false;
  return mpfr_zero_p(total.rad.get()) || mpfr_get_exp(total.rad.get()) <= mpfr_get_exp(total.mid.get()) - goal.settled_bits - 1;
}

// log2 of the radius a cell of this share of the width may keep.
double share_log2(const Ball& total, const TaylorIntegralGoal& goal, const Cell& c, const mpq_class& length) {
  double target = double(goal.zero_exp) - 1;
  // A middle within the radius is no size yet.
  if (mpfr_regular_p(total.mid.get()) && mpfr_cmpabs(total.mid.get(), total.rad.get()) > 0)
    target = std::max(target, double(mpfr_get_exp(total.mid.get())) - double(goal.settled_bits) - 2);
  const mpq_class part = (c.hi - c.lo) / length;
  return target + std::log2(part.get_d()) - 1;
}

// The cell in two halves, its order and bits kept.
std::pair<Cell, Cell> halves(const Cell& c) {
  const mpq_class mid = (c.lo + c.hi) / 2;
  Cell left, right;
  left.lo = c.lo, left.hi = mid, right.lo = mid, right.hi = c.hi;
  left.order = right.order = c.order;
  left.bits = right.bits = c.bits;
  return {std::move(left), std::move(right)};
}

// The cells refined where their radius passes their share: more bits
// where the jet's sum keeps too few, a higher order where the remainder's
// fall reaches the share within the most order, else the cell halved;
// false where none can be.
bool refine(std::vector<Cell>& cells, const Ball& total, const TaylorIntegralGoal& goal, const mpq_class& length) {
  std::vector<Cell> next;
  bool changed = false;
  for (Cell& c : cells) {
    const double share = share_log2(total, goal, c, length);
    const double rounding = log2_of(c.rounding), remainder = log2_of(c.remainder);
    if (std::max(rounding, remainder) <= share) {
      next.push_back(std::move(c));
      continue;
    }
    const uint64_t bits = rounding > share ? std::min(kMostBits, c.bits + uint64_t(std::ceil(rounding - share)) + kMarginBits)
                                           : c.bits;
    if (remainder > share) {
      const double over_w = share - log2_of(q_up((c.hi - c.lo) / 2));
      const std::optional<double> order = order_for(c.log_remainders, c.taken, over_w);
      if (!order || *order + double(kMarginOrders) > double(kMostOrder)) {
        auto [left, right] = halves(c);
        left.bits = right.bits = bits;
        next.push_back(std::move(left));
        next.push_back(std::move(right));
        changed = true;
        continue;
      }
      c.order = std::max(c.order, uint64_t(std::ceil(*order)) + kMarginOrders);
    } else if (bits == c.bits) {
      next.push_back(std::move(c));
      continue;
    }
    c.bits = bits;
    c.modelled = false;
    next.push_back(std::move(c));
    changed = true;
  }
  cells = std::move(next);
  return changed && cells.size() <= kMostCells;
}

std::vector<Cell> first_cells(const mpq_class& lo, const mpq_class& hi) {
  const double width = mpq_class(hi - lo).get_d();
  const size_t count = std::clamp<size_t>(size_t(std::ceil(std::min(width / kFirstCellWidth, 1e6))), 1, kMostFirstCells);
  std::vector<Cell> cells(count);
  const mpq_class step = (hi - lo) / long(count);
  for (size_t k = 0; k < count; ++k) {
    cells[k].lo = lo + step * long(k);
    cells[k].hi = k + 1 == count ? hi : lo + step * long(k + 1);
  }
  return cells;
}

}  // namespace

std::optional<TaylorIntegral> taylor_model_integral(const sym::Expr& e, const std::string& var, const mpq_class& lo,
                                                    const mpq_class& hi, const TaylorIntegralGoal& goal) {
  if (!(lo < hi)) return std::nullopt;
  const mpq_class length = hi - lo;
  WorkLimitGuard bounded(goal.work);
  std::vector<Cell> cells = first_cells(lo, hi);
  std::optional<Ball> best;
  for (;;) {
    for (size_t k = 0; k < cells.size(); ++k) {
      if (cells[k].modelled) continue;
      Cell attempt = cells[k];
      const Modelled m = model(e, var, attempt);
      if (m == Modelled::Work) return best ? std::optional(TaylorIntegral{*best, false}) : std::nullopt;
      if (m == Modelled::NoBall) {
        // A ball over a wide cell may hold a divisor's 0 that the cell
        // does not: halved, while cells are left and it is not narrow.
        const mpq_class part = (cells[k].hi - cells[k].lo) / length;
        if (cells.size() >= kMostCells || part.get_d() < kNarrowestPart) return std::nullopt;
        auto [left, right] = halves(cells[k]);
        cells[k] = std::move(left);
        cells.insert(cells.begin() + long(k) + 1, std::move(right));
        --k;
        continue;
      }
      cells[k] = std::move(attempt);
    }
    Ball total = total_of(cells);
    if (meets(total, goal)) return TaylorIntegral{std::move(total), true};
    best = total;
    if (!refine(cells, total, goal, length)) return TaylorIntegral{std::move(total), false};
  }
}

}  // namespace ko::calculus
