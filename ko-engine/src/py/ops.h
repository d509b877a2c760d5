// Comparison and the arithmetic operators with Python's semantics across all
// number kinds. +, -, *, / and <, <= count one work-budget step each.
#pragma once

#include <optional>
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
// Sorts in place, stably, by py_cmp; the first comparison error is stored in
// *err (the sort still runs to the end).
void py_sort_values(std::vector<PyObj>& items, std::optional<PyErr>* err);
void py_sort_keyed(std::vector<std::pair<PyObj, PyObj>>& pairs, bool descending, std::optional<PyErr>* err);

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

}  // namespace ko
