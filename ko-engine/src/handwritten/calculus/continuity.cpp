// "calculus:continuous_on": is an expression in one variable continuous and
// real on a closed interval?
//
// The expression is read for every place where continuity or realness can
// break (a denominator, a pole of tan/sec/csc/cot, a logarithm, an even root,
// an inverse sine or cosine); each becomes a condition on a sub-expression,
// decided exactly by real-root isolation when the sub-expression is a
// rational polynomial and by dense sampling otherwise. A denominator whose
// zeros sampling alone can look for (2 + sin(x) + cos(x)) is refused, when
// sampling does not clear it, as not shown continuous rather than as
// discontinuous.
#include <algorithm>
#include <bit>
#include <cmath>

#include "handwritten/calculus/calculus.h"
#include "handwritten/calculus/continuity_internal.h"
#include "py/numeric.h"
#include "py/pyfmt.h"
#include "py/work_budget.h"
#include "sym/ball_jets.h"
#include "sym/coeffs.h"
#include "sym/f64_program.h"
#include "sym/real_roots.h"
#include "sym/subs_expand.h"

namespace ko::hw {

using sym::Expr;
using sym::ExprKind;
using sym::FuncKind;
using Outcome = DomainOutcome::Kind;

namespace {

std::optional<double> eval_constant(const Expr& e) {
  sym::F64Eval r = sym::sym_eval_f64(e, sym::no_symbol_lookup);
  if (!r.ok()) return std::nullopt;
  return r.value();
}

bool has_var(const Expr& e, std::string_view var) { return sym::sym_has_symbol(e, var); }

class DomainWalk {
 public:
  DomainWalk(std::string_view var, std::vector<DomainCondition>& out) : var_(var), out_(out) {}

  Outcome walk(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Add:
      case ExprKind::Mul:
        for (const Expr& op : e.args())
          if (Outcome o = walk(op); o != Outcome::Decided) return o;
        return Outcome::Decided;
      case ExprKind::Pow: return walk_pow(e);
      case ExprKind::Func: return walk_func(e);
      default: return Outcome::Decided;
    }
  }

 private:
  Outcome add_condition(CondKind kind, const Expr& g) {
    if (!is_root_tractable(g, var_)) return Outcome::Undecided;
    out_.push_back({kind, g});
    return Outcome::Decided;
  }

  Outcome walk_pow(const Expr& e) {
    if (Outcome o = walk(e.base()); o != Outcome::Decided) return o;
    if (Outcome o = walk(e.exponent()); o != Outcome::Decided) return o;
    const Expr& ex = e.exponent();
    if (ex.is_rational() && mpz_odd_p(ex.rational().get_den_mpz_t())) return Outcome::Decided;
    if (has_var(e.base(), var_)) return add_condition(CondKind::NonNegative, e.base());
    std::optional<double> v = eval_constant(e.base());
    if (!v || !std::isfinite(*v)) return Outcome::Undecided;
    return *v >= 0 ? Outcome::Decided : Outcome::NotContinuous;
  }

  // log needs u > 0, asin and acos need |u| <= 1.
  Outcome walk_func(const Expr& e) {
    const Expr& u = e.arg();
    FuncKind f = e.func();
    if (f == FuncKind::Log || f == FuncKind::Asin || f == FuncKind::Acos) {
      bool is_log = f == FuncKind::Log;
      if (has_var(u, var_)) {
        if (Outcome o = add_condition(is_log ? CondKind::Positive : CondKind::InUnitRange, u); o != Outcome::Decided)
          return o;
      } else {
        std::optional<double> v = eval_constant(u);
        if (!v || !std::isfinite(*v)) return Outcome::Undecided;
        bool ok = is_log ? *v > 0 : std::fabs(*v) <= 1;
        if (!ok) return Outcome::NotContinuous;
      }
    }
    return walk(u);
  }

  std::string_view var_;
  std::vector<DomainCondition>& out_;
};

bool is_negative_exponent(const Expr& ex) {
  if (ex.is_rational()) return sgn(ex.rational()) < 0;
  std::optional<double> v = eval_constant(ex);
  return v && *v < 0;
}

void collect_nonvanishing(const Expr& e, std::vector<Expr>& out) {
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& op : e.args()) collect_nonvanishing(op, out);
      return;
    case ExprKind::Pow: {
      const Expr& base = e.base();
      if (!is_negative_exponent(e.exponent())) {
        collect_nonvanishing(base, out);
        collect_nonvanishing(e.exponent(), out);
        return;
      }
      collect_nonvanishing(e.exponent(), out);
      // 1/sec and 1/csc have no pole, nor 1/cosh and 1/exp, which are never
      // 0 on the reals (a ridge 1/cosh(10^4 (y - 0.41))^2 overflows its
      // cosh far from its top, which no sampling tells from a pole); 1/tan
      // vanishes with sin, 1/cot with cos.
      if (base.is_func(FuncKind::Sec) || base.is_func(FuncKind::Csc) || base.is_func(FuncKind::Cosh) ||
          base.is_func(FuncKind::Exp)) {
        collect_nonvanishing(base.arg(), out);
      } else if (base.is_func(FuncKind::Tan)) {
        collect_nonvanishing(base.arg(), out);
        out.push_back(sym::sym_apply_func(FuncKind::Sin, base.arg()));
      } else if (base.is_func(FuncKind::Cot)) {
        collect_nonvanishing(base.arg(), out);
        out.push_back(sym::sym_apply_func(FuncKind::Cos, base.arg()));
      } else {
        collect_nonvanishing(base, out);
        out.push_back(base);
      }
      return;
    }
    case ExprKind::Func: {
      const Expr& u = e.arg();
      collect_nonvanishing(u, out);
      switch (e.func()) {
        case FuncKind::Tan:
        case FuncKind::Sec: out.push_back(sym::sym_apply_func(FuncKind::Cos, u)); break;
        case FuncKind::Csc:
        case FuncKind::Cot: out.push_back(sym::sym_apply_func(FuncKind::Sin, u)); break;
        case FuncKind::Log: out.push_back(u); break;
        default: break;
      }
      return;
    }
    default: return;
  }
}

bool kind_allows(CondKind kind, double v) {
  switch (kind) {
    case CondKind::NonZero: return v != 0;
    case CondKind::Positive: return v > 0;
    default: return v >= 0;
  }
}

// The sign that g has wherever it is defined, read from its form alone:
// exp and cosh are positive, an even power is not negative, and sums and
// products keep those signs; a sum whose constant outweighs its sines and
// cosines keeps the constant's sign. Nothing is evaluated, so a condition
// that holds by form (1 + e^x != 0, e^(2x) + e^x > 0, 2 + sin(u) != 0) holds
// also where the values overflow the doubles (x = 800) and no sampling could
// read them, and costs nothing where sampling would search thousands of
// minima (2 + sin(1e300 x)).
enum class FormSign : uint8_t { Positive, NonNegative, Unknown };

FormSign sign_by_form(const Expr& g);

// The most that g can be in size wherever it is defined, read from its form:
// a sine or a cosine, or a product of them and rational constants (-3 sin(u)
// at most 3). Nothing for any other form.
std::optional<mpq_class> size_bound_by_form(const Expr& g) {
  if (g.is_func(FuncKind::Sin) || g.is_func(FuncKind::Cos)) return mpq_class(1);
  if (g.kind() != ExprKind::Mul) return std::nullopt;
  mpq_class bound = 1;
  bool any_bounded = false;
  for (const Expr& op : g.args()) {
    if (op.is_rational()) {
      bound *= abs(op.rational());
    } else if (op.is_func(FuncKind::Sin) || op.is_func(FuncKind::Cos)) {
      any_bounded = true;
    } else {
      return std::nullopt;
    }
  }
  if (!any_bounded) return std::nullopt;
  return bound;
}

// A sum: its rational constant less what its bounded terms can take away,
// and the signs of the other terms.
FormSign sum_sign_by_form(const Expr& g) {
  mpq_class constant = 0, swing = 0;
  bool any_positive = false;
  for (const Expr& op : g.args()) {
    if (op.is_rational()) {
      constant += op.rational();
    } else if (std::optional<mpq_class> b = size_bound_by_form(op)) {
      swing += *b;
    } else {
      const FormSign s = sign_by_form(op);
      if (s == FormSign::Unknown) return FormSign::Unknown;
      any_positive = any_positive || s == FormSign::Positive;
    }
  }
  const int margin = sgn(mpq_class(constant - swing));
  if (margin < 0) return FormSign::Unknown;
  return margin > 0 || any_positive ? FormSign::Positive : FormSign::NonNegative;
}

FormSign sign_by_form(const Expr& g) {
  switch (g.kind()) {
    case ExprKind::Rational: {
      const int s = sgn(g.rational());
      return s > 0 ? FormSign::Positive : s == 0 ? FormSign::NonNegative : FormSign::Unknown;
    }
    case ExprKind::Pi:
    case ExprKind::E: return FormSign::Positive;
    case ExprKind::Add: return sum_sign_by_form(g);
    case ExprKind::Mul: {
      bool all_positive = true;
      for (const Expr& op : g.args()) {
        const FormSign s = sign_by_form(op);
        if (s == FormSign::Unknown) return FormSign::Unknown;
        all_positive = all_positive && s == FormSign::Positive;
      }
      return all_positive ? FormSign::Positive : FormSign::NonNegative;
    }
    case ExprKind::Pow: {
      if (sign_by_form(g.base()) == FormSign::Positive) return FormSign::Positive;
      const Expr& ex = g.exponent();
      const bool even = ex.is_integer() && mpz_even_p(ex.rational().get_num_mpz_t());
      return even ? FormSign::NonNegative : FormSign::Unknown;
    }
    case ExprKind::Func:
      if (g.func() == FuncKind::Exp || g.func() == FuncKind::Cosh) return FormSign::Positive;
      return g.func() == FuncKind::Abs ? FormSign::NonNegative : FormSign::Unknown;
    default: return FormSign::Unknown;
  }
}

bool holds_by_form(CondKind kind, const Expr& g) {
  const FormSign s = sign_by_form(g);
  return s == FormSign::Positive || (s == FormSign::NonNegative && kind == CondKind::NonNegative);
}

// ---- Exact decision on a rational polynomial -------------------------------------------

// Nothing when the roots cannot be isolated within their work bound.
std::optional<bool> exact_condition_holds(CondKind kind, const sym::Poly& p, const mpq_class& lo, const mpq_class& hi) {
  if (p.is_zero()) return kind == CondKind::NonNegative;
  Result<std::vector<sym::RealRoot>> roots = sym::isolate_real_roots(p);
  if (!roots.ok()) return std::nullopt;
  Result<sym::Poly> part = sym::poly_sqf_part(p);
  if (!part.ok()) return std::nullopt;
  std::vector<sym::RealRoot> inside;
  for (sym::RealRoot& r : *roots) {
    Result<int> from_lo = sym::real_root_cmp(r, part->coeffs, lo);
    if (!from_lo.ok()) return std::nullopt;
    if (*from_lo < 0) continue;
    Result<int> from_hi = sym::real_root_cmp(r, part->coeffs, hi);
    if (!from_hi.ok()) return std::nullopt;
    if (*from_hi <= 0) inside.push_back(r);
  }
  if (kind == CondKind::NonZero) return inside.empty();
  auto at = [&](const mpq_class& x) -> std::optional<int> {
    Result<mpq_class> v = sym::poly_eval_exact(p.coeffs, x);
    if (!v.ok()) return std::nullopt;
    return sgn(*v);
  };
  if (kind == CondKind::Positive) {
    if (!inside.empty()) return false;
    std::optional<int> s = at(lo);
    return s.has_value() && *s > 0;
  }
  std::vector<mpq_class> points;
  points.reserve(inside.size() + 2);
  points.push_back(lo);
  for (const sym::RealRoot& r : inside) points.push_back(r.exact ? r.lo : mpq_class((r.lo + r.hi) / 2));
  points.push_back(hi);
  for (const mpq_class* end : {&lo, &hi}) {
    std::optional<int> s = at(*end);
    if (!s || *s < 0) return false;
  }
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    if (!(points[i] < points[i + 1])) continue;
    std::optional<int> s = at(mpq_class((points[i] + points[i + 1]) / 2));
    if (!s || *s < 0) return false;
  }
  return true;
}

// The conditions that e has no pole: each factor that must not vanish
// (a denominator, a log's argument, tan's cosine) nonzero; NotContinuous
// when such a factor is a constant zero.
Outcome add_pole_conditions(const Expr& e, std::string_view var, std::vector<DomainCondition>& out) {
  std::vector<Expr> nonvanishing;
  collect_nonvanishing(e, nonvanishing);
  for (Expr& g : nonvanishing) {
    if (has_var(g, var)) {
      const bool sampled_only = !is_root_tractable(g, var);
      out.push_back({CondKind::NonZero, std::move(g), sampled_only});
    } else if (std::optional<double> v = eval_constant(g); v && *v == 0.0) {
      return Outcome::NotContinuous;
    }
  }
  return Outcome::Decided;
}

}  // namespace

// ---- Shared with the improper-integral routine ------------------------------------------

bool positive_by_form(const Expr& g) { return sign_by_form(g) == FormSign::Positive; }

std::vector<Expr> nonvanishing_factors(const Expr& e) {
  std::vector<Expr> out;
  collect_nonvanishing(e, out);
  return out;
}

bool is_polynomial_in(const Expr& g, std::string_view var) {
  switch (g.kind()) {
    case ExprKind::Rational:
    case ExprKind::Pi:
    case ExprKind::E:
    case ExprKind::Symbol: return true;
    case ExprKind::Add:
    case ExprKind::Mul:
      return std::all_of(g.args().begin(), g.args().end(), [&](const Expr& op) { return is_polynomial_in(op, var); });
    case ExprKind::Pow: return g.exponent().is_integer() && is_polynomial_in(g.base(), var);
    default: return !has_var(g, var);
  }
}

bool is_linear_in(const Expr& u, std::string_view var) {
  std::optional<sym::ExprCoeffs> cs = sym::sym_coeffs(u, var);
  if (!cs) return false;
  // The list may end in zeros; only the nonzero degrees count.
  size_t n = cs->size();
  while (n > 0 && (*cs)[n - 1].is_zero()) --n;
  if (n > 2) return false;
  for (size_t i = 0; i < n; ++i)
    if (has_var((*cs)[i], var)) return false;
  return true;
}

bool is_root_tractable(const Expr& g, std::string_view var) {
  if (!has_var(g, var)) return true;
  if (is_polynomial_in(g, var)) return true;
  switch (g.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul: {
      const Expr* only = nullptr;
      for (const Expr& op : g.args()) {
        if (!has_var(op, var)) continue;
        if (only) return false;
        only = &op;
      }
      return only && is_root_tractable(*only, var);
    }
    case ExprKind::Pow: return g.exponent().is_rational() && is_root_tractable(g.base(), var);
    case ExprKind::Func:
      switch (g.func()) {
        case FuncKind::Sin:
        case FuncKind::Cos: {
          const Expr& u = g.arg();
          return is_linear_in(u, var) || (u.is_func(FuncKind::Abs) && is_linear_in(u.arg(), var));
        }
        case FuncKind::Tan:
        case FuncKind::Sec:
        case FuncKind::Csc:
        case FuncKind::Cot:
        case FuncKind::Abs: return false;
        default: return is_root_tractable(g.arg(), var);
      }
    default: return false;
  }
}

DomainOutcome continuous_domain(const Expr& e, std::string_view var) {
  DomainOutcome out;
  Outcome o = DomainWalk(var, out.conditions).walk(e);
  if (o == Outcome::Decided) o = add_pole_conditions(e, var, out.conditions);
  if (o != Outcome::Decided) {
    out.kind = o;
    out.conditions.clear();
  }
  return out;
}

namespace {

// Is the ball of g at x away from 0 at some precision up to kMaxBallBits?
bool ball_away_from_zero(const Expr& g, std::string_view var, double x) {
  for (uint64_t p = sym::kFirstBallBits; p <= sym::kMaxBallBits; p *= 2) {
    sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(g, sym::BallTaylorSeed{var, x}, 0, p);
    if (!jet.ok()) {
      if (jet.issue() == sym::BallIssue::Imprecise) continue;
      return false;
    }
    const BallSign s = ball_sign(jet.value()[0]);
    if (s == BallSign::Positive || s == BallSign::Negative) return true;
  }
  return false;
}

// The sample k of n over [lo, hi], k (hi - lo) / n + lo, or where that
// product passes the largest double (an interval over 4e305 wide, where
// sin at an infinite sample would read as undefined), interval_point.
double sample_point(double lo, double hi, int k, int n) {
  const double span = k * (hi - lo);
  return std::isfinite(span) ? span / n + lo : interval_point(lo, hi, double(k) / n);
}

// g at x settled in balls to its own digits: 1 - cos(1e-9) is 5e-19 here,
// where doubles round it to 0. Nothing where it does not settle (an exact
// zero such as 1 - cos(0) among them), which the callers read as a failure.
// A value too small for a double to hold its digits (1 - cos(1e-300) is
// 5e-601) is nothing too, but `too_small` records that it was not a zero.
struct SettledValue {
  static constexpr double kSmallest = 0x1p-1000;
  const Expr& g;
  std::string_view var;
  bool too_small = false;
  std::optional<double> operator()(double x) {
    sym::EvalResult<double, sym::BallIssue> r = sym::sym_settled_derivative(g, sym::BallTaylorSeed{var, x}, 0);
    if (r.ok() && std::isfinite(r.value()) && std::fabs(r.value()) >= kSmallest) return r.value();
    if ((r.ok() || r.issue() == sym::BallIssue::Imprecise) && ball_away_from_zero(g, var, x)) too_small = true;
    return std::nullopt;
  }
};

// value_at(x) is g at x. Equal abscissas give equal values, so a sample at
// the abscissa of the one before it is not evaluated again: an interval one
// double wide has two distinct samples.
template <class PointValue>
bool sampled_condition_holds_by(PointValue& value_at, CondKind kind, const Expr& g, std::string_view var,
                                const mpq_class& lo, const mpq_class& hi) {
  constexpr int kSteps = 4000;
  const double lof = rational_to_double(lo), hif = rational_to_double(hi);
  auto x_at = [&](int k) { return sample_point(lof, hif, k, kSteps); };
  // The ends are taken exactly where substitution gives a number.
  auto eval_end = [&](const mpq_class& q, double qf) -> std::optional<double> {
    sym::SubsPair pair{std::string(var), sym::sym_rational(q)};
    Expr at = sym::sym_subs(g, std::span<const sym::SubsPair>(&pair, 1));
    if (!at.is_rational()) return value_at(qf);
    double v = rational_to_double(at.rational());
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  };
  std::vector<double> v(kSteps + 1);
  for (int k = 0; k <= kSteps; ++k) {
    std::optional<double> y;
    if (k == 0) y = eval_end(lo, lof);
    else if (k == kSteps) y = eval_end(hi, hif);
    else if (k > 1 && std::bit_cast<uint64_t>(x_at(k)) == std::bit_cast<uint64_t>(x_at(k - 1))) y = v[k - 1];
    else y = value_at(x_at(k));
    if (!y || !kind_allows(kind, *y)) return false;
    v[k] = *y;
  }
  double big = 0;
  for (int k = 0; k <= kSteps; ++k) {
    if (k > 0 && ((v[k - 1] > 0 && v[k] < 0) || (v[k - 1] < 0 && v[k] > 0))) return false;
    big = std::max(big, std::fabs(v[k]));
  }
  const double tol = std::max(big, 1e-300) * 1e-13;
  auto search_value = [&](double x) { return value_at(x); };
  for (const MinimumCandidate& c : minimum_candidates(v)) {
    std::optional<double> m = golden_minimum(search_value, x_at(c.first - 1), x_at(c.last + 1));
    if (!m) return false;
    if (kind != CondKind::NonNegative && std::fabs(*m) <= tol) return false;
    if (!kind_allows(kind, *m)) return false;
  }
  return true;
}

// Doubles decide first; where they refuse, the values may only have lost
// their digits to cancellation (1 - cos(x) near 0), so the same test runs
// again on values settled in balls, which keep them. Only a refusal pays
// for the balls.
Verdict sampled_condition_holds(CondKind kind, const Expr& g, std::string_view var, const mpq_class& lo,
                                const mpq_class& hi) {
  DoubleValue in_doubles(g, var);
  if (sampled_condition_holds_by(in_doubles, kind, g, var, lo, hi)) return Verdict::Holds;
  // Past the work limit every value fails: that decides nothing.
  if (work_exhausted()) return Verdict::Undecided;
  SettledValue settled{g, var};
  if (sampled_condition_holds_by(settled, kind, g, var, lo, hi)) return Verdict::Holds;
  return settled.too_small ? Verdict::Undecided : Verdict::Fails;
}

}  // namespace

std::vector<MinimumCandidate> minimum_candidates(std::span<const double> v) {
  std::vector<MinimumCandidate> out;
  const int n = int(v.size()) - 1;
  for (int k = 1; k < n; ++k) {
    const double a = std::fabs(v[k - 1]), b = std::fabs(v[k]), c = std::fabs(v[k + 1]);
    if (!(a >= b && b <= c)) continue;
    if (!out.empty() && out.back().last == k - 1 && b == a) out.back().last = k;
    else out.push_back({k, k});
  }
  return out;
}

std::optional<double> golden_minimum(PointValueFn value, double lo, double hi) {
  double l = lo, h = hi;
  for (int round = 0; round < 80; ++round) {
    const double p1 = l + 0.381966 * (h - l), p2 = l + 0.618034 * (h - l);
    std::optional<double> y1 = value(p1);
    if (!y1) return std::nullopt;
    std::optional<double> y2 = value(p2);
    if (!y2) return std::nullopt;
    const double before_l = l, before_h = h;
    if (std::fabs(*y2) > std::fabs(*y1)) h = p2;
    else l = p1;
    if (l == before_l && h == before_h) break;
  }
  // l + h passes the largest double near its top (9e307 + 9e307).
  return value(std::isfinite(l + h) ? (l + h) / 2 : l / 2 + h / 2);
}

Verdict condition_holds(const DomainCondition& c, std::string_view var, const mpq_class& lo, const mpq_class& hi) {
  if (c.kind == CondKind::InUnitRange) {
    DomainCondition upper{CondKind::NonNegative, sym::sym_canonical_sum({sym::sym_one(), sym::sym_neg(c.g)})};
    if (Verdict v = condition_holds(upper, var, lo, hi); v != Verdict::Holds) return v;
    DomainCondition lower{CondKind::NonNegative, sym::sym_canonical_sum({sym::sym_one(), c.g})};
    return condition_holds(lower, var, lo, hi);
  }
  if (holds_by_form(c.kind, c.g)) return Verdict::Holds;
  sym::PolyCoeffs pc = sym::sym_poly_coeffs(c.g, var);
  if (pc.outcome == sym::PolyCoeffs::Outcome::Poly) {
    if (std::optional<bool> r = exact_condition_holds(c.kind, pc.poly, lo, hi)) return *r ? Verdict::Holds : Verdict::Fails;
  }
  return sampled_condition_holds(c.kind, c.g, var, lo, hi);
}

namespace {

// The ends as written decide the conditions (sqrt(x - 0.3) is real on
// [0.3, 1] as typed, though not at the double below 0.3); the samples take
// their doubles.
PyResult continuous_on_unbounded(const Expr& e, std::string_view var, const PyObj& a_in, const PyObj& b_in) {
  KO_TRY(double a, py_to_float(a_in));
  KO_TRY(double b, py_to_float(b_in));
  const double lo_f = std::min(a, b), hi_f = std::max(a, b);
  const bool swapped = b < a;
  std::optional<mpq_class> lo =
      std::isfinite(a) && std::isfinite(b) ? written_number_of(swapped ? b_in : a_in) : std::nullopt;
  std::optional<mpq_class> hi = lo ? written_number_of(swapped ? a_in : b_in) : std::nullopt;
  if (!lo || !hi) return PyErr::value("not a finite number");
  auto g = [](double x) {
    Result<std::string> t = format_float(x, "g");
    return t.ok() ? std::move(t).value() : std::string();
  };
  const std::string interval = "[" + g(lo_f) + ", " + g(hi_f) + "]";
  auto refuse = [&]() { return PyErr::value("the function is not continuous (or not real) on the whole interval " + interval); };
  auto unestablished = [&]() { return PyErr::value("could not establish that the function is continuous on " + interval); };
  // A condition that fails where only sampling looked, or that values too
  // small to hold decide, is not shown to hold rather than shown to fail.
  auto all_hold = [&](const std::vector<DomainCondition>& conditions) -> PyResult {
    for (const DomainCondition& c : conditions)
      if (Verdict v = condition_holds(c, var, *lo, *hi); v != Verdict::Holds)
        return c.sampled_only || v == Verdict::Undecided ? unestablished() : refuse();
    return PyObj::none();
  };
  DomainOutcome d = continuous_domain(e, var);
  switch (d.kind) {
    case Outcome::NotContinuous: return refuse();
    case Outcome::Undecided: {
      // The function itself at 401 points; its first failure is the answer.
      // Where the doubles overflow on the way (log(e^(2x) + e^x) at 400),
      // the point is taken again in balls, whose range holds it.
      auto defined_in_balls = [&](double x) {
        return sym::sym_settled_derivative(e, sym::BallTaylorSeed{var, x}, 0).ok();
      };
      const std::string names[] = {std::string(var)};
      const sym::F64Program program(e, names, sym::F64Rules::Args);
      for (int i = 0; i <= 400; ++i) {
        double x = sample_point(lo_f, hi_f, i, 400);
        sym::F64Eval r = program.run_counted(std::span<const double>(&x, 1));
        if (!r.ok() && !(r.issue() == sym::EvalIssue::Infinite && defined_in_balls(x)))
          return err_not_defined_there(r.issue());
      }
      // A pole between the points is found as where the domain is decided:
      // the samples step over the one of sqrt(1/x^6 + cos(x)^2) at 0.
      std::vector<DomainCondition> poles;
      if (add_pole_conditions(e, var, poles) != Outcome::Decided) return refuse();
      return all_hold(poles);
    }
    case Outcome::Decided: return all_hold(d.conditions);
  }
  return PyObj::none();
}

}  // namespace

// Every evaluation fails once the work limit is passed, which says nothing
// of the function: the refusal is then the work limit's own, which the
// solve words as a computation too large.
PyResult continuous_on(const Expr& e, std::string_view var, const PyObj& a, const PyObj& b) {
  PyResult r = continuous_on_unbounded(e, var, a, b);
  if (!r.ok() && work_exhausted()) return err_work_limit();
  return r;
}

PyResult continuous_on(const Expr& e, std::string_view var, double a, double b) {
  return continuous_on(e, var, PyObj::flt(a), PyObj::flt(b));
}

PyResult hw_continuous_on(const HwCall&, HwArgs args) {
  return continuous_on(args[0].expr, args[1].text, args[2].obj, args[3].obj);
}

}  // namespace ko::hw
