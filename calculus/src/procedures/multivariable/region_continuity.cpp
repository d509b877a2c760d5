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
// |g| at most this fraction of its largest sampled magnitude is a zero.
constexpr double kTouchesZero = 1e-13;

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

  const IntegrationDomain& d_;
  bool nonnegative_ = false;
  mutable bool undecided_ = false;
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
  const size_t dims = idx.size();
  const int side = kGridSide[dims];
  size_t total = 1;
  for (size_t p = 0; p < dims; ++p) total *= size_t(side);
  const double step = 1.0 / (side - 1);
  auto params_of = [&](size_t flat) {
    std::vector<double> t(dims);
    for (size_t p = dims; p-- > 0; flat /= size_t(side)) t[p] = double(flat % size_t(side)) * step;
    return t;
  };
  Sampling s{nonnegative_};
  // Each evaluation counts its work; past the work limit it has no value, the
  // factor counts as not clear, and the solve is refused.
  auto magnitude_at = [&](const std::vector<double>& t) -> std::optional<double> {
    std::optional<Coords> xs = point_at(idx, t);
    std::optional<double> v = xs ? tested_value(g, *xs) : std::nullopt;
    if (!s.take(v)) return std::nullopt;
    return std::fabs(*v);
  };
  std::vector<double> mags(total);
  for (size_t flat = 0; flat < total; ++flat) {
    std::optional<double> m = magnitude_at(params_of(flat));
    if (!m) return false;
    mags[flat] = *m;
  }
  // Local minima of |g| over the grid, the smallest first.
  std::vector<std::pair<double, size_t>> minima;
  for (size_t flat = 0; flat < total; ++flat) {
    bool lowest = true;
    size_t stride = 1;
    for (size_t p = dims; p-- > 0 && lowest; stride *= size_t(side)) {
      const size_t pos = (flat / stride) % size_t(side);
      if (pos > 0) lowest = mags[flat] <= mags[flat - stride];
      if (lowest && pos + 1 < size_t(side)) lowest = mags[flat] <= mags[flat + stride];
    }
    if (lowest) minima.emplace_back(mags[flat], flat);
  }
  std::sort(minima.begin(), minima.end());
  if (minima.size() > kRefinedMinima) minima.resize(kRefinedMinima);
  // Each minimum refined by golden-section steps along each axis in turn,
  // within one grid step of it.
  double smallest = minima.empty() ? s.largest : minima.front().first;
  for (const auto& [m, flat] : minima) {
    std::vector<double> t = params_of(flat);
    for (int cycle = 0; cycle < kRefineCycles; ++cycle) {
      for (size_t p = 0; p < dims; ++p) {
        const double centre = t[p];
        double l = std::max(0.0, centre - step), r = std::min(1.0, centre + step);
        for (int k = 0; k < kGoldenSteps; ++k) {
          t[p] = l + 0.381966 * (r - l);
          std::optional<double> f1 = magnitude_at(t);
          t[p] = l + 0.618034 * (r - l);
          std::optional<double> f2 = magnitude_at(t);
          if (!f1 || !f2) return false;
          if (*f2 > *f1) r = l + 0.618034 * (r - l);
          else l = l + 0.381966 * (r - l);
        }
        t[p] = (l + r) / 2;
        std::optional<double> f = magnitude_at(t);
        if (!f) return false;
        smallest = std::min(smallest, *f);
      }
    }
  }
  return nonnegative_ || smallest > kTouchesZero * s.largest;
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

// A test already made: its integrand, domain and words, which test
// (real_and_continuous or the factors alone), and its verdict. A request
// tests its integrand before its rules, again where an exact road would
// answer, and again in its check; a sampled factor costs thousands of
// evaluations each time.
struct TestMade {
  Expr e;
  IntegrationDomain domain;
  std::string where;
  bool real = false;
  Result<bool> verdict;
};

// The tests this thread made last, the latest first.
std::vector<TestMade>& tests_made() {
  static thread_local std::vector<TestMade> made;
  return made;
}

constexpr size_t kTestsKept = 4;

// The verdict of `test` on e over the domain, made once for each integrand,
// domain and words among the last few. A verdict reached past the work
// limit, which decides nothing, is not kept.
Result<bool> remembered(const Expr& e, const IntegrationDomain& domain, std::string_view where, bool real,
                        sym::FnRef<Result<bool>()> test) {
  std::vector<TestMade>& made = tests_made();
  for (const TestMade& m : made)
    if (m.real == real && m.where == where && m.domain.vars == domain.vars && same_exprs(m.domain.lo, domain.lo) &&
        same_exprs(m.domain.hi, domain.hi) && sym::sym_eq(m.e, e))
      return m.verdict;
  Result<bool> verdict = test();
  if (work_exhausted()) return verdict;
  made.insert(made.begin(), TestMade{e, domain, std::string(where), real, verdict});
  if (made.size() > kTestsKept) made.pop_back();
  return verdict;
}

}  // namespace

Result<IntegrationDomain> box_domain(std::initializer_list<std::pair<PyObj, PyObj>> sides) {
  static const char* const kNames[] = {"x", "y", "z"};
  std::vector<std::string> vars;
  std::vector<std::pair<double, double>> ends;
  for (const auto& [lo, hi] : sides) {
    vars.push_back(kNames[vars.size()]);
    KO_TRY(double l, py_to_float(lo));
    KO_TRY(double h, py_to_float(hi));
    ends.emplace_back(l, h);
  }
  return box_domain(vars, ends);
}

Result<IntegrationDomain> box_domain(const std::vector<std::string>& vars,
                                     const std::vector<std::pair<double, double>>& sides) {
  auto exact = [](double v) { return std::isfinite(v) ? fraction_from_float_repr(v) : std::nullopt; };
  IntegrationDomain d;
  for (size_t i = 0; i < vars.size() && i < sides.size(); ++i) {
    std::optional<mpq_class> lo = exact(sides[i].first), hi = exact(sides[i].second);
    if (!lo || !hi) return PyErr::value("not a finite number");
    d.vars.push_back(vars[i]);
    d.lo.push_back(sym::sym_rational(std::move(*lo)));
    d.hi.push_back(sym::sym_rational(std::move(*hi)));
  }
  return d;
}

Status require_nonvanishing_factors(const PyObj& e, const IntegrationDomain& domain, std::string_view where) {
  KO_TRY(Expr ex, sym::sym_from_value(e));
  auto test = [&]() -> Result<bool> {
    FactorTest factors(domain);
    for (const Expr& g : distinct(hw::nonvanishing_factors(ex)))
      if (!factors.clear_of_zero(g, all_of(domain)))
        return PyErr::value("the function is not continuous on the " + std::string(where));
    return true;
  };
  KO_TRY(bool clear, remembered(ex, domain, where, false, test));
  (void)clear;
  return {};
}

Result<bool> real_and_continuous(const PyObj& e, const IntegrationDomain& domain, std::string_view where) {
  KO_CHECK(require_nonvanishing_factors(e, domain, where));
  KO_TRY(Expr ex, sym::sym_from_value(e));
  auto test = [&]() -> Result<bool> {
    std::vector<Expr> arguments;
    collect_nonnegative(ex, arguments);
    FactorTest nonnegative(domain, true);
    for (const Expr& g : distinct(std::move(arguments))) {
      if (nonnegative.clear_of_zero(g, all_of(domain))) continue;
      if (nonnegative.undecided() || work_exhausted()) return false;
      return hw::err_not_defined_there(sym::EvalIssue::Undefined);
    }
    return true;
  };
  return remembered(ex, domain, where, true, test);
}

}  // namespace ko::calculus
