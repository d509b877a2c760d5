// Iteration and the builtins that consume a whole iterable: sum, math.fsum,
// zip, enumerate, reversed, min, max, sorted and set.
//
// A builtin that may run user code (a sort key) materialises its items first,
// so it never reads a container that the code could change; sum, fsum, min
// and max run none and read a List, Tuple or Set in place. Iteration is one
// level deep: a container that holds itself is walked like any other.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "py/containers.h"
#include "py/ops.h"
#include "py/unicode.h"
#include "py/work_budget.h"

namespace ko {

namespace {

bool is_int_kind(const PyObj& v) { return v.is(Kind::Int) || v.is(Kind::BigInt); }
bool is_intlike_kind(const PyObj& v) { return v.is(Kind::Bool) || is_int_kind(v); }
// The kinds that sum may add in plain doubles.
bool is_float_summable(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Float:
    case Kind::Mpf: return true;
    default: return false;
  }
}

std::vector<PyObj> str_chars(const std::string& text) {
  std::vector<PyObj> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t j = unicode::next_char(text, i);
    out.push_back(py_str_new(std::string_view(text).substr(i, j - i)));
    i = j;
  }
  return out;
}

PyObj int_at_offset(int64_t start, size_t i) {
  int64_t r;
  if (i <= static_cast<size_t>(INT64_MAX) && !__builtin_add_overflow(start, static_cast<int64_t>(i), &r))
    return PyObj::integer(r);
  mpz_class z(static_cast<signed long>(start));
  z += static_cast<unsigned long>(i);
  return py_int_from_bigint(std::move(z));
}

// The items of a value for a pass that runs no user code and changes no
// container (sum, fsum, min, max): a List's, Tuple's or Set's own storage is
// read in place instead of copied; a Str or a Dict is materialised.
class ItemsRead {
 public:
  static Result<ItemsRead> of(const PyObj& v) {
    ItemsRead r;
    if (v.is(Kind::List) || v.is(Kind::Tuple) || v.is(Kind::Set)) {
      r.holder_ = v;
    } else {
      KO_TRY(r.owned_, py_iterate(v));
    }
    return r;
  }
  std::span<const PyObj> items() const {
    if (holder_.is(Kind::Set)) return set_items_of(holder_);
    if (holder_.is(Kind::List) || holder_.is(Kind::Tuple)) return items_of(holder_);
    return owned_;
  }

 private:
  PyObj holder_;  // the container read in place, else None
  std::vector<PyObj> owned_;
};

// Integer phase of sum: exact, one work step per addition. Adding two Ints
// that do not overflow skips the general operator.
Status sum_integers(PyObj& total, std::span<const PyObj> items, size_t& i) {
  for (; i < items.size() && is_int_kind(total) && is_intlike_kind(items[i]); ++i) {
    const PyObj& x = items[i];
    if (total.is(Kind::Int) && !x.is(Kind::BigInt)) {
      int64_t r;
      int64_t y = x.is(Kind::Bool) ? int64_t(x.as_bool()) : x.as_int();
      if (!__builtin_add_overflow(total.as_int(), y, &r)) {
        KO_CHECK(py_work_tick());
        total = PyObj::integer(r);
        continue;
      }
    }
    KO_TRY(total, py_add(total, x));
  }
  return {};
}

// Float phase of sum: doubles with one compensation term (Neumaier), no
// work steps.
PyResult sum_floats(const PyObj& total, std::span<const PyObj> items, size_t i) {
  KO_TRY(double s, py_to_float(total));
  double c = 0.0;
  for (; i < items.size(); ++i) {
    KO_TRY(double x, py_to_float(items[i]));
    double t = s + x;
    if (std::fabs(s) >= std::fabs(x)) c += (s - t) + x;
    else c += (x - t) + s;
    s = t;
  }
  if (c != 0.0 && std::isfinite(c)) return PyObj::flt(s + c);
  return PyObj::flt(s);
}

}  // namespace

Result<std::vector<PyObj>> py_iterate(const PyObj& v) {
  switch (v.kind()) {
    case Kind::Str: return str_chars(str_of(v));
    case Kind::List:
    case Kind::Tuple: return items_of(v);
    case Kind::Set: return set_items_of(v);
    case Kind::Dict: {
      const auto& pairs = dict_items_of(v);
      std::vector<PyObj> keys;
      keys.reserve(pairs.size());
      for (const auto& p : pairs) keys.push_back(p.first);
      return keys;
    }
    default: return PyErr::type("object is not iterable");
  }
}

std::optional<PyObj> PyIter::next() {
  if (list_.is(Kind::List)) {
    // The length is read afresh at every step: the loop body may have grown
    // or shrunk the list.
    const auto& items = items_of(list_);
    if (pos_ < items.size()) return items[pos_++];
    return std::nullopt;
  }
  if (pos_ < items_.size()) return std::move(items_[pos_++]);
  return std::nullopt;
}

Result<PyIter> py_iter(const PyObj& v) {
  if (v.is(Kind::List)) return PyIter::live_list(v);
  KO_TRY(std::vector<PyObj> items, py_iterate(v));
  return PyIter::materialised(std::move(items));
}

std::optional<std::vector<PyObj>> iterate_each_next(PyRunCursor& cur, std::optional<PyErr>& err) {
  if (err || cur.next >= cur.run.size()) return std::nullopt;
  auto r = py_iterate(cur.run[cur.next++]);
  if (!r) {
    err = std::move(r).err();
    return std::nullopt;
  }
  return std::move(r).value();
}

std::optional<double> float_items_next(PyRunCursor& cur, std::optional<PyErr>& err) {
  if (err || cur.next >= cur.run.size()) return std::nullopt;
  auto r = py_to_float(cur.run[cur.next++]);
  if (!r) {
    err = std::move(r).err();
    return std::nullopt;
  }
  return *r;
}

PyResult py_sum(const PyObj& iterable, const PyObj* start) {
  PyObj total = start ? *start : PyObj::integer(0);
  KO_TRY(ItemsRead read, ItemsRead::of(iterable));
  std::span<const PyObj> items = read.items();
  size_t i = 0;
  KO_CHECK(sum_integers(total, items, i));
  if (i == items.size()) return total;
  if (is_float_summable(total) && std::all_of(items.begin() + i, items.end(), is_float_summable))
    return sum_floats(total, items, i);
  for (; i < items.size(); ++i) {
    KO_TRY(total, py_add(total, items[i]));
  }
  return total;
}

namespace {

// The sum in double-double (each addition's error carried apart, as in
// Ogita, Rump and Oishi's Sum2), whose exact value s + c lies within
// gamma(n)^2 sum |x| of the sum: the correctly rounded sum where every
// value within that bound rounds to one double, as it does for nearly every
// input, at a tenth of the partials' cost (rules sum their terms by the
// thousand); nothing where the bound reaches a rounding edge (a tie, a sum
// near 0, a 0 whose sign the partials keep) or a part is not finite, or
// so small that the error terms underflow.
std::optional<double> fsum_within_bound(std::span<const double> xs) {
  double s = 0, c = 0, magnitude = 0;
  for (double x : xs) {
    const double t = s + x;
    const double z = t - s;
    c += (s - (t - z)) + (x - z);
    s = t;
    magnitude += std::fabs(x);
  }
  if (!std::isfinite(s) || !std::isfinite(c) || !std::isfinite(magnitude) || magnitude < 0x1p-900) return std::nullopt;
  const double n = double(xs.size());
  const double gamma = n * 0x1p-53 / (1 - n * 0x1p-53);
  // Four times the bound: the magnitude rounds too, and c +- bound rounds
  // by less than a unit of c, which lies below the bound over n.
  const double bound = 4 * gamma * gamma * magnitude;
  const double lo = s + (c - bound), hi = s + (c + bound);
  if (lo != hi || lo == 0) return std::nullopt;
  return lo;
}

}  // namespace

// Shewchuk's exact partials with the final half-way correction, after the
// bounded double-double sum where that decides. Infinities and NaN take
// the same path as finite values, so they come out as NaN.
double fsum_doubles(std::span<const double> xs) {
  if (std::optional<double> bounded = fsum_within_bound(xs)) return *bounded;
  std::vector<double> partials;
  partials.reserve(16);
  for (double x : xs) {
    size_t j = 0;
    for (double y : partials) {
      if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
      double hi = x + y;
      double lo = y - (hi - x);
      if (lo != 0.0 || std::isnan(lo)) partials[j++] = lo;
      x = hi;
    }
    partials.resize(j);
    partials.push_back(x);
  }
  if (partials.empty()) return 0.0;
  size_t n = partials.size();
  double hi = partials[--n];
  double lo = 0.0;
  while (n > 0) {
    double x = hi;
    double y = partials[--n];
    hi = x + y;
    lo = y - (hi - x);
    if (lo != 0.0 || std::isnan(lo)) break;
  }
  // Round half-way cases the way the exact sum says: the partials below the
  // stopping point decide which way the tie goes.
  if (n > 0 && ((lo < 0.0 && partials[n - 1] < 0.0) || (lo > 0.0 && partials[n - 1] > 0.0))) {
    double y2 = lo * 2.0;
    double x2 = hi + y2;
    if (y2 == x2 - hi) hi = x2;
  }
  return hi;
}

PyResult py_fsum(const PyObj& iterable) {
  KO_TRY(ItemsRead read, ItemsRead::of(iterable));
  std::span<const PyObj> items = read.items();
  std::vector<double> xs;
  xs.reserve(items.size());
  for (const PyObj& item : items) {
    KO_TRY(double x, py_to_float(item));
    xs.push_back(x);
  }
  return PyObj::flt(fsum_doubles(xs));
}

PyResult py_zip(const PyObj& a, const PyObj& b) {
  KO_TRY(std::vector<PyObj> xs, py_iterate(a));
  KO_TRY(std::vector<PyObj> ys, py_iterate(b));
  size_t n = std::min(xs.size(), ys.size());
  std::vector<PyObj> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(py_tuple_new({std::move(xs[i]), std::move(ys[i])}));
  return py_list_new(std::move(out));
}

PyResult py_enumerate(const PyObj& iterable, int64_t start) {
  KO_TRY(std::vector<PyObj> items, py_iterate(iterable));
  std::vector<PyObj> out;
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) out.push_back(py_tuple_new({int_at_offset(start, i), std::move(items[i])}));
  return py_list_new(std::move(out));
}

PyResult py_reversed(const PyObj& iterable) {
  KO_TRY(std::vector<PyObj> items, py_iterate(iterable));
  std::reverse(items.begin(), items.end());
  return py_list_new(std::move(items));
}

PyResult py_min_max(PyArgs args, bool is_max) {
  const char* name = is_max ? "max" : "min";
  if (args.empty()) return PyErr::type(std::string(name) + " expected at least 1 argument, got 0");
  std::optional<ItemsRead> read;
  PyArgs cands = args;
  if (args.size() == 1) {
    KO_TRY(read, ItemsRead::of(args[0]));
    cands = read->items();
  }
  if (cands.empty()) return PyErr::value(std::string(name) + "() arg is an empty sequence");
  size_t best = 0;
  for (size_t j = 1; j < cands.size(); ++j) {
    KO_TRY(bool take, is_max ? py_lt(cands[best], cands[j]) : py_lt(cands[j], cands[best]));
    if (take) best = j;
  }
  return cands[best];
}

PyResult py_sorted(const PyObj& iterable, bool reverse) {
  KO_TRY(std::vector<PyObj> items, py_iterate(iterable));
  std::optional<PyErr> err;
  py_sort_values(items, &err);
  if (err) return std::move(*err);
  // Reversing after an ascending sort puts equal items in reverse input order.
  if (reverse) std::reverse(items.begin(), items.end());
  return py_list_new(std::move(items));
}

PyResult py_sorted_key(const PyObj& iterable, const PyObj& key, bool reverse) {
  KO_TRY(std::vector<PyObj> items, py_iterate(iterable));
  std::vector<std::pair<PyObj, PyObj>> keyed;
  keyed.reserve(items.size());
  for (PyObj& item : items) {
    KO_TRY(PyObj k, py_call(key, PyArgs(&item, 1)));
    keyed.emplace_back(std::move(k), std::move(item));
  }
  std::optional<PyErr> err;
  py_sort_keyed(keyed, reverse, &err);
  if (err) return std::move(*err);
  std::vector<PyObj> out;
  out.reserve(keyed.size());
  for (auto& p : keyed) out.push_back(std::move(p.second));
  return py_list_new(std::move(out));
}

PyResult py_set_from(const PyObj& iterable) {
  KO_TRY(std::vector<PyObj> items, py_iterate(iterable));
  return py_set_new(py_dedup(std::move(items)));
}

}  // namespace ko
