// Container operations with Python's semantics: subscripts, slices, item
// assignment, membership and len(); iteration, the for-loop iterator and the
// builtins that consume a whole iterable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "py/value.h"

namespace ko {

// ---- Subscripts, slices, item assignment, membership, length -----------------

// obj[index]: Str, List, Tuple by integer index; Dict by key (found by ==);
// Match by group number or name.
PyResult py_getitem(const PyObj& obj, const PyObj& index);
// obj[start:stop], always forward with step 1; an absent bound is nullopt.
// A Str gives a Str, a Tuple a Tuple, anything iterable else a List.
PyResult py_slice(const PyObj& obj, std::optional<int64_t> start, std::optional<int64_t> stop);
// obj[index] = value on a List or a Dict; gives None. The value is consumed
// (released on failure too).
PyResult py_setitem(const PyObj& obj, const PyObj& index, PyObj value);
// x in container: a Bool.
PyResult py_contains(const PyObj& container, const PyObj& x);
// len(x): an Int (code points for a Str).
PyResult py_len(const PyObj& x);

// ---- Iteration -----------------------------------------------------------------

// The items of v as a new vector: a Str's one-character Strs, a List's, Tuple's
// or Set's items, a Dict's keys. Other kinds: Type "object is not iterable".
Result<std::vector<PyObj>> py_iterate(const PyObj& v);

// The state of one for-loop. Over a List the loop reads the List live (items
// appended in the body are visited); any other value is copied at the start.
class PyIter {
 public:
  static PyIter live_list(PyObj list) { return PyIter(std::move(list), {}); }
  static PyIter materialised(std::vector<PyObj> items) { return PyIter(PyObj(), std::move(items)); }
  // The next item, or nothing at the end.
  std::optional<PyObj> next();

 private:
  PyIter(PyObj list, std::vector<PyObj> items) : list_(std::move(list)), items_(std::move(items)) {}
  PyObj list_;  // the List read live, or None for a materialised loop
  std::vector<PyObj> items_;
  size_t pos_ = 0;
};

Result<PyIter> py_iter(const PyObj& v);
inline std::optional<PyObj> py_iter_next(PyIter& it) { return it.next(); }

// A walk over a run of values (the positional arguments of a call, the items
// of a vector). The steps below keep an error in the caller's slot; once the
// slot holds one, they report the end.
struct PyRunCursor {
  PyArgs run;
  size_t next = 0;
};
// The next value of the run, materialised by py_iterate.
std::optional<std::vector<PyObj>> iterate_each_next(PyRunCursor& cur, std::optional<PyErr>& err);
// The next value of the run, converted by py_to_float.
std::optional<double> float_items_next(PyRunCursor& cur, std::optional<PyErr>& err);

// ---- Sequence builtins ---------------------------------------------------------

// sum(iterable, start); start defaults to the Int 0.
PyResult py_sum(const PyObj& iterable, const PyObj* start = nullptr);
// math.fsum: the correctly rounded sum of the items as doubles.
PyResult py_fsum(const PyObj& iterable);
// The same sum of doubles already at hand.
double fsum_doubles(std::span<const double> xs);
// zip(a, b) as a List of 2-Tuples, as long as the shorter input.
PyResult py_zip(const PyObj& a, const PyObj& b);
// enumerate(iterable, start) as a List of (index, item) Tuples.
PyResult py_enumerate(const PyObj& iterable, int64_t start = 0);
// reversed(iterable) as a new List.
PyResult py_reversed(const PyObj& iterable);
// min(...) or max(...): over the items of a single argument, else over the
// arguments themselves; the first extreme candidate wins ties.
PyResult py_min_max(PyArgs args, bool is_max);
// sorted(iterable, reverse=...) and sorted(iterable, key=f, reverse=...).
PyResult py_sorted(const PyObj& iterable, bool reverse = false);
PyResult py_sorted_key(const PyObj& iterable, const PyObj& key, bool reverse = false);
// set(iterable): the items with later equal ones dropped.
PyResult py_set_from(const PyObj& iterable);

}  // namespace ko
