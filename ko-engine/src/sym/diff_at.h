// Derivatives at a point: partial derivatives of any order (mixed ones
// included) of an expression from Taylor jets in doubles, and a first
// derivative of an opaque callable by Ridders' extrapolation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"
#include "sym/expr.h"

namespace ko::sym {

// The partial derivative of order orders[j] in each variable names[j] at the
// point (one entry per name in each list). Errors: those of a failed jet
// evaluation (err_from_eval_outcome), and a Value refusal of a mixed
// derivative that the directional derivatives cannot determine (too many
// unknowns for the directions, or a numerically singular fit).
Result<double> sym_derivatives_at(const Expr& e, std::span<const std::string> names, std::span<const double> point,
                                  std::span<const uint64_t> orders);

// Every k-tuple of non-negative integers with sum n, in lexicographic order
// ((0, ..., n) first). Nothing when k is 0 or the tuples would hold more than
// kMaxExponentTupleEntries numbers in all.
std::optional<std::vector<std::vector<uint64_t>>> exponent_tuples(uint64_t k, uint64_t n);
constexpr uint64_t kMaxExponentTupleEntries = uint64_t{1} << 22;

// The n-th derivative of t -> f(point + t*direction) at t = 0.
Result<double> sym_directional_derivative(const Expr& e, std::span<const std::string> names,
                                          std::span<const double> point, std::span<const double> direction,
                                          uint64_t n);

// The jet lookup that gives a name (point value, direction value) of its
// first position in the name list; without a direction the slope is 0.
struct DirectionLookup {
  std::span<const std::string> names;
  std::span<const double> point;
  std::span<const double> direction;  // empty: slope 0 for every name
  std::optional<std::pair<double, double>> operator()(std::string_view name) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return std::make_pair(point[i], direction.empty() ? 0.0 : direction[i]);
    return std::nullopt;
  }
};
inline DirectionLookup direction_lookup(std::span<const std::string> names, std::span<const double> point,
                                        std::span<const double> direction) {
  return DirectionLookup{names, point, direction};
}
inline DirectionLookup point_lookup(std::span<const std::string> names, std::span<const double> point) {
  return DirectionLookup{names, point, {}};
}

// Ridders' estimate of f'(x) for a Function value f called with one Float;
// the first failing call's error is returned.
Result<double> numeric_diff_callable(const PyObj& f, double x);

// One order from a value: float(value) truncated toward zero; negative
// values and NaN give 0, values of 2**64 or more the largest count.
Result<uint64_t> order_from_value(const PyObj& item);
// One step over an order list: the count of its first item, which is then
// dropped from `items`; nothing at the end of the list. A conversion error
// ends the list: the caller reports it.
std::optional<Result<uint64_t>> orders_iter_next(std::span<const PyObj>& items);

// The largest number of unknown mixed partials, and of active variables, that
// a mixed derivative is fitted for; beyond them the fit is refused.
constexpr size_t kMaxMixedUnknowns = 256;
constexpr size_t kMaxMixedVariables = 5;

}  // namespace ko::sym
