// What mpmath.diff and mpmath.taylor ask of the symbolic layer: the
// expression behind a compiled function, its symbolic derivatives,
// derivatives at a point and Taylor coefficients. The symbolic layer
// implements these (sym/diff_bridge.cpp), so the multiprecision layer never
// includes it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "py/value.h"

namespace ko {

// The expression (an Expr value) and variable names of a live compiled
// function value; nothing for any other value.
struct CompiledFnExpr {
  PyObj expr;
  std::vector<std::string> names;
};
std::optional<CompiledFnExpr> compiled_fn_expr(const PyObj& f);
// sympy.diff of an Expr value with respect to the named variable.
PyResult sym_diff_by_name(const PyObj& expr, std::string_view name);
// A Function value that evaluates the Expr over the named variables (at the
// working precision when use_mp and the precision is above 53 bits).
PyResult sym_compile_value(const PyObj& expr, const std::vector<std::string>& names, bool use_mp);
// The partial derivative of the given orders (one per name) at the point,
// in doubles.
Result<double> sym_derivatives_at(const PyObj& expr, const std::vector<std::string>& names,
                                  std::span<const double> point, std::span<const uint64_t> orders);
// [c_0, ..., c_n] with c_k = f^(k)(x0) / k! of an Expr in the one named
// variable, in doubles; the evaluator's error when it fails there or when n
// passes its order bound.
Result<std::vector<double>> sym_taylor_coefficients(const PyObj& expr, std::string_view name, double x0,
                                                    uint64_t n);
// f'(x) estimated from calls of f (Ridders' extrapolation of central
// differences).
Result<double> numeric_diff_callable(const PyObj& f, double x);

}  // namespace ko
