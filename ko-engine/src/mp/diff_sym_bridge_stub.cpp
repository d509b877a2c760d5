// Temporary stand-in for the symbolic side of mpmath.diff, so the
// multiprecision layer links before compiled expression functions exist. No
// function value carries an expression yet, so only the numeric estimate is
// ever reached; it is written out in full.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mp/diff_sym_bridge.h"
#include "mp/mp_calculus.h"

namespace ko {

std::optional<CompiledFnExpr> compiled_fn_expr(const PyObj&) { return std::nullopt; }
PyResult sym_diff_by_name(const PyObj&, std::string_view) { return PyErr::unsupported("symbolic expressions"); }
PyResult sym_compile_value(const PyObj&, const std::vector<std::string>&, bool) {
  return PyErr::unsupported("symbolic expressions");
}
Result<double> sym_derivatives_at(const PyObj&, const std::vector<std::string>&, std::span<const double>,
                                  std::span<const uint64_t>) {
  return PyErr::unsupported("symbolic expressions");
}

Result<double> numeric_diff_callable(const PyObj& f, double x) {
  constexpr int kCols = 12;
  constexpr double kRatio = 1.4, kRatio2 = kRatio * kRatio, kSafe = 2.0;
  double a[kCols][kCols] = {};
  auto central = [&](double h) -> Result<double> {
    KO_TRY(double up, call_float_fn(f, x + h));
    KO_TRY(double down, call_float_fn(f, x - h));
    return (up - down) / (2 * h);
  };
  double h = 0.1 * std::max(std::fabs(x), 1.0);
  KO_TRY(a[0][0], central(h));
  double ans = a[0][0], err = std::numeric_limits<double>::infinity();
  for (int i = 1; i < kCols; ++i) {
    h /= kRatio;
    KO_TRY(a[0][i], central(h));
    double fac = kRatio2;
    for (int j = 1; j <= i; ++j) {
      a[j][i] = (a[j - 1][i] * fac - a[j - 1][i - 1]) / (fac - 1);
      fac *= kRatio2;
      double e1 = std::fabs(a[j][i] - a[j - 1][i]), e2 = std::fabs(a[j][i] - a[j - 1][i - 1]);
      double errt = std::isnan(e1) ? e2 : std::isnan(e2) ? e1 : std::max(e1, e2);
      if (errt <= err) {
        err = errt;
        ans = a[j][i];
      }
    }
    if (std::fabs(a[i][i] - a[i - 1][i - 1]) >= kSafe * err) break;
  }
  return ans;
}

}  // namespace ko
