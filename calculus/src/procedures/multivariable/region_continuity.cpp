// Must-not-vanish factors of a multiple integral's integrand, and the
// arguments that must not be negative for its value to be real, tested on
// the closed domain: an expression linear in a variable lies between its
// values on that variable's two bounds, so it is reduced to those until one
// variable is left, which the one-variable continuity test decides; one that
// cannot be reduced is sampled on a grid with its edges, and the grid's
// local minima of |g| are refined, so that a factor touching zero without a
// sign change (x^2 + y^2) is found too.
#include "procedures/multivariable/region_continuity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/continuity_internal.h"
#include "procedures/abs_signs.h"
#include "procedures/ball_bound.h"
#include "procedures/multivariable/point_roots.h"
#include "procedures/multivariable/pole_points.h"
#include "py/numeric.h"
#include "py/ops.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/eval.h"
#include "sym/subs_expand.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

using sym::Expr;

constexpr size_t kMaxVars = 3;
using Coords = std::array<double, kMaxVars>;
using Live = std::array<bool, kMaxVars>;

// Grid points per side by number of sampled variables, and the refinement.
constexpr int kGridSide[] = {1, 401, 65, 25};
constexpr size_t kRefinedMinima = 16;
constexpr int kRefineCycles = 6;
constexpr int kGoldenSteps = 40;
// A refined minimum of |g| reaches zero where it is at most this many times
// what g moves across the last bracket of the refinement, so that the
// refinement cannot tell it from 0 ((x - 0.3)^2 + (y - 0.7)^2 is some
// 1e-20 there, and moves as much), and at most kTouchesZero of |g| at the
// grid's points beside it: a small size beside g's other values is no
// zero (1 + x^2 + y^2 is 1 at the corner of [0, 1e7]^2, beside 2e14 on the
// grid, and moves by 1e-5 there), nor is a value that moves at random
// (2 + sin(1e250 x y), whose doubles are noise).
constexpr double kUnresolvedMinimum = 2;
constexpr double kTouchesZero = 1e-13;
// The zeros of a factor at which the integrand is looked at, at most; and
// the points a zero of a factor that leaves other variables free stands
// for along them.
constexpr size_t kZerosTested = 8;
constexpr size_t kZerosWithFreeVariables = 3;
// The fractions of a free variable's side at which a zero is looked at.
constexpr double kFreeFractions[] = {0.2763932022500210, 0.7236067977499790, 0.0, 1.0};
// The names of a box's axes in turn, and the bits an exact zero is held to
// (as a zero found between two doubles is).
constexpr const char* kBoxAxes[] = {"x", "y", "z"};
constexpr uint64_t kLoneZeroBits = 400;
// The stride, as a fraction of them, at which zeros are picked; and the
// fraction of a grid step by which a zero on a line or plane of them is
// moved off the grid.
constexpr double kPickStride = 0.6180339887498949;
constexpr double kOffGrid = 0.3819660112501051;
// Bisection steps that hold a zero between two grid points to some 2^-250
// of their distance.
constexpr int kBisections = 250;
// Points per side of the grid on which the integrand's size is taken.
constexpr int kScaleGridSide = 9;

// Variable values by name for one evaluation.
struct CoordLookup {
  const std::vector<std::string>& vars;
  const Coords& xs;
  std::optional<double> operator()(std::string_view name) const {
    for (size_t i = 0; i < vars.size(); ++i)
      if (vars[i] == name) return xs[i];
    return std::nullopt;
  }
};

bool is_nonzero(std::optional<double> v) { return v && *v != 0.0; }
bool is_nonnegative(std::optional<double> v) { return v && *v >= 0.0; }

// The sampling grid over `dims` variables: `side` points along each, at
// parameters 0 to 1 between their bounds; the last variable varies
// fastest in the flat index.
struct Grid {
  size_t dims = 0, side = 1, total = 1;
  double step = 1;
  explicit Grid(size_t d) : dims(d), side(size_t(kGridSide[d])) {
    for (size_t p = 0; p < dims; ++p) total *= side;
    step = 1.0 / double(side - 1);
  }
  std::vector<double> params_of(size_t flat) const {
    std::vector<double> t(dims);
    for (size_t p = dims; p-- > 0; flat /= side) t[p] = double(flat % side) * step;
    return t;
  }
  size_t stride(size_t p) const {
    size_t s = 1;
    for (size_t q = p + 1; q < dims; ++q) s *= side;
    return s;
  }
  size_t position(size_t flat, size_t p) const { return (flat / stride(p)) % side; }
  // The grid neighbours of flat, one step along each axis either way.
  std::vector<size_t> neighbours(size_t flat) const {
    std::vector<size_t> out;
    for (size_t p = 0; p < dims; ++p) {
      const size_t pos = position(flat, p), s = stride(p);
      if (pos > 0) out.push_back(flat - s);
      if (pos + 1 < side) out.push_back(flat + s);
    }
    return out;
  }
  // The local minima of `mags` over the grid, the smallest first, at most
  // kRefinedMinima of those `eligible` allows.
  template <class Eligible>
  std::vector<size_t> minima(const std::vector<double>& mags, Eligible eligible) const {
    std::vector<std::pair<double, size_t>> found;
    for (size_t flat = 0; flat < total; ++flat) {
      bool lowest = eligible(flat);
      for (size_t nb : neighbours(flat))
        if (lowest) lowest = mags[flat] <= mags[nb];
      if (lowest) found.emplace_back(mags[flat], flat);
    }
    std::sort(found.begin(), found.end());
    if (found.size() > kRefinedMinima) found.resize(kRefinedMinima);
    std::vector<size_t> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
  }
};

// |g| at parameters of the grid's variables; nothing where it has no value.
using MagnitudeAt = sym::FnRef<std::optional<double>(const std::vector<double>&)>;

// A minimum of |g| at the grid point `flat` (|g| there and at every point
// in `mags`) refined by golden-section steps along each axis in turn,
// within one grid step of it: whether the value it reaches is not told
// from 0 (kUnresolvedMinimum); nothing where g has no value on the way.
std::optional<bool> minimum_reaches_zero(const Grid& grid, size_t flat, const std::vector<double>& mags,
                                        MagnitudeAt magnitude_at) {
  double beside_grid = mags[flat];
  for (size_t nb : grid.neighbours(flat)) beside_grid = std::max(beside_grid, mags[nb]);
  std::vector<double> t = grid.params_of(flat);
  std::vector<double> half(grid.dims, grid.step);
  for (int cycle = 0; cycle < kRefineCycles; ++cycle) {
    for (size_t p = 0; p < grid.dims; ++p) {
      const double centre = t[p];
      double l = std::max(0.0, centre - grid.step), r = std::min(1.0, centre + grid.step);
      for (int k = 0; k < kGoldenSteps; ++k) {
        t[p] = l + 0.381966 * (r - l);
        std::optional<double> f1 = magnitude_at(t);
        t[p] = l + 0.618034 * (r - l);
        std::optional<double> f2 = magnitude_at(t);
        if (!f1 || !f2) return std::nullopt;
        if (*f2 > *f1) r = l + 0.618034 * (r - l);
        else l = l + 0.381966 * (r - l);
      }
      t[p] = (l + r) / 2;
      half[p] = (r - l) / 2;
    }
  }
  std::optional<double> at = magnitude_at(t);
  if (!at) return std::nullopt;
  double moves = 0;
  for (size_t p = 0; p < grid.dims; ++p)
    for (double side : {-1.0, 1.0}) {
      std::vector<double> beside = t;
      beside[p] = std::clamp(t[p] + side * half[p], 0.0, 1.0);
      std::optional<double> b = magnitude_at(beside);
      if (!b) return std::nullopt;
      moves = std::max(moves, std::fabs(*b - *at));
    }
  return *at <= kUnresolvedMinimum * moves && *at <= kTouchesZero * beside_grid;
}

std::vector<double> coords_of(const Coords& xs, size_t n) { return std::vector<double>(xs.begin(), xs.begin() + n); }

// Where a factor vanishes on the domain: points held exactly, in every
// variable of the domain (those the factor leaves free at 0), and whether
// they stand for all its zeros; not where a zero lies between the grid's
// points without a sign change (a minimum touching 0 there), or where the
// factor has no value, which no point shows.
struct FactorZeros {
  std::vector<ExactPoint> points;
  bool located = true;
};

class FactorTest {
 public:
  // `nonnegative`: whether g is to keep >= 0 rather than clear of zero.
  explicit FactorTest(const IntegrationDomain& d, bool nonnegative = false) : d_(d), nonnegative_(nonnegative) {}

  // Does g keep clear of zero, or not below it where `nonnegative` (and
  // defined), on the domain of the live variables?
  bool clear_of_zero(const Expr& g, Live live) const {
    live = needed(g, live);
    std::vector<size_t> idx = indices(live);
    if (idx.empty()) return allowed(tested_value(g, Coords{}));
    if (idx.size() == 1 && constant_bounds(idx[0]))
      return nonnegative_ ? one_variable_nonnegative(g, idx[0]) : one_variable_clear(g, idx[0]);
    for (auto it = idx.rbegin(); it != idx.rend(); ++it)
      if (reducible(*it, live) && hw::is_linear_in(g, d_.vars[*it])) return reduced_clear(g, *it, live);
    return sampled_clear(g, idx);
  }

  // Whether a test that failed may only have been unable to tell: values
  // too small for a double to hold their digits decided it.
  bool undecided() const { return undecided_; }

 private:
  bool has(const Expr& e, size_t var) const { return sym::sym_has_symbol(e, d_.vars[var]); }
  bool bounds_depend_on(size_t k, size_t var) const { return has(d_.lo[k], var) || has(d_.hi[k], var); }

  // The live variables g involves, with those their bounds depend on.
  Live needed(const Expr& g, const Live& live) const {
    Live keep{};
    for (size_t i = d_.vars.size(); i-- > 0;) {
      if (!live[i]) continue;
      keep[i] = has(g, i);
      for (size_t k = i + 1; k < d_.vars.size() && !keep[i]; ++k) keep[i] = keep[k] && bounds_depend_on(k, i);
    }
    return keep;
  }

  std::vector<size_t> indices(const Live& live) const {
    std::vector<size_t> idx;
    for (size_t i = 0; i < d_.vars.size(); ++i)
      if (live[i]) idx.push_back(i);
    return idx;
  }

  bool constant_bounds(size_t k) const {
    for (size_t v = 0; v < d_.vars.size(); ++v)
      if (bounds_depend_on(k, v)) return false;
    return true;
  }

  // A variable can be fixed at its bounds when no other live variable's
  // bounds depend on it.
  bool reducible(size_t j, const Live& live) const {
    for (size_t k = 0; k < d_.vars.size(); ++k)
      if (k != j && live[k] && bounds_depend_on(k, j)) return false;
    return true;
  }

  // g at the point as the test reads it: where g is to be `nonnegative`, a
  // negative double counts only where g's ball there lies below 0, not
  // where it is the rounding of a 0 ((x - y)^2 multiplied out, near the
  // diagonal), which counts as 0.
  std::optional<double> tested_value(const Expr& g, const Coords& xs) const {
    std::optional<double> v = value_at(g, xs);
    if (!nonnegative_ || !v || *v >= 0) return v;
    const sym::BallPointSeed seed{d_.vars, std::span<const double>(xs.data(), d_.vars.size()), {}};
    for (uint64_t p : {sym::kFirstBallBits, 4 * sym::kFirstBallBits}) {
      sym::EvalResult<sym::BallJet, sym::BallIssue> ball = sym::sym_taylor_jet_ball(g, seed, 0, p);
      if (!ball.ok()) continue;
      const BallSign sign = ball_sign(ball.value()[0]);
      if (sign == BallSign::Negative) return v;
      if (sign != BallSign::Unknown) return 0.0;
    }
    return 0.0;
  }

  std::optional<double> value_at(const Expr& g, const Coords& xs) const {
    sym::F64Eval r = sym::sym_eval_f64(g, CoordLookup{d_.vars, xs});
    if (!r.ok() || !std::isfinite(r.value())) return std::nullopt;
    return r.value();
  }

  // The point at parameters t in [0, 1], one per variable of idx (outer
  // first), each variable between its bounds at the point so far.
  std::optional<Coords> point_at(const std::vector<size_t>& idx, const std::vector<double>& t) const {
    Coords xs{};
    for (size_t p = 0; p < idx.size(); ++p) {
      const size_t k = idx[p];
      std::optional<double> lo = value_at(d_.lo[k], xs), hi = value_at(d_.hi[k], xs);
      if (!lo || !hi) return std::nullopt;
      xs[k] = t[p] == 1.0 ? *hi : *lo + t[p] * (*hi - *lo);
    }
    return xs;
  }

  bool allowed(std::optional<double> v) const { return nonnegative_ ? is_nonnegative(v) : is_nonzero(v); }

  // g in one variable between constant bounds: 1/g must be continuous there.
  bool one_variable_clear(const Expr& g, size_t k) const {
    std::optional<double> lo = value_at(d_.lo[k], Coords{}), hi = value_at(d_.hi[k], Coords{});
    if (!lo || !hi) return false;
    Expr inverse = sym::sym_canonical_power(g, sym::sym_minus_one());
    return hw::continuous_on(inverse, d_.vars[k], *lo, *hi).ok();
  }

  // The bound of variable k, constant: exactly where it is a rational.
  std::optional<mpq_class> exact_bound(const Expr& bound) const {
    if (bound.is_rational()) return bound.rational();
    std::optional<double> v = value_at(bound, Coords{});
    return v ? fraction_from_float_repr(*v) : std::nullopt;
  }

  // g in one variable between constant bounds is not negative there, by
  // the one-variable test of that condition (exactly for a polynomial).
  bool one_variable_nonnegative(const Expr& g, size_t k) const {
    std::optional<mpq_class> lo = exact_bound(d_.lo[k]), hi = exact_bound(d_.hi[k]);
    if (!lo || !hi) return false;
    const hw::DomainCondition condition{hw::CondKind::NonNegative, g};
    const hw::Verdict v = hw::condition_holds(condition, d_.vars[k], *lo, *hi);
    undecided_ = undecided_ || v == hw::Verdict::Undecided;
    return v == hw::Verdict::Holds;
  }

  // g linear in variable j lies, at every point of the other variables,
  // between its values on j's two bounds: both must keep clear of zero, with
  // one sign, or both not below it.
  bool reduced_clear(const Expr& g, size_t j, Live live) const {
    const sym::SubsPair at_lo{d_.vars[j], d_.lo[j]}, at_hi{d_.vars[j], d_.hi[j]};
    const Expr g_lo = sym::sym_subs(g, std::span<const sym::SubsPair>(&at_lo, 1));
    const Expr g_hi = sym::sym_subs(g, std::span<const sym::SubsPair>(&at_hi, 1));
    live[j] = false;
    if (!clear_of_zero(g_lo, live) || !clear_of_zero(g_hi, live)) return false;
    if (nonnegative_ || sym::sym_eq(g_lo, g_hi)) return true;
    const std::vector<size_t> idx = indices(live);
    std::optional<Coords> centre = point_at(idx, std::vector<double>(idx.size(), 0.5));
    if (!centre) return false;
    std::optional<double> a = value_at(g_lo, *centre), b = value_at(g_hi, *centre);
    return is_nonzero(a) && is_nonzero(b) && (*a > 0) == (*b > 0);
  }

  bool sampled_clear(const Expr& g, const std::vector<size_t>& idx) const;

  Live all_of_vars() const {
    Live all{};
    for (size_t i = 0; i < d_.vars.size(); ++i) all[i] = true;
    return all;
  }

 public:
  // Where g, which clear_of_zero found not clear of zero, vanishes.
  FactorZeros zeros_of(const Expr& g) const;
  // The one point of a box where g vanishes alone (lone_zero); not located
  // where the domain is no box with rational sides, or g has no such point.
  FactorZeros lone_zero_of(const Expr& g) const;
  // What e is about the zeros of g (about_zero), the worst of them: a
  // factor that reaches 0 is a pole only where e is unbounded or has no
  // one limit there; a pole too where the zeros are not all located.
  AboutZero about_zeros(const Expr& e, const Expr& g) const;

 private:
  // A zero of g at the grid point `at`, moved along each axis of idx in
  // turn by a fraction of a grid step no simple fraction is near wherever g
  // stays exactly 0 there: on a line or a plane of zeros (y = 0 of
  // log(y)), a point of it no simple fraction of the sides is at.
  ExactPoint off_the_grid(const Expr& g, const Coords& at, const std::vector<size_t>& idx, const Grid& grid) const;
  // A point of g's sign change between grid points a and b (in the
  // variables of the domain), held to far more bits than a double.
  ExactPoint zero_between(const Expr& g, const Coords& a, const Coords& b, int sign_a) const;
  // The points a zero stands for along the variables the factor leaves
  // free (`live` false): those at fractions of their sides.
  std::vector<ExactPoint> along_free_variables(const ExactPoint& zero, const Live& live) const;
  // The largest |e| on a coarse grid of the domain, once.
  double scale_of(const Expr& e) const;
  // The widths of the domain's sides at a point, and the test of a point
  // lying in it, for the rays.
  std::vector<double> widths_at(const std::vector<double>& at) const;
  bool inside(const std::vector<double>& at) const;

  const IntegrationDomain& d_;
  bool nonnegative_ = false;
  mutable bool undecided_ = false;
  mutable std::optional<double> scale_;
};

// The sign and the largest magnitude met while the grid is sampled and
// refined.
struct Sampling {
  bool nonnegative = false;
  double largest = 0;
  int sign = 0;

  // Records one value; false when g is undefined or zero there, or has the
  // other sign than before (so it vanishes in between); where g is to be
  // `nonnegative`, when it is undefined or negative there.
  bool take(std::optional<double> v) {
    if (nonnegative) {
      if (!is_nonnegative(v)) return false;
      largest = std::max(largest, *v);
      return true;
    }
    if (!is_nonzero(v)) return false;
    const int s = *v > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
    largest = std::max(largest, std::fabs(*v));
    return true;
  }
};

bool FactorTest::sampled_clear(const Expr& g, const std::vector<size_t>& idx) const {
  const Grid grid(idx.size());
  Sampling s{nonnegative_};
  // Each evaluation counts its work; past the work limit it has no value, the
  // factor counts as not clear, and the solve is refused.
  auto magnitude_at = [&](const std::vector<double>& t) -> std::optional<double> {
    std::optional<Coords> xs = point_at(idx, t);
    std::optional<double> v = xs ? tested_value(g, *xs) : std::nullopt;
    if (!s.take(v)) return std::nullopt;
    return std::fabs(*v);
  };
  std::vector<double> mags(grid.total);
  for (size_t flat = 0; flat < grid.total; ++flat) {
    std::optional<double> m = magnitude_at(grid.params_of(flat));
    if (!m) return false;
    mags[flat] = *m;
  }
  if (nonnegative_) return true;
  // A factor that touches zero without a sign change (x^2 + y^2, or
  // (x - 0.3)^2 + (y - 0.7)^2 between the grid's points) is found at the
  // grid's local minima of |g|, refined.
  for (size_t flat : grid.minima(mags, [](size_t) { return true; })) {
    std::optional<bool> zero = minimum_reaches_zero(grid, flat, mags, magnitude_at);
    if (!zero || *zero) return false;
  }
  return true;
}

FactorZeros FactorTest::zeros_of(const Expr& g) const {
  FactorZeros out;
  const Live live = needed(g, all_of_vars());
  const std::vector<size_t> idx = indices(live);
  if (idx.empty()) return FactorZeros{{}, false};
  const Grid grid(idx.size());
  const size_t n = d_.vars.size();
  std::vector<Coords> at(grid.total);
  std::vector<double> mags(grid.total);
  std::vector<int> sign(grid.total);
  std::vector<size_t> zeros;
  for (size_t flat = 0; flat < grid.total; ++flat) {
    std::optional<Coords> xs = point_at(idx, grid.params_of(flat));
    std::optional<double> v = xs ? value_at(g, *xs) : std::nullopt;
    if (!v) return FactorZeros{{}, false};
    at[flat] = *xs;
    mags[flat] = std::fabs(*v);
    sign[flat] = *v > 0 ? 1 : *v < 0 ? -1 : 0;
    if (*v != 0) continue;
    // A 0 of the doubles is the factor's own where the balls cannot tell
    // it from 0 either; else the rounding of a value of one sign.
    const BallSign ball = sign_at(g, d_.vars, exact_point(coords_of(*xs, n)));
    if (ball == BallSign::Positive) sign[flat] = 1;
    else if (ball == BallSign::Negative) sign[flat] = -1;
    else zeros.push_back(flat);
  }
  std::vector<std::pair<size_t, size_t>> crossings;
  for (size_t flat = 0; flat < grid.total; ++flat)
    for (size_t nb : grid.neighbours(flat))
      if (nb > flat && sign[flat] * sign[nb] < 0) crossings.emplace_back(flat, nb);
  // A minimum touching zero away from the grid's points and its sign
  // changes has no point that stands for it.
  auto apart = [&](size_t flat) {
    if (sign[flat] == 0) return false;
    for (size_t nb : grid.neighbours(flat))
      if (sign[nb] != sign[flat]) return false;
    return true;
  };
  auto magnitude_at = [&](const std::vector<double>& t) -> std::optional<double> {
    std::optional<Coords> xs = point_at(idx, t);
    std::optional<double> v = xs ? value_at(g, *xs) : std::nullopt;
    if (!v) return std::nullopt;
    return std::fabs(*v);
  };
  for (size_t flat : grid.minima(mags, apart)) {
    std::optional<bool> zero = minimum_reaches_zero(grid, flat, mags, magnitude_at);
    if (!zero || *zero) return FactorZeros{{}, false};
  }
  const size_t found = zeros.size() + crossings.size();
  if (found == 0) return FactorZeros{{}, false};
  const size_t free_vars = n - idx.size();
  const size_t tested = std::min(found, free_vars > 0 ? kZerosWithFreeVariables : kZerosTested);
  // Picked by a stride no simple fraction of them is near, so that the
  // picks of a line of zeros do not all fall where the integrand's other
  // factors vanish too (sin(pi x)^2 log(y) on y = 0 at x = 0, 1, 2, 3).
  std::vector<size_t> picks;
  for (size_t i = 0; picks.size() < tested && i < found; ++i) {
    const size_t pick = size_t(std::floor(std::fmod(double(i) * kPickStride, 1.0) * double(found)));
    if (std::find(picks.begin(), picks.end(), pick) == picks.end()) picks.push_back(pick);
  }
  for (size_t pick : picks) {
    const ExactPoint zero = pick < zeros.size()
                                ? off_the_grid(g, at[zeros[pick]], idx, grid)
                                : zero_between(g, at[crossings[pick - zeros.size()].first],
                                               at[crossings[pick - zeros.size()].second],
                                               sign[crossings[pick - zeros.size()].first]);
    for (ExactPoint& p : along_free_variables(zero, live)) out.points.push_back(std::move(p));
  }
  return out;
}

FactorZeros FactorTest::lone_zero_of(const Expr& g) const {
  ExactSides sides;
  for (size_t i = 0; i < d_.vars.size(); ++i) {
    if (d_.vars[i] != kBoxAxes[i] || !d_.lo[i].is_rational() || !d_.hi[i].is_rational()) return FactorZeros{{}, false};
    sides.emplace_back(d_.lo[i].rational(), d_.hi[i].rational());
  }
  const std::optional<std::vector<mpq_class>> at = lone_zero(g, sides);
  if (!at) return FactorZeros{{}, false};
  ExactPoint point;
  for (const mpq_class& c : *at) {
    BigFloat v(kLoneZeroBits);
    mpfr_set_q(v.get(), c.get_mpq_t(), MPFR_RNDN);
    point.push_back(std::move(v));
  }
  return FactorZeros{{std::move(point)}, true};
}

ExactPoint FactorTest::off_the_grid(const Expr& g, const Coords& at, const std::vector<size_t>& idx,
                                    const Grid& grid) const {
  const size_t n = d_.vars.size();
  ExactPoint zero = exact_point(coords_of(at, n));
  for (size_t p = 0; p < idx.size(); ++p) {
    const size_t k = idx[p];
    std::optional<double> lo = value_at(d_.lo[k], at), hi = value_at(d_.hi[k], at);
    if (!lo || !hi) continue;
    for (double side : {1.0, -1.0}) {
      const double moved = at[k] + side * kOffGrid * grid.step * (*hi - *lo);
      if (!(std::min(*lo, *hi) <= moved && moved <= std::max(*lo, *hi))) continue;
      ExactPoint candidate = zero;
      candidate[k] = BigFloat::from_d(moved, 64);
      if (sign_at(g, d_.vars, candidate) != BallSign::Zero) continue;
      zero = std::move(candidate);
      break;
    }
  }
  return zero;
}

ExactPoint FactorTest::zero_between(const Expr& g, const Coords& a, const Coords& b, int sign_a) const {
  const size_t n = d_.vars.size();
  const ExactPoint pa = exact_point(coords_of(a, n)), pb = exact_point(coords_of(b, n));
  BigFloat lo = BigFloat::from_si(0, 400), hi = BigFloat::from_si(1, 400), mid(400);
  for (int i = 0; i < kBisections; ++i) {
    mpfr_add(mid.get(), lo.get(), hi.get(), MPFR_RNDN);
    mpfr_div_2ui(mid.get(), mid.get(), 1, MPFR_RNDN);
    const BallSign s = sign_at(g, d_.vars, point_between(pa, pb, mid));
    if (s == BallSign::Zero || s == BallSign::Unknown) break;
    const int at_mid = s == BallSign::Positive ? 1 : -1;
    (at_mid == sign_a ? lo : hi) = mid;
  }
  return point_between(pa, pb, mid);
}

std::vector<ExactPoint> FactorTest::along_free_variables(const ExactPoint& zero, const Live& live) const {
  const size_t n = d_.vars.size();
  bool any_free = false;
  for (size_t i = 0; i < n; ++i) any_free = any_free || !live[i];
  if (!any_free) return {zero};
  std::vector<ExactPoint> out;
  for (size_t k = 0; k < std::size(kFreeFractions); ++k) {
    ExactPoint p = zero;
    Coords xs{};
    for (size_t i = 0; i < n; ++i) {
      if (!live[i]) {
        std::optional<double> lo = value_at(d_.lo[i], xs), hi = value_at(d_.hi[i], xs);
        if (!lo || !hi) break;
        const double fraction = kFreeFractions[(k + i) % std::size(kFreeFractions)];
        p[i] = BigFloat::from_d(fraction == 1.0 ? *hi : *lo + fraction * (*hi - *lo), 64);
      }
      xs[i] = mpfr_get_d(p[i].get(), MPFR_RNDN);
    }
    out.push_back(std::move(p));
  }
  return out;
}

double FactorTest::scale_of(const Expr& e) const {
  if (scale_) return *scale_;
  const std::vector<size_t> idx = indices(all_of_vars());
  size_t total = 1;
  for (size_t p = 0; p < idx.size(); ++p) total *= size_t(kScaleGridSide);
  double largest = 0;
  for (size_t flat = 0; flat < total; ++flat) {
    std::vector<double> t(idx.size());
    size_t rest = flat;
    for (size_t p = idx.size(); p-- > 0; rest /= size_t(kScaleGridSide))
      t[p] = double(rest % size_t(kScaleGridSide)) / double(kScaleGridSide - 1);
    std::optional<Coords> xs = point_at(idx, t);
    std::optional<double> v = xs ? value_at(e, *xs) : std::nullopt;
    if (v) largest = std::max(largest, std::fabs(*v));
  }
  scale_ = largest;
  return largest;
}

std::vector<double> FactorTest::widths_at(const std::vector<double>& at) const {
  Coords xs{};
  for (size_t i = 0; i < at.size() && i < kMaxVars; ++i) xs[i] = at[i];
  std::vector<double> widths;
  for (size_t i = 0; i < d_.vars.size(); ++i) {
    std::optional<double> lo = value_at(d_.lo[i], xs), hi = value_at(d_.hi[i], xs);
    const double w = lo && hi ? std::fabs(*hi - *lo) : 0.0;
    widths.push_back(std::isfinite(w) && w > 0 ? w : 1.0);
  }
  return widths;
}

bool FactorTest::inside(const std::vector<double>& at) const {
  Coords xs{};
  for (size_t i = 0; i < at.size() && i < kMaxVars; ++i) xs[i] = at[i];
  for (size_t i = 0; i < d_.vars.size(); ++i) {
    std::optional<double> lo = value_at(d_.lo[i], xs), hi = value_at(d_.hi[i], xs);
    if (!lo || !hi || !(std::min(*lo, *hi) <= xs[i] && xs[i] <= std::max(*lo, *hi))) return false;
  }
  return true;
}

AboutZero FactorTest::about_zeros(const Expr& e, const Expr& g) const {
  FactorZeros zeros = zeros_of(g);
  // A root's base that touches 0 at one point between the grid's points
  // (x^2 + y^2 inside [-1, 1] x [-1, 2]) is found exactly.
  if (!zeros.located) zeros = lone_zero_of(g);
  if (!zeros.located) return AboutZero::Pole;
  const double scale = scale_of(e);
  auto in_domain = [&](const std::vector<double>& at) { return inside(at); };
  AboutZero worst = AboutZero::Removable;
  for (const ExactPoint& p : zeros.points) {
    const RayFrame frame{widths_at(doubles_of(p)), in_domain};
    const AboutZero here = about_zero(e, d_.vars, p, frame, scale);
    if (here == AboutZero::Pole) return here;
    if (here == AboutZero::Cancels) worst = here;
  }
  return worst;
}

// The expressions that must not be negative for e to have a real value, as
// the rules read its values: the base of every power whose exponent is not
// an integer ((-8)^(1/3) has none there), every logarithm's argument (its 0
// is a pole, which the factors that must not vanish hold), and 1 - u and
// 1 + u of every inverse sine or cosine of u.
void collect_nonnegative(const Expr& e, std::vector<Expr>& out) {
  switch (e.kind()) {
    case sym::ExprKind::Add:
    case sym::ExprKind::Mul:
      for (const Expr& op : e.args()) collect_nonnegative(op, out);
      return;
    case sym::ExprKind::Pow:
      collect_nonnegative(e.base(), out);
      collect_nonnegative(e.exponent(), out);
      if (!e.exponent().is_integer()) out.push_back(e.base());
      return;
    case sym::ExprKind::Func: {
      const Expr& u = e.arg();
      collect_nonnegative(u, out);
      if (e.is_func(sym::FuncKind::Log)) out.push_back(u);
      if (e.is_func(sym::FuncKind::Asin) || e.is_func(sym::FuncKind::Acos)) {
        out.push_back(sym::sym_sub(sym::sym_one(), u));
        out.push_back(sym::sym_add2(sym::sym_one(), u));
      }
      return;
    }
    default: return;
  }
}

// Each expression once.
std::vector<Expr> distinct(std::vector<Expr> all) {
  std::vector<Expr> out;
  for (Expr& g : all) {
    bool seen = std::any_of(out.begin(), out.end(), [&](const Expr& f) { return sym::sym_eq(f, g); });
    if (!seen) out.push_back(std::move(g));
  }
  return out;
}

Live all_of(const IntegrationDomain& domain) {
  Live all{};
  for (size_t i = 0; i < domain.vars.size(); ++i) all[i] = true;
  return all;
}

bool same_exprs(const std::vector<Expr>& a, const std::vector<Expr>& b) {
  auto same = [](const Expr& x, const Expr& y) { return sym::sym_eq(x, y); };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

// Which test a verdict is of: the factors that must not vanish
// (require_nonvanishing_factors) or the arguments that must not be negative
// (arguments_in_range).
enum class TestKind : uint8_t { Factors, Arguments };

// A test already made: its integrand, domain and words, which test, and its
// verdict. A request tests its integrand before its rules, again where an
// exact road would answer, and again in its check; a sampled factor costs
// thousands of evaluations each time.
struct TestMade {
  Expr e;
  IntegrationDomain domain;
  std::string where;
  TestKind kind = TestKind::Factors;
  Result<bool> verdict;
};

// The tests this thread made last, the latest first.
std::vector<TestMade>& tests_made() {
  static thread_local std::vector<TestMade> made;
  return made;
}

constexpr size_t kTestsKept = 8;

// The verdict of `test` on e over the domain, made once for each integrand,
// domain and words among the last few. A verdict reached past the work
// limit, which decides nothing, is not kept.
Result<bool> remembered(const Expr& e, const IntegrationDomain& domain, std::string_view where, TestKind kind,
                        sym::FnRef<Result<bool>()> test) {
  std::vector<TestMade>& made = tests_made();
  for (const TestMade& m : made)
    if (m.kind == kind && m.where == where && m.domain.vars == domain.vars && same_exprs(m.domain.lo, domain.lo) &&
        same_exprs(m.domain.hi, domain.hi) && sym::sym_eq(m.e, e))
      return m.verdict;
  Result<bool> verdict = test();
  if (work_exhausted()) return verdict;
  made.insert(made.begin(), TestMade{e, domain, std::string(where), kind, verdict});
  if (made.size() > kTestsKept) made.pop_back();
  return verdict;
}

}  // namespace

namespace {

// The domain of the variables between their bounds as written.
Result<IntegrationDomain> box_between(const std::vector<std::string>& vars,
                                      const std::vector<std::pair<PyObj, PyObj>>& sides) {
  IntegrationDomain d;
  for (size_t i = 0; i < vars.size() && i < sides.size(); ++i) {
    std::optional<mpq_class> lo = written_number_of(sides[i].first), hi = written_number_of(sides[i].second);
    if (!lo || !hi) return PyErr::value("not a finite number");
    d.vars.push_back(vars[i]);
    d.lo.push_back(sym::sym_rational(std::move(*lo)));
    d.hi.push_back(sym::sym_rational(std::move(*hi)));
  }
  return d;
}

}  // namespace

Result<IntegrationDomain> box_domain(std::initializer_list<std::pair<PyObj, PyObj>> sides) {
  static const char* const kNames[] = {"x", "y", "z"};
  std::vector<std::string> vars;
  std::vector<std::pair<PyObj, PyObj>> ends;
  for (const auto& [lo, hi] : sides) {
    vars.push_back(kNames[vars.size()]);
    KO_TRY(double l, py_to_float(lo));
    KO_TRY(double h, py_to_float(hi));
    // A bound given as an Int or an mpf is the double it reads as.
    ends.emplace_back(lo.is(Kind::Float) ? lo : PyObj::flt(l), hi.is(Kind::Float) ? hi : PyObj::flt(h));
  }
  return box_between(vars, ends);
}

Result<IntegrationDomain> box_domain(const std::vector<std::string>& vars,
                                     const std::vector<std::pair<double, double>>& sides) {
  std::vector<std::pair<PyObj, PyObj>> ends;
  for (const auto& [lo, hi] : sides) ends.emplace_back(PyObj::flt(lo), PyObj::flt(hi));
  return box_between(vars, ends);
}

Status require_nonvanishing_factors(const PyObj& e, const IntegrationDomain& domain, std::string_view where,
                                    bool* removable) {
  KO_TRY(Expr ex, sym::sym_from_value(e));
  // The verdict: whether some factor reaches 0 at a removable point.
  auto test = [&]() -> Result<bool> {
    FactorTest factors(domain);
    bool reaches_zero = false;
    for (const Expr& g : distinct(hw::nonvanishing_factors(ex))) {
      if (factors.clear_of_zero(g, all_of(domain))) continue;
      const AboutZero about = factors.about_zeros(ex, g);
      if (about == AboutZero::Pole) return PyErr::value("the function is not continuous on the " + std::string(where));
      if (about == AboutZero::Cancels) return hw::err_cancels_too_far();
      reaches_zero = true;
    }
    return reaches_zero;
  };
  KO_TRY(bool reaches_zero, remembered(ex, domain, where, TestKind::Factors, test));
  if (removable) *removable = reaches_zero;
  return {};
}

namespace {

// The bits of a ball over the box that holds the domain.
constexpr uint64_t kBoxBallBits = 64;

// Whether g's ball over the box (the domain's bounding box) lies at or
// above 0: one evaluation clears it (x^2 + y^2 + z^2 over [1, 2]^3), where
// the sampled grid would take thousands.
bool ball_not_below_zero(const Expr& g, const std::vector<std::string>& vars,
                         const std::optional<std::vector<std::pair<double, double>>>& box) {
  if (!box) return false;
  const std::optional<Ball> b = cell_jet(g, vars, *box, true, std::vector<int>(vars.size(), 1), 0, kBoxBallBits);
  if (!b) return false;
  BigFloat low(kBoxBallBits);
  mpfr_sub(low.get(), b->mid.get(), b->rad.get(), MPFR_RNDD);
  return mpfr_number_p(low.get()) && mpfr_sgn(low.get()) >= 0;
}

// Whether every argument of e that must not be negative for its value to be
// real keeps so on the domain (collect_nonnegative): false where values too
// small for a double to hold their digits leave that untold, else the
// refusal in the words the rules in doubles give.
Result<bool> arguments_nonnegative(const Expr& e, const IntegrationDomain& domain) {
  std::vector<Expr> arguments;
  collect_nonnegative(e, arguments);
  if (arguments.empty()) return true;
  const std::optional<std::vector<std::pair<double, double>>> box = bounding_box(domain.vars, domain.lo, domain.hi);
  FactorTest nonnegative(domain, true);
  for (const Expr& g : distinct(std::move(arguments))) {
    if (ball_not_below_zero(g, domain.vars, box) || nonnegative.clear_of_zero(g, all_of(domain))) continue;
    if (nonnegative.undecided() || work_exhausted()) return false;
    return hw::err_not_defined_there(sym::EvalIssue::Undefined);
  }
  return true;
}

}  // namespace

Result<bool> arguments_in_range(const PyObj& e, const IntegrationDomain& domain) {
  KO_TRY(Expr ex, sym::sym_from_value(e));
  return remembered(ex, domain, "", TestKind::Arguments, [&] { return arguments_nonnegative(ex, domain); });
}

Result<bool> real_and_continuous(const PyObj& e, const IntegrationDomain& domain, std::string_view where) {
  KO_CHECK(require_nonvanishing_factors(e, domain, where));
  return arguments_in_range(e, domain);
}

Result<bool> real_and_defined(const PyObj& e, const IntegrationDomain& domain, std::string_view where) {
  // A factor that reaches 0 anywhere, removable as e's values beside it
  // make it look, or lost in their rounding, leaves e with no value there.
  bool removable = false;
  Status factors = require_nonvanishing_factors(e, domain, where, &removable);
  if (!factors.ok() && factors.err() != hw::err_cancels_too_far()) return std::move(factors).err();
  if (!factors.ok() || removable) return PyErr::value("the function is not continuous on the " + std::string(where));
  return arguments_in_range(e, domain);
}

}  // namespace ko::calculus
