// Partial derivatives at a point from Taylor jets.
//
// One active variable is a directional derivative along its axis. A mixed
// derivative of total order S in k variables is fitted: every directional
// derivative of order S along v equals sum over multi-indices a of
// S!/a! * v^a * d[a] (d[a] the mixed partials), so derivatives along enough
// directions determine all d[a] through the normal equations of a
// least-squares fit. The directions, the order of accumulation and the
// elimination are fixed, because the digits of the result depend on them.
#include "sym/diff_at.h"

#include <cmath>
#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "sym/eval.h"
#include "sym/jets.h"

namespace ko::sym {

namespace {

// Direction components run over -2..2: five values per variable.
constexpr int kDigitSpan = 5;
// Pivots smaller than this, relative to the largest entry of the normal
// matrix, mean the fit does not determine the derivative. Within any two
// variables the directions show only seven ratios (0, +-1/2, +-1, +-2), so a
// homogeneous polynomial of degree 7 vanishes on all of them: from total
// order 7 on the normal matrix is singular, even where (three or more
// variables) the directions outnumber the unknowns. Its pivots then fall
// below 1e-16 in this measure, while every determined fit (total order up to
// 6, up to five variables) keeps them above 3e-6. The matrix depends only on
// the number of variables and the total order, so the test is deterministic.
constexpr double kMinRelativePivot = 1e-12;

double factorial_f64(uint64_t n) {
  double f = 1.0;
  for (uint64_t i = 2; i <= n; ++i) f *= static_cast<double>(i);
  return f;
}

// C(S + k - 1, k - 1), saturating far above any size that is fitted.
uint64_t count_multi_indices(uint64_t s, size_t k) {
  // Product form: prod over i = 1..k-1 of (S + i) / i, exact at each step.
  uint64_t c = 1;
  for (size_t i = 1; i < k; ++i) {
    if (s + i < s || c > UINT64_MAX / (s + i)) return UINT64_MAX;
    c = c * (s + i) / i;
  }
  return c;
}

PyErr err_mixed_unseparated(uint64_t s, size_t k) {
  return PyErr::value("cannot separate a mixed derivative of total order " + std::to_string(s) + " in " +
                      std::to_string(k) + " variables");
}

// The directions of the fit for k active variables: for i = 0..5^k - 1 the
// base-5 digits of i, least significant first, minus 2, kept when the first
// component is positive.
std::vector<std::vector<int>> fit_directions(size_t k) {
  size_t total = 1;
  for (size_t j = 0; j < k; ++j) total *= kDigitSpan;
  std::vector<std::vector<int>> out;
  for (size_t i = 0; i < total; ++i) {
    std::vector<int> v(k);
    size_t x = i;
    for (size_t j = 0; j < k; ++j) {
      v[j] = static_cast<int>(x % kDigitSpan) - 2;
      x /= kDigitSpan;
    }
    if (v[0] > 0) out.push_back(std::move(v));
  }
  return out;
}

// Directions that are positive multiples of each other give proportional
// rows: count the lines they span.
size_t distinct_lines(const std::vector<std::vector<int>>& dirs) {
  std::set<std::vector<int>> lines;
  for (const auto& v : dirs) {
    int g = 0;
    for (int c : v) g = std::gcd(g, std::abs(c));
    std::vector<int> n(v);
    for (int& c : n) c /= g;
    lines.insert(std::move(n));
  }
  return lines.size();
}

// Solves A d = B by Gaussian elimination with partial pivoting (the last of
// equal candidates is the pivot) and back substitution. False when a pivot
// is too small for the solution to mean anything.
bool solve_normal_equations(std::vector<std::vector<double>>& a, std::vector<double>& b, std::vector<double>& d) {
  const size_t m = b.size();
  double scale = 0.0;
  for (const auto& row : a)
    for (double x : row) scale = std::fmax(scale, std::fabs(x));
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  for (size_t c = 0; c < m; ++c) {
    size_t p = c;
    double best = std::fabs(a[c][c]);
    for (size_t q = c + 1; q < m; ++q) {
      if (std::fabs(a[q][c]) >= best) {
        best = std::fabs(a[q][c]);
        p = q;
      }
    }
    if (!(best > kMinRelativePivot * scale)) return false;
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    for (size_t q = c + 1; q < m; ++q) {
      double f = a[q][c] / a[c][c];
      for (size_t j = c; j < m; ++j) a[q][j] -= a[c][j] * f;
      b[q] -= f * b[c];
    }
  }
  d.assign(m, 0.0);
  for (size_t i = m; i-- > 0;) {
    double s = 0.0;
    for (size_t j = i + 1; j < m; ++j) s += a[i][j] * d[j];
    d[i] = (b[i] - s) / a[i][i];
  }
  return true;
}

Result<double> mixed_derivative(const Expr& e, std::span<const std::string> names, std::span<const double> point,
                                std::span<const uint64_t> orders, const std::vector<size_t>& active, uint64_t s) {
  const size_t k = active.size();
  if (k > kMaxMixedVariables) return err_mixed_unseparated(s, k);
  const uint64_t m = count_multi_indices(s, k);
  if (m > kMaxMixedUnknowns) return err_mixed_unseparated(s, k);
  std::vector<std::vector<int>> dirs = fit_directions(k);
  if (m > distinct_lines(dirs)) return err_mixed_unseparated(s, k);

  // m is bounded above, far below the tuple list's own bound.
  const std::vector<std::vector<uint64_t>> tuples = *exponent_tuples(k, s);
  std::vector<uint64_t> target(k);
  for (size_t j = 0; j < k; ++j) target[j] = orders[active[j]];
  size_t t = 0;
  while (tuples[t] != target) ++t;

  std::vector<double> fact(s + 1);
  for (uint64_t i = 0; i <= s; ++i) fact[i] = factorial_f64(i);

  std::vector<std::vector<double>> a(m, std::vector<double>(m, 0.0));
  std::vector<double> b(m, 0.0), row(m), full(names.size(), 0.0);
  for (const auto& v : dirs) {
    for (size_t j = 0; j < k; ++j) full[active[j]] = v[j];
    KO_TRY(double g, sym_directional_derivative(e, names, point, full, s));
    for (size_t i = 0; i < m; ++i) {
      double r = fact[s];
      for (size_t j = 0; j < k; ++j) r *= std::pow(static_cast<double>(v[j]), static_cast<double>(tuples[i][j])) / fact[tuples[i][j]];
      row[i] = r;
    }
    for (size_t p = 0; p < m; ++p) {
      for (size_t q = 0; q < m; ++q) a[p][q] += row[p] * row[q];
      b[p] += g * row[p];
    }
  }
  std::vector<double> d;
  if (!solve_normal_equations(a, b, d)) return err_mixed_unseparated(s, k);
  return d[t];
}

}  // namespace

std::optional<std::vector<std::vector<uint64_t>>> exponent_tuples(uint64_t k, uint64_t n) {
  // The count is C(n + k - 1, k - 1); refuse before building a list that
  // would not fit (every tuple holds k numbers, so k alone can be too many).
  if (k == 0 || k > kMaxExponentTupleEntries) return std::nullopt;
  unsigned __int128 count = 1;
  for (uint64_t i = 1; i < k; ++i) {
    // count * (n + i) / i stays an integer at every step.
    count = count * (static_cast<unsigned __int128>(n) + i) / i;
    if (count * k > kMaxExponentTupleEntries) return std::nullopt;
  }
  if (count * k > kMaxExponentTupleEntries) return std::nullopt;
  std::vector<std::vector<uint64_t>> out;
  out.reserve(static_cast<size_t>(count));
  // Iterative, since k may be far larger than a recursion could go.
  std::vector<uint64_t> t(k, 0);
  t[k - 1] = n;
  for (;;) {
    out.push_back(t);
    // The next tuple grows the component just left of the shortest nonzero
    // suffix and moves the rest of that suffix, less one, to the end.
    size_t i = k - 1;
    uint64_t suffix = t[k - 1];
    while (i > 0 && suffix == 0) suffix += t[--i];
    if (i == 0) break;
    ++t[i - 1];
    std::fill(t.begin() + static_cast<std::ptrdiff_t>(i), t.end(), 0);
    t[k - 1] = suffix - 1;
  }
  return out;
}

Result<double> sym_directional_derivative(const Expr& e, std::span<const std::string> names,
                                          std::span<const double> point, std::span<const double> direction,
                                          uint64_t n) {
  EvalResult<Jet> jet = sym_taylor_jet_f64(e, direction_lookup(names, point, direction), n);
  if (!jet.ok()) return err_from_eval_outcome(jet.issue());
  double f = 1.0;
  if (n >= 2) {
    for (uint64_t i = 2; i < n; ++i) f *= static_cast<double>(i);
    f *= static_cast<double>(n);
  }
  return jet.value()[n] * f;
}

Result<double> sym_derivatives_at(const Expr& e, std::span<const std::string> names, std::span<const double> point,
                                  std::span<const uint64_t> orders) {
  uint64_t s = 0;
  std::vector<size_t> active;
  for (size_t j = 0; j < orders.size(); ++j) {
    if (orders[j] == 0) continue;
    active.push_back(j);
    s = orders[j] > UINT64_MAX - s ? UINT64_MAX : s + orders[j];
  }
  if (s == 0) {
    EvalResult<Jet> jet = sym_taylor_jet_f64(e, point_lookup(names, point), 0);
    if (!jet.ok()) return err_from_eval_outcome(jet.issue());
    return jet.value()[0];
  }
  if (active.size() == 1) {
    std::vector<double> unit(names.size(), 0.0);
    unit[active[0]] = 1.0;
    return sym_directional_derivative(e, names, point, unit, s);
  }
  return mixed_derivative(e, names, point, orders, active, s);
}

namespace {

struct RiddersEstimate {
  double answer;
  double error;
};

// One Ridders tableau from the initial step h: central differences with steps
// shrinking by 1.4, extrapolated; the entry with the smallest error estimate
// wins, and the search stops once the diagonal starts to diverge.
Result<RiddersEstimate> ridders_pass(const PyObj& f, double x, double h) {
  constexpr int kColumns = 12;
  constexpr double kShrink = 1.4;
  constexpr double kShrink2 = 1.96;  // the literal, not 1.4 * 1.4 rounded
  constexpr double kSafe = 2.0;
  auto central = [&](double step) -> Result<double> {
    PyObj hi = PyObj::flt(x + step), lo = PyObj::flt(x - step);
    KO_TRY(PyObj fh, py_call(f, PyArgs(&hi, 1)));
    KO_TRY(double vh, py_to_float(fh));
    KO_TRY(PyObj fl, py_call(f, PyArgs(&lo, 1)));
    KO_TRY(double vl, py_to_float(fl));
    return (vh - vl) / (2.0 * step);
  };
  double tab[kColumns][kColumns] = {};
  KO_TRY(tab[0][0], central(h));
  RiddersEstimate best{tab[0][0], HUGE_VAL};
  for (int i = 1; i < kColumns; ++i) {
    h /= kShrink;
    KO_TRY(tab[0][i], central(h));
    double fac = kShrink2;
    for (int j = 1; j <= i; ++j) {
      tab[j][i] = (tab[j - 1][i] * fac - tab[j - 1][i - 1]) / (fac - 1.0);
      fac *= kShrink2;
      double errt = std::fmax(std::fabs(tab[j][i] - tab[j - 1][i]), std::fabs(tab[j][i] - tab[j - 1][i - 1]));
      if (errt <= best.error) best = {tab[j][i], errt};
    }
    if (std::fabs(tab[i][i] - tab[i - 1][i - 1]) >= kSafe * best.error) break;
  }
  return best;
}

}  // namespace

// The first pass starts from the step 0.1 * max(|x|, 1). A function that
// varies on a smaller scale (sin at x = 100, where that step passes its
// period) makes the tableau extrapolate noise, and its own error estimate
// says so: then the pass is repeated from steps ten times smaller, and a
// derivative that never settles is refused rather than returned.
Result<double> numeric_diff_callable(const PyObj& f, double x) {
  constexpr int kPasses = 6;
  constexpr double kSettled = 1e-6;  // error estimate relative to max(1, |answer|)
  double h = 0.1 * std::fmax(std::fabs(x), 1.0);
  for (int pass = 0; pass < kPasses; ++pass, h /= 10.0) {
    KO_TRY(RiddersEstimate r, ridders_pass(f, x, h));
    if (r.error <= kSettled * std::fmax(1.0, std::fabs(r.answer))) return r.answer;
    if (!std::isfinite(r.answer)) return r.answer;
  }
  return PyErr::value("the numerical derivative does not settle there");
}

Result<uint64_t> order_from_value(const PyObj& item) {
  KO_TRY(double d, py_to_float(item));
  if (std::isnan(d) || d <= 0) return uint64_t(0);
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

std::optional<Result<uint64_t>> orders_iter_next(std::span<const PyObj>& items) {
  if (items.empty()) return std::nullopt;
  Result<uint64_t> count = order_from_value(items.front());
  items = items.subspan(1);
  return count;
}

}  // namespace ko::sym
