// Must-not-vanish factors of a multiple integral's integrand, tested on the
// closed domain: a factor linear in a variable lies between its values on
// that variable's two bounds, so it is reduced to those until one variable
// is left, which the one-variable continuity test decides; a factor that
// cannot be reduced is sampled on a grid with its edges, and the grid's
// local minima of |g| are refined, so that a factor touching zero without a
// sign change (x^2 + y^2) is found too.
#include "procedures/multivariable/region_continuity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "handwritten/calculus/calculus.h"
#include "py/numeric.h"
#include "py/ops.h"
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

class FactorTest {
 public:
  explicit FactorTest(const IntegrationDomain& d) : d_(d) {}

  // Does g keep clear of zero (and defined) on the domain of the live
  // variables?
  bool clear_of_zero(const Expr& g, Live live) const {
    live = needed(g, live);
    std::vector<size_t> idx = indices(live);
    if (idx.empty()) return is_nonzero(value_at(g, Coords{}));
    if (idx.size() == 1 && constant_bounds(idx[0])) return one_variable_clear(g, idx[0]);
    for (auto it = idx.rbegin(); it != idx.rend(); ++it)
      if (reducible(*it, live) && hw::is_linear_in(g, d_.vars[*it])) return reduced_clear(g, *it, live);
    return sampled_clear(g, idx);
  }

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

  // g in one variable between constant bounds: 1/g must be continuous there.
  bool one_variable_clear(const Expr& g, size_t k) const {
    std::optional<double> lo = value_at(d_.lo[k], Coords{}), hi = value_at(d_.hi[k], Coords{});
    if (!lo || !hi) return false;
    Expr inverse = sym::sym_canonical_power(g, sym::sym_minus_one());
    return hw::continuous_on(inverse, d_.vars[k], *lo, *hi).ok();
  }

  // g linear in variable j lies, at every point of the other variables,
  // between its values on j's two bounds: both must keep clear of zero, with
  // one sign.
  bool reduced_clear(const Expr& g, size_t j, Live live) const {
    const sym::SubsPair at_lo{d_.vars[j], d_.lo[j]}, at_hi{d_.vars[j], d_.hi[j]};
    const Expr g_lo = sym::sym_subs(g, std::span<const sym::SubsPair>(&at_lo, 1));
    const Expr g_hi = sym::sym_subs(g, std::span<const sym::SubsPair>(&at_hi, 1));
    live[j] = false;
    if (!clear_of_zero(g_lo, live) || !clear_of_zero(g_hi, live)) return false;
    if (sym::sym_eq(g_lo, g_hi)) return true;
    const std::vector<size_t> idx = indices(live);
    std::optional<Coords> centre = point_at(idx, std::vector<double>(idx.size(), 0.5));
    if (!centre) return false;
    std::optional<double> a = value_at(g_lo, *centre), b = value_at(g_hi, *centre);
    return is_nonzero(a) && is_nonzero(b) && (*a > 0) == (*b > 0);
  }

  bool sampled_clear(const Expr& g, const std::vector<size_t>& idx) const;

  const IntegrationDomain& d_;
};

// The sign and the largest magnitude met while the grid is sampled and
// refined.
struct Sampling {
  double largest = 0;
  int sign = 0;

  // Records one value; false when g is undefined or zero there, or has the
  // other sign than before (so it vanishes in between).
  bool take(std::optional<double> v) {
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
  Sampling s;
  // Each evaluation counts its work; past the work limit it has no value, the
  // factor counts as not clear, and the solve is refused.
  auto magnitude_at = [&](const std::vector<double>& t) -> std::optional<double> {
    std::optional<Coords> xs = point_at(idx, t);
    std::optional<double> v = xs ? value_at(g, *xs) : std::nullopt;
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
  return smallest > kTouchesZero * s.largest;
}

}  // namespace

Result<IntegrationDomain> box_domain(std::initializer_list<std::pair<PyObj, PyObj>> sides) {
  static const char* const kNames[] = {"x", "y", "z"};
  IntegrationDomain d;
  for (const auto& [lo, hi] : sides) {
    d.vars.push_back(kNames[d.vars.size()]);
    for (const PyObj* end : {&lo, &hi}) {
      KO_TRY(double v, py_to_float(*end));
      std::optional<mpq_class> q = std::isfinite(v) ? fraction_from_float_repr(v) : std::nullopt;
      if (!q) return PyErr::value("not a finite number");
      (end == &lo ? d.lo : d.hi).push_back(sym::sym_rational(std::move(*q)));
    }
  }
  return d;
}

Status require_nonvanishing_factors(const PyObj& e, const IntegrationDomain& domain, std::string_view where) {
  KO_TRY(Expr ex, sym::sym_from_value(e));
  std::vector<Expr> factors;
  for (Expr& g : hw::nonvanishing_factors(ex)) {
    bool seen = std::any_of(factors.begin(), factors.end(), [&](const Expr& f) { return sym::sym_eq(f, g); });
    if (!seen) factors.push_back(std::move(g));
  }
  FactorTest test(domain);
  Live all{};
  for (size_t i = 0; i < domain.vars.size(); ++i) all[i] = true;
  for (const Expr& g : factors)
    if (!test.clear_of_zero(g, all)) return PyErr::value("the function is not continuous on the " + std::string(where));
  return {};
}

}  // namespace ko::calculus
