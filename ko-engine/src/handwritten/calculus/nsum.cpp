// "calculus:_nsum": the value of an infinite series of a term in n, in
// doubles. Geometric parts, alone or among others, are summed by the method
// their ratio suits; other
// terms by direct summation when they decay fast, by the Cohen-Villegas-
// Zagier acceleration when they alternate, and otherwise by thirty terms, an
// integral of the rest and an Euler-Maclaurin correction.
#include <algorithm>
#include <array>
#include <cmath>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/quad.h"
#include "py/work_budget.h"
#include "sums/sum_special.h"
#include "sums/summand.h"

namespace ko::hw {

namespace {

constexpr double kMaxStart = 100000;
// ((3 + sqrt 8)^30 + (3 + sqrt 8)^-30) / 2
constexpr double kCvzD = 4.629255216278139e22;
constexpr int kCvzTerms = 30;
// The Euler-Maclaurin correction uses the first five of B_2k / (2k)!.
constexpr size_t kEulerMaclaurinTerms = 5;

struct NBinding {
  double x;
  std::optional<double> operator()(std::string_view name) const {
    if (name == "n") return x;
    return std::nullopt;
  }
};

Result<double> term_at(const sym::Expr& e, double x) {
  KO_CHECK(py_work_ticks(2));
  sym::F64Eval r = sym::sym_eval_args_f64(e, NBinding{x}, false);
  if (!r.ok()) return PyErr::value("the expression is not defined there");
  if (!std::isfinite(r.value())) return PyErr::value("not finite");
  return r.value();
}

struct Neumaier {
  double s = 0.0, c = 0.0;
  void add(double t) {
    double u = s + t;
    if (std::fabs(s) >= std::fabs(t)) c += (s - u) + t;
    else c += (t - u) + s;
    s = u;
  }
  double value() const { return s + c; }
};

// sum over k >= 0 of (-1)^k g(N + k).
template <class G>
Result<double> cvz_alternating_sum(G&& g, double N) {
  double b = -1.0, c = -kCvzD, s = 0.0;
  for (int k = 0; k < kCvzTerms; ++k) {
    c = b - c;
    KO_TRY(double v, g(N + k));
    s = s + c * v;
    const double kd = k;
    b = (kd - kCvzTerms) * (kd + kCvzTerms) * b / ((kd + 1) * (kd + 0.5));
  }
  return s / kCvzD;
}

// sum over n >= N of the term: thirty terms, the integral from N + 30 on,
// and the Euler-Maclaurin correction at N + 30.
Result<double> nsum_tail(const sym::Expr& e, double N) {
  Neumaier head;
  for (int i = 0; i < 30; ++i) {
    KO_TRY(double v, term_at(e, N + i));
    head.add(v);
  }
  const std::string n_name = "n";
  KO_TRY(PyObj f, compile_expr(e, std::span<const std::string>(&n_name, 1), false));
  const double x0 = N + 30;
  KO_TRY(QuadEstimate q, quad_interval(f, x0, INFINITY));
  if (q.im != 0.0 || !std::isfinite(q.re) || !(q.err <= std::max(std::fabs(q.re), 0.001) * 1e-12))
    return PyErr::value("the tail integral did not converge");
  KO_TRY(double t0, term_at(e, x0));
  double correction = t0 / 2;
  const std::array<double, 6> coeffs = sums::bernoulli_em_coeffs();
  for (size_t k = 0; k < kEulerMaclaurinTerms; ++k) {
    sym::EvalResult<double> d = jet_derivative(e, "n", x0, 2 * k + 1);
    if (!d.ok()) return PyErr::value("the expression is not defined there");
    correction = correction - coeffs[k] * d.value();
  }
  return ((head.s + head.c) + q.re) + correction;
}

// Ratios up to this size shrink the terms by 1e-18 within 810 of them.
constexpr double kDirectRatio = 0.95;

// A geometric part r^n g(n) with |r| < 1, added directly.
Result<double> geometric_item_sum(double r, const sym::Expr& g, double N) {
  double sum = 0.0;
  for (int i = 0;; ++i) {
    KO_TRY(double v, term_at(g, N + i));
    double term = std::pow(r, N + i) * v;
    sum += term;
    if (i > 70 && (i > 20000 || std::fabs(term) < std::max(std::fabs(sum), 1e-30) * 1e-18)) break;
  }
  return sum;
}

// A geometric part ratio^n rest(n), |ratio| < 1, from n = N: added directly
// while the ratio shrinks terms fast; near -1 as an alternating sum of
// |ratio|^n rest(n); near 1 by the real tail integral of the whole part.
Result<double> geometric_part_sum(const sums::SumTerm& part, double N) {
  const double r = sums::ratio_approx_f64(part.ratio);
  if (std::fabs(r) <= kDirectRatio) return geometric_item_sum(r, part.rest, N);
  if (r < 0) {
    auto g = [&](double x) -> Result<double> {
      KO_TRY(double v, term_at(part.rest, x));
      return std::pow(-r, x) * v;
    };
    KO_TRY(double s, cvz_alternating_sum(g, N));
    return (int64_t(N) % 2 != 0) ? -s : s;
  }
  const sym::Expr whole = sym::sym_mul2(
      sym::sym_canonical_power(sym::sym_rational(part.ratio), sym::sym_symbol("n")), part.rest);
  return nsum_tail(whole, N);
}

Result<double> general_strategy(const sym::Expr& e, double N) {
  auto t = [&](double x) { return term_at(e, x); };
  KO_TRY(double t0, t(N));
  KO_TRY(double t1, t(N + 1));
  KO_TRY(double t2, t(N + 2));
  KO_TRY(double t3, t(N + 3));
  KO_TRY(double L, t(N + 60));
  KO_TRY(double M, t(N + 61));
  if (L != 0 && std::fabs(M / L) < 0.95 && t0 != 0 && t1 != 0 && t2 != 0 && t3 != 0) {
    Neumaier acc;
    for (int j = 0; j < 20000; ++j) {
      KO_TRY(double v, t(N + j));
      acc.add(v);
      if (j > 70 && std::fabs(v) < std::max(std::fabs(acc.value()), 1e-30) * 1e-18) return acc.value();
    }
  }
  if (t0 * t1 < 0 && t1 * t2 < 0 && t2 * t3 < 0) {
    auto abs_t = [&](double x) -> Result<double> {
      KO_TRY(double v, t(x));
      return std::fabs(v);
    };
    KO_TRY(double s, cvz_alternating_sum(abs_t, N));
    return t0 < 0 ? -s : s;
  }
  return nsum_tail(e, N);
}

}  // namespace

PyResult numeric_series_sum(const PyObj& text, const PyObj& start) {
  PyObj names = py_tuple_new({py_str_new("n")});
  KO_TRY(sym::Expr e, parse_expr_with_names(text, &names));
  KO_TRY(double k, py_to_float(start));
  if (!(std::fabs(k) <= kMaxStart)) return PyErr::value("the starting index is out of range");
  const double N = std::trunc(k);

  // The summand split into geometric parts; a summand without a geometric
  // factor is summed as a whole. A geometric factor is never left to the
  // tail integral of the whole term, which is complex for a negative ratio
  // ((-2/3)^n n) and which a first term of 0 would send it to.
  Result<std::vector<sums::SumTerm>> split = sums::summation_terms(e, "n");
  const bool use_parts =
      split.ok() && (split->size() >= 2 || std::any_of(split->begin(), split->end(),
                                                       [](const sums::SumTerm& p) { return p.ratio != 1; }));
  if (!use_parts) {
    // The lone part's rest is the summand without factors that are 1 at
    // every integer ((-1)^(2n)), which a real tail integral cannot take.
    KO_TRY(double v, general_strategy(split.ok() && split->size() == 1 ? split->front().rest : e, N));
    return PyObj::flt(v);
  }
  double total = 0.0;
  for (const sums::SumTerm& part : *split) {
    if (part.ratio == -1) {
      auto g = [&](double x) { return term_at(part.rest, x); };
      KO_TRY(double s, cvz_alternating_sum(g, N));
      total += (int64_t(N) % 2 != 0) ? -s : s;
    } else if (part.ratio == 1) {
      KO_TRY(double s, nsum_tail(part.rest, N));
      total += s;
    } else {
      if (std::fabs(sums::ratio_approx_f64(part.ratio)) >= 1) return PyErr::value("the series diverges");
      KO_TRY(double s, geometric_part_sum(part, N));
      total += s;
    }
  }
  if (!std::isfinite(total)) return PyErr::value("the sum is not finite");
  return PyObj::flt(total);
}

PyResult hw_nsum(const HwCall&, HwArgs args) { return numeric_series_sum(args[0].obj, args[1].obj); }

}  // namespace ko::hw
