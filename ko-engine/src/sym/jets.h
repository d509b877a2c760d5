// Truncated Taylor series ("jets") of expressions in doubles.
//
// Every symbol gets a value and a slope; every operation then runs on the
// vectors of Taylor coefficients c0..cN of t -> f(x + t*v) at t = 0 by the
// recurrences of automatic differentiation: exact up to the rounding of
// double arithmetic, with no step size. The order of every accumulation is
// fixed (ascending k, the k = i term last) because callers compare digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"
#include "sym/eval.h"
#include "sym/expr.h"

namespace ko::sym {

// c0..cN; every jet of one evaluation has the same length N + 1.
using Jet = std::vector<double>;

// (value, slope) of a symbol by name for one evaluation, or nothing.
using JetLookup = FnRef<std::optional<std::pair<double, double>>(std::string_view)>;

// Bounds that keep a jet evaluation's time and memory in proportion: each
// jet multiplication costs about N*N/2 products, and an integer power n is
// n multiplications done one factor at a time (that order fixes the digits).
// Beyond them the evaluation ends with EvalIssue::TooLarge.
constexpr uint64_t kMaxJetOrder = 1000;
constexpr uint64_t kMaxJetIntPower = 1024;

// The jet of e of order `order`, or the first issue met: Undefined (unknown
// symbol, zoo, nan, Abs at 0), Pole (reciprocal or fractional power of a
// series with constant term 0, log at 0), NotReal (log of a negative number,
// asin/acos at or beyond +-1, a fractional power of a negative number),
// Infinite (an integer exponent beyond 32 bits) and TooLarge (the bounds above).
EvalResult<Jet> sym_taylor_jet_f64(const Expr& e, JetLookup lookup, uint64_t order);

// The seed of a one-variable Taylor expansion: the first variable is the
// point with slope 1; every other name has no value.
struct TaylorSeed {
  std::string first_name;
  double x0;
  std::optional<std::pair<double, double>> operator()(std::string_view name) const {
    if (name == first_name) return std::make_pair(x0, 1.0);
    return std::nullopt;
  }
};
// The seed for a compiled function's variables (at least one) at x0.
inline TaylorSeed taylor_seed_lookup(std::span<const std::string> variables, double x0) {
  return TaylorSeed{variables.empty() ? std::string() : variables[0], x0};
}

// The doubles as Float values, in order.
std::vector<PyObj> values_from_f64s(std::vector<double>&& xs);

}  // namespace ko::sym
