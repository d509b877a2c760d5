// sympy.summation: the sum of a summand from an integer start to infinity in
// closed form, or a stated reason why not.
//
// Covered summands are finite sums of items R^n N(n)/D(n) (a rational
// function with rational coefficients times a geometric factor with a
// rational ratio) and p-series c / n^s with a rational s that is not an
// integer. The answer is a canonical sum of a rational, rational multiples
// of even powers of pi and rational multiples of logarithms of rationals;
// zoo when the sum diverges; nan when the engine gives it no value.
#pragma once

#include <cstdint>
#include <string_view>

#include "py/result.h"
#include "sym/expr.h"

namespace ko::sums {

// Starts beyond this magnitude are refused.
constexpr int64_t kMaxSummationStart = 100000;

Result<sym::Expr> sym_summation(const sym::Expr& summand, std::string_view index, int64_t start);

// sympy.summation(summand, (index, start, oo)) as the by-name dispatcher
// calls it (sym/limits_hook.h: ko::sym::sympy_summation) is sym_summation
// with its answer wrapped as an expression value.

}  // namespace ko::sums
