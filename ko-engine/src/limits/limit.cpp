// Limits read off series expansions, with a Taylor fallback at finite points
// and the comparison of the two one-sided limits.
#include "limits/limit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "limits/subst.h"
#include "sym/diff.h"
#include "sym/eval.h"
#include "sym/limits_hook.h"
#include "sym/read/parse_expr.h"
#include "sym/values.h"

namespace ko::limits {

using sym::Expr;
using sym::F64Eval;

namespace {

// How far the Taylor fallback differentiates before it gives up.
constexpr uint32_t kMaxTaylorOrder = 12;

PyErr err_not_modelled(const char* where, const NotModelled& why) {
  return PyErr::unsupported(std::string(where) + ": " + why.debug());
}

// x = a + d*t, or x = d/t.
Expansion point_series(const Expr& a, int d) {
  std::vector<Term> terms;
  terms.push_back(Term{mpq_class(0), a});
  terms.push_back(Term{mpq_class(1), sym::sym_integer(long(d))});
  return series_exact(std::move(terms));
}

Expansion infinity_series(int d) {
  std::vector<Term> terms;
  terms.push_back(Term{mpq_class(-1), sym::sym_integer(long(d))});
  return series_exact(std::move(terms));
}

std::optional<double> constant_value(const Expr& e) {
  F64Eval v = sym::sym_eval_f64(e, sym::no_symbol_lookup);
  if (!v.ok()) return std::nullopt;
  return v.value();
}

// A one-sided limit as the does-not-exist message names it.
std::string side_text(const LimitValue& v) {
  if (v.kind == LimitKind::Finite) return sym::sym_to_str(v.value);
  if (v.sign > 0) return "oo";
  if (v.sign < 0) return "-oo";
  return "zoo";
}

PyErr err_sides_differ(const LimitValue& left, const LimitValue& right) {
  return PyErr::value("The limit does not exist since left hand limit = " + side_text(left) +
                      " and right hand limit = " + side_text(right));
}

}  // namespace

PyErr err_limit_undetermined() { return PyErr::value("the limit does not exist or could not be determined"); }

Modelled<LimitValue> series_leading_limit(const Expr& expr, std::string_view var, const Expansion& var_series) {
  KO_TRY(Series s, series_of(expr, var, var_series));
  switch (s.kind) {
    case SeriesKind::ExpSmall: return LimitValue::finite(sym::sym_zero());
    case SeriesKind::ExpLarge: return LimitValue::infinite(s.sign);
    case SeriesKind::Oscillating: return LimitValue::undetermined();
    case SeriesKind::Expansion: break;
  }
  if (const Term* lead = series_first_term(s.ex)) {
    const int e = sgn(lead->exp);
    if (e == 0) return LimitValue::finite(lead->coef);
    if (e > 0) return LimitValue::finite(sym::sym_zero());
    // The sign only names the side in a message; an undecided one stays 0.
    Modelled<int> sign = coefficient_sign(lead->coef);
    return LimitValue::infinite(sign.ok() ? sign.value() : 0);
  }
  if (!s.ex.order || sgn(*s.ex.order) > 0) return LimitValue::finite(sym::sym_zero());
  return NotModelled{nm::kLeadingCancels};
}

Modelled<LimitValue> sym_limit_at_infinity(const Expr& expr, std::string_view var, int d) {
  return series_leading_limit(expr, var, infinity_series(d));
}

std::optional<TaylorLead> taylor_leading_term(const Expr& f, std::string_view var, const Expr& a) {
  Expr g = f;
  Expr v = sym_subs1(g, var, a);
  if (sym::sym_has_undefined(v)) return std::nullopt;
  uint32_t i = 0;
  mpz_class factorial = 1;
  while (v.is_zero()) {
    if (++i > kMaxTaylorOrder) return std::nullopt;
    Result<Expr> d = sym::sym_diff(g, var);
    if (!d.ok()) return std::nullopt;
    g = std::move(d).value();
    factorial *= i;
    v = sym_subs1(g, var, a);
    if (sym::sym_has_undefined(v)) return std::nullopt;
  }
  std::optional<double> x = constant_value(v);
  if (!x || !std::isfinite(*x) || std::fabs(*x) < 1e-12) return std::nullopt;
  return TaylorLead{i, sym::sym_div(std::move(v), sym::sym_integer(factorial))};
}

Result<LimitValue> sym_limit_at_point(const Expr& expr, std::string_view var, const Expr& a, int d) {
  Modelled<LimitValue> by_series = series_leading_limit(expr, var, point_series(a, d));
  if (by_series.ok()) return std::move(by_series).value();

  // The fallback compares the leading Taylor terms of numerator and
  // denominator; it sees both sides at once, so an infinity has no sign.
  std::vector<Expr> num, den;
  auto place = [&](const Expr& f) {
    if (f.is_pow() && f.exponent().is_rational() && sgn(f.exponent().rational()) < 0)
      den.push_back(sym::sym_canonical_power(f.base(), sym::sym_rational(mpq_class(-f.exponent().rational()))));
    else num.push_back(f);
  };
  if (expr.is_mul()) {
    for (const Expr& f : expr.args()) place(f);
  } else {
    place(expr);
  }
  std::optional<TaylorLead> n = taylor_leading_term(sym::sym_canonical_product(std::move(num)), var, a);
  std::optional<TaylorLead> q =
      n ? taylor_leading_term(sym::sym_canonical_product(std::move(den)), var, a) : std::nullopt;
  if (!n || !q) return err_not_modelled("limit at a point", by_series.err());
  if (n->k < q->k) return LimitValue::infinite(0);
  if (n->k == q->k) return LimitValue::finite(sym::sym_div(std::move(n->c), std::move(q->c)));
  return LimitValue::finite(sym::sym_zero());
}

bool limit_values_differ(const Expr& a, const Expr& b) {
  std::optional<double> x = constant_value(a), y = constant_value(b);
  if (!x || !y) return false;
  double diff = std::fabs(*x - *y);
  if (std::isnan(diff)) return false;
  return diff > std::max({std::fabs(*x), std::fabs(*y), 1.0}) * 1e-12;
}

Result<Expr> limit_value_to_expr(const LimitValue& v) {
  switch (v.kind) {
    case LimitKind::Finite: return v.value;
    case LimitKind::Infinite: return sym::sym_zoo();
    case LimitKind::Undetermined: break;
  }
  return err_limit_undetermined();
}

Result<Expr> sym_limit_at(const Expr& expr, std::string_view var, const Expr& point, std::string_view dir) {
  if (dir == "-" || dir == "+") {
    KO_TRY(LimitValue v, sym_limit_at_point(expr, var, point, dir == "-" ? -1 : 1));
    return limit_value_to_expr(v);
  }
  KO_TRY(LimitValue right, sym_limit_at_point(expr, var, point, 1));
  KO_TRY(LimitValue left, sym_limit_at_point(expr, var, point, -1));
  const bool left_inf = left.kind == LimitKind::Infinite, right_inf = right.kind == LimitKind::Infinite;
  if (left_inf && right_inf) return sym::sym_zoo();
  if (left.kind == LimitKind::Undetermined || right.kind == LimitKind::Undetermined) return err_limit_undetermined();
  // One side grows without bound while the other stays finite: no limit,
  // not complex infinity.
  if (left_inf || right_inf) return err_sides_differ(left, right);
  if (sym::sym_eq(left.value, right.value)) return right.value;
  std::optional<double> gap = constant_value(sym::sym_sub(left.value, right.value));
  if (gap && *gap == 0.0 && sym::sym_is_constant(left.value) && sym::sym_is_constant(right.value)) return right.value;
  if (limit_values_differ(left.value, right.value)) return err_sides_differ(left, right);
  return PyErr::unsupported("limit: one-sided values not decidably equal or different");
}

Result<Expr> sym_limit(const Expr& expr, std::string_view var, const PyObj& point, std::string_view dir) {
  if (point.is(Kind::Float) && std::isinf(point.as_float())) {
    Modelled<LimitValue> v = sym_limit_at_infinity(expr, var, point.as_float() > 0 ? 1 : -1);
    if (!v.ok()) return err_not_modelled("limit at infinity", v.err());
    return limit_value_to_expr(v.value());
  }
  KO_TRY(Expr a, sym::sym_from_value(point));
  return sym_limit_at(expr, var, a, dir);
}

}  // namespace ko::limits

namespace ko::sym {

PyResult sympy_limit(const Expr& e, std::string_view var, const PyObj& point, std::string_view dir) {
  KO_TRY(Expr limit, limits::sym_limit(e, var, point, dir));
  return value_from_sym(std::move(limit));
}

}  // namespace ko::sym
