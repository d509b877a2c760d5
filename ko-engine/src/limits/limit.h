// Limits of expressions at a finite point (from either side or both) and at
// plus or minus infinity, read off the expansion of the expression in a small
// positive t after the variable is replaced by a + t, a - t, 1/t or -1/t.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "limits/series.h"
#include "py/result.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::limits {

enum class LimitKind : uint8_t { Finite, Infinite, Undetermined };

// A finite value, a magnitude that grows without bound, or no decision.
struct LimitValue {
  LimitKind kind = LimitKind::Undetermined;
  sym::Expr value;  // Finite only
  int sign = 0;     // Infinite only: +1 or -1 where the expansion knows it, else 0

  static LimitValue finite(sym::Expr v) { return {LimitKind::Finite, std::move(v), 0}; }
  static LimitValue infinite(int sign) { return {LimitKind::Infinite, sym::Expr(), sign}; }
  static LimitValue undetermined() { return {LimitKind::Undetermined, sym::Expr(), 0}; }
};

// sympy.limit(expr, var, point, dir). A Float plus or minus infinity as the
// point is a limit at that infinity (dir unused); any other point is read as
// an expression. dir "-" is the limit from below, "+" from above, any other
// text both sides, which must agree. An infinite limit answers zoo.
Result<sym::Expr> sym_limit(const sym::Expr& expr, std::string_view var, const PyObj& point, std::string_view dir);
// The same at a point that is already an expression.
Result<sym::Expr> sym_limit_at(const sym::Expr& expr, std::string_view var, const sym::Expr& point,
                               std::string_view dir);

// x = d/t with d = +1 (x -> +oo) or -1 (x -> -oo). No fallback.
Modelled<LimitValue> sym_limit_at_infinity(const sym::Expr& expr, std::string_view var, int d);
// x = a + d*t with d = +1 (from above) or -1 (from below); when the expansion
// is not modelled, the leading Taylor terms of numerator and denominator
// decide, or Unsupported "limit at a point: {}" names why not.
Result<LimitValue> sym_limit_at_point(const sym::Expr& expr, std::string_view var, const sym::Expr& a, int d);
// The limit read off the series of expr with the variable standing for
// var_series.
Modelled<LimitValue> series_leading_limit(const sym::Expr& expr, std::string_view var, const Expansion& var_series);

// The first nonvanishing Taylor term of f about var = a: its order (0..12)
// and coefficient; nothing when f is undefined there, every derivative up to
// the 12th vanishes, or the term is numerically below 1e-12.
struct TaylorLead {
  uint32_t k;
  sym::Expr c;
};
std::optional<TaylorLead> taylor_leading_term(const sym::Expr& f, std::string_view var, const sym::Expr& a);

// Two constant limits that differ by more than 1e-12 relative (at least 1);
// a failed evaluation counts as not different.
bool limit_values_differ(const sym::Expr& a, const sym::Expr& b);
// Finite as its value, Infinite as zoo, Undetermined as err_limit_undetermined.
Result<sym::Expr> limit_value_to_expr(const LimitValue& v);

// Value "the limit does not exist or could not be determined".
PyErr err_limit_undetermined();

}  // namespace ko::limits
