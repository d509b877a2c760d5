// Comparison and the arithmetic operators with Python's semantics across all
// number kinds. +, -, *, / and <, <= count one work-budget step each.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"

namespace ko {

enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1 };

// Equality, ordering and sorting.
bool py_eq(const PyObj& a, const PyObj& b);
Result<Ordering> py_cmp(const PyObj& a, const PyObj& b);
Result<bool> py_lt(const PyObj& a, const PyObj& b);
Result<bool> py_le(const PyObj& a, const PyObj& b);
bool py_set_subset(const PyObj& a, const PyObj& b);
std::vector<PyObj> py_dedup(std::vector<PyObj> items);
// Sorts in place, stably, by py_cmp; a failed comparison stores its error in
// *err, replacing any earlier one, and the sort still runs to the end.
void py_sort_values(std::vector<PyObj>& items, std::optional<PyErr>* err);
void py_sort_keyed(std::vector<std::pair<PyObj, PyObj>>& pairs, bool descending, std::optional<PyErr>* err);
// Exact comparison of real numbers (one side a BigInt or a Fraction): the
// ordering, nothing when a NaN took part, or Type "unsupported operand for <".
Result<std::optional<Ordering>> py_cmp_exact(const PyObj& a, const PyObj& b);
// Comparison at multiprecision (one side an Mpf); nothing when unordered.
std::optional<Ordering> py_cmp_mpf(const PyObj& a, const PyObj& b);

// Arithmetic.
PyResult py_add(const PyObj& a, const PyObj& b);
PyResult py_sub(const PyObj& a, const PyObj& b);
PyResult py_mul(const PyObj& a, const PyObj& b);
PyResult py_truediv(const PyObj& a, const PyObj& b);
PyResult py_neg(const PyObj& a);
PyResult py_iadd(const PyObj& a, const PyObj& b);
PyResult py_pow(const PyObj& a, const PyObj& b);
PyResult py_mod(const PyObj& a, const PyObj& b);
PyResult py_abs(const PyObj& a);
// An integer result under the size limit (Unsupported beyond 4194304 bits).
PyResult py_int_from_bigint_limited(mpz_class v);

// Type "unsupported operand for {op}".
PyErr err_unsupported_operand(std::string_view op);

// Operand pairs of the mixed-kind rules; each is nothing when its rule does
// not apply, and the caller tries the next rule.
using ComplexPair = std::pair<double, double>;
// One side a BigInt, the other an integer kind.
std::optional<std::pair<mpz_class, mpz_class>> py_to_bigint_pair(const PyObj& a, const PyObj& b);
// One side a Fraction, the other an exact rational.
std::optional<std::pair<mpq_class, mpq_class>> py_to_ratio_pair(const PyObj& a, const PyObj& b);
// One side a Fraction, the other a Float.
std::optional<std::pair<double, double>> py_fraction_float_pair(const PyObj& a, const PyObj& b);
// One side a Complex, and both convert to complex.
std::optional<std::pair<ComplexPair, ComplexPair>> py_to_complex_pair(const PyObj& a, const PyObj& b);
// Complex division in doubles, scaled by the larger divisor part;
// ZeroDivision for a zero divisor.
Result<ComplexPair> complex_div(ComplexPair a, ComplexPair b);

}  // namespace ko
