// Methods by name of numbers, lists, tuples, dicts and sets, and the
// dispatcher that routes every method call by the receiver's kind.
//
// Items are found with == in insertion order (values are never hashed).
// Arguments are copied or materialised before the receiver is written, so a
// container may be passed to its own methods.
#include "py/methods.h"

#include <algorithm>
#include <cmath>

#include "py/containers.h"
#include "py/ops.h"
#include "py/pyre.h"
#include "py/repr.h"
#include "py/str_methods.h"
#include "py/sym_bridge.h"

namespace ko {

namespace {

PyErr err_no_method(std::string_view name) { return PyErr::unsupported("method ." + std::string(name)); }

// Position of the first item == x (the item as left operand), or the size.
size_t find_equal(const std::vector<PyObj>& items, const PyObj& x) {
  size_t i = 0;
  while (i < items.size() && !py_eq(items[i], x)) ++i;
  return i;
}

bool contains_equal(const std::vector<PyObj>& items, const PyObj& x) { return find_equal(items, x) != items.size(); }

// Removes the item at i; the removed item is handed back so that it is
// released only after the vector is consistent again.
PyObj take_at(std::vector<PyObj>& items, size_t i) {
  PyObj out = std::move(items[i]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  return out;
}

// Replaces the contents; the old items are released after the swap.
template <class V>
void replace_contents(V& target, V fresh) {
  target.swap(fresh);
}

// ---- Numbers -------------------------------------------------------------------

PyObj bit_length_of(const PyObj& v) {
  if (v.is(Kind::BigInt)) return PyObj::integer(static_cast<int64_t>(mpz_sizeinbase(bigint_of(v).get_mpz_t(), 2)));
  int64_t i = v.is(Kind::Bool) ? int64_t(v.as_bool()) : v.as_int();
  // The magnitude as unsigned, so the most negative Int has 2**63.
  uint64_t mag = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  return PyObj::integer(mag == 0 ? 0 : 64 - __builtin_clzll(mag));
}

PyResult number_method(const PyObj& v, std::string_view name) {
  const bool integral = v.is(Kind::Bool) || v.is(Kind::Int) || v.is(Kind::BigInt);
  if (name == "conjugate") {
    if (v.is(Kind::Bool)) return PyObj::integer(v.as_bool() ? 1 : 0);
    if (v.is(Kind::Complex)) return PyObj::complex(v.re(), -v.im());
    return v;
  }
  if (name == "is_integer" && !v.is(Kind::Complex)) {
    if (integral) return PyObj::boolean(true);
    if (v.is(Kind::Float)) {
      double x = v.as_float();
      return PyObj::boolean(std::isfinite(x) && x == std::trunc(x));
    }
    return PyObj::boolean(mpz_cmp_ui(fraction_of(v).get_den_mpz_t(), 1) == 0);
  }
  if (name == "bit_length" && integral) return bit_length_of(v);
  return err_no_method(name);
}

// ---- Lists and tuples ----------------------------------------------------------------

PyResult seq_index(const std::vector<PyObj>& items, PyArgs args) {
  KO_TRY(PyObj x, py_arg(args, 0, "index"));
  size_t i = find_equal(items, x);
  if (i == items.size()) return PyErr::value(py_repr(x) + " is not in list");
  return PyObj::integer(static_cast<int64_t>(i));
}

PyResult seq_count(const std::vector<PyObj>& items, PyArgs args) {
  KO_TRY(PyObj x, py_arg(args, 0, "count"));
  int64_t n = 0;
  for (const PyObj& item : items) n += py_eq(item, x);
  return PyObj::integer(n);
}

PyResult tuple_method(const PyObj& t, std::string_view name, PyArgs args) {
  if (name == "index") return seq_index(items_of(t), args);
  if (name == "count") return seq_count(items_of(t), args);
  return err_no_method(name);
}

PyResult list_insert(std::vector<PyObj>& items, PyArgs args) {
  KO_TRY(PyObj iv, py_arg(args, 0, "insert"));
  KO_TRY(int64_t i, py_to_i64(iv));
  KO_TRY(PyObj x, py_arg(args, 1, "insert"));
  const int64_t n = static_cast<int64_t>(items.size());
  if (i < 0) i = std::max<int64_t>(i + n, 0);
  i = std::min(i, n);
  items.insert(items.begin() + i, std::move(x));
  return PyObj::none();
}

PyResult list_pop(std::vector<PyObj>& items, PyArgs args) {
  if (items.empty()) return PyErr::index();
  if (args.empty()) {
    PyObj out = std::move(items.back());
    items.pop_back();
    return out;
  }
  KO_TRY(int64_t i, py_to_i64(args[0]));
  const int64_t n = static_cast<int64_t>(items.size());
  if (i < 0) i += n;
  if (i < 0 || i >= n) return PyErr::index();
  return take_at(items, static_cast<size_t>(i));
}

PyResult list_method(const PyObj& l, std::string_view name, PyArgs args) {
  auto& items = items_of(l);
  if (name == "append") {
    KO_TRY(PyObj x, py_arg(args, 0, "append"));
    items.push_back(std::move(x));
    return PyObj::none();
  }
  if (name == "appendleft") {
    KO_TRY(PyObj x, py_arg(args, 0, "appendleft"));
    items.insert(items.begin(), std::move(x));
    return PyObj::none();
  }
  if (name == "extend") {
    KO_TRY(PyObj it, py_arg(args, 0, "extend"));
    // Materialised first: a list extended by itself gains its items once.
    KO_TRY(std::vector<PyObj> more, py_iterate(it));
    items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return PyObj::none();
  }
  if (name == "insert") return list_insert(items, args);
  if (name == "remove") {
    KO_TRY(PyObj x, py_arg(args, 0, "remove"));
    size_t i = find_equal(items, x);
    if (i == items.size()) return PyErr::value("list.remove(x): x not in list");
    take_at(items, i);
    return PyObj::none();
  }
  if (name == "pop") return list_pop(items, args);
  if (name == "popleft") {
    if (items.empty()) return PyErr::index();
    return take_at(items, 0);
  }
  if (name == "reverse") {
    std::reverse(items.begin(), items.end());
    return PyObj::none();
  }
  if (name == "index") return seq_index(items, args);
  if (name == "count") return seq_count(items, args);
  if (name == "clear") {
    replace_contents(items, {});
    return PyObj::none();
  }
  if (name == "copy") return py_list_new(items);
  // Set-like methods that lists answer too: membership by ==, order kept.
  if (name == "add") {
    KO_TRY(PyObj x, py_arg(args, 0, "add"));
    if (!contains_equal(items, x)) items.push_back(std::move(x));
    return PyObj::none();
  }
  if (name == "update") {
    KO_TRY(PyObj it, py_arg(args, 0, "update"));
    KO_TRY(std::vector<PyObj> more, py_iterate(it));
    for (PyObj& x : more)
      if (!contains_equal(items, x)) items.push_back(std::move(x));
    return PyObj::none();
  }
  if (name == "discard") {
    KO_TRY(PyObj x, py_arg(args, 0, "discard"));
    size_t i = find_equal(items, x);
    if (i != items.size()) take_at(items, i);
    return PyObj::none();
  }
  return err_no_method(name);
}

// ---- Dicts ---------------------------------------------------------------------

using Pairs = std::vector<std::pair<PyObj, PyObj>>;

size_t find_key(const Pairs& pairs, const PyObj& k) {
  size_t i = 0;
  while (i < pairs.size() && !py_eq(pairs[i].first, k)) ++i;
  return i;
}

PyResult dict_pop(Pairs& pairs, PyArgs args) {
  KO_TRY(PyObj k, py_arg(args, 0, "pop"));
  size_t i = find_key(pairs, k);
  if (i == pairs.size()) {
    if (args.size() > 1) return args[1];
    return PyErr::key(py_repr(k));
  }
  auto taken = std::move(pairs[i]);
  pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
  return std::move(taken.second);
}

PyResult dict_setdefault(const PyObj& d, PyArgs args) {
  KO_TRY(PyObj k, py_arg(args, 0, "setdefault"));
  const Pairs& pairs = dict_items_of(d);
  size_t i = find_key(pairs, k);
  if (i != pairs.size()) return pairs[i].second;
  KO_TRY(PyObj dflt, py_arg(args, 1, "setdefault"));
  KO_CHECK(py_setitem(d, k, dflt));
  return dflt;
}

PyResult dict_update(const PyObj& d, PyArgs args) {
  KO_TRY(PyObj other, py_arg(args, 0, "update"));
  if (!other.is(Kind::Dict)) return PyErr::unsupported("dict.update with a non-dict");
  // Updating a dict with itself sets every pair to itself: nothing changes,
  // and writing the pairs while reading them is avoided.
  if (other.heap() == d.heap()) return PyObj::none();
  for (const auto& [k, v] : dict_items_of(other)) KO_CHECK(py_setitem(d, k, v));
  return PyObj::none();
}

PyResult dict_method(const PyObj& d, std::string_view name, PyArgs args) {
  Pairs& pairs = dict_items_of(d);
  if (name == "get") {
    KO_TRY(PyObj k, py_arg(args, 0, "get"));
    size_t i = find_key(pairs, k);
    if (i != pairs.size()) return pairs[i].second;
    return args.size() > 1 ? args[1] : PyObj::none();
  }
  if (name == "pop") return dict_pop(pairs, args);
  if (name == "setdefault") return dict_setdefault(d, args);
  if (name == "update") return dict_update(d, args);
  if (name == "keys" || name == "values") {
    const bool keys = name == "keys";
    std::vector<PyObj> out;
    out.reserve(pairs.size());
    for (const auto& p : pairs) out.push_back(keys ? p.first : p.second);
    return py_list_new(std::move(out));
  }
  if (name == "items") {
    std::vector<PyObj> out;
    out.reserve(pairs.size());
    for (const auto& p : pairs) out.push_back(py_tuple_new({p.first, p.second}));
    return py_list_new(std::move(out));
  }
  if (name == "copy") return py_dict_new(pairs);
  if (name == "clear") {
    replace_contents(pairs, {});
    return PyObj::none();
  }
  return err_no_method(name);
}

// ---- Sets ----------------------------------------------------------------------

bool in_any(const std::vector<PyObj>& items, const PyObj& x) {
  for (const PyObj& item : items)
    if (py_eq(x, item)) return true;
  return false;
}

// The receiver's items kept or dropped by whether they occur in every
// argument (intersection) or in none (difference).
std::vector<PyObj> set_filter(const std::vector<PyObj>& items, const std::vector<std::vector<PyObj>>& others,
                              bool keep_common) {
  std::vector<PyObj> out;
  for (const PyObj& x : items) {
    bool keep = keep_common ? std::all_of(others.begin(), others.end(), [&](const auto& o) { return in_any(o, x); })
                            : std::none_of(others.begin(), others.end(), [&](const auto& o) { return in_any(o, x); });
    if (keep) out.push_back(x);
  }
  return out;
}

std::vector<PyObj> set_union(const std::vector<PyObj>& items, std::vector<std::vector<PyObj>>& others) {
  std::vector<PyObj> out = items;
  for (auto& o : others)
    for (PyObj& x : o)
      if (!contains_equal(out, x)) out.push_back(std::move(x));
  return out;
}

std::vector<PyObj> set_symmetric_difference(const std::vector<PyObj>& items, std::vector<PyObj> other) {
  std::vector<PyObj> b = py_dedup(std::move(other));
  std::vector<PyObj> out;
  for (const PyObj& x : items)
    if (!in_any(b, x)) out.push_back(x);
  for (PyObj& y : b)
    if (!contains_equal(items, y)) out.push_back(std::move(y));
  return out;
}

// add, discard and remove read one argument and never iterate it.
std::optional<PyResult> set_member_method(const PyObj& s, std::string_view name, PyArgs args) {
  const bool add = name == "add", discard = name == "discard", remove = name == "remove";
  if (!add && !discard && !remove) return std::nullopt;
  auto x = py_arg(args, 0, name);
  if (!x) return PyResult(std::move(x).err());
  auto& items = set_items_of(s);
  size_t i = find_equal(items, *x);
  if (add) {
    if (i == items.size()) items.push_back(std::move(x).value());
  } else if (i != items.size()) {
    take_at(items, i);
  } else if (remove) {
    return PyResult(PyErr::key(py_repr(*x)));
  }
  return PyResult(PyObj::none());
}

PyResult set_method(const PyObj& s, std::string_view name, PyArgs args) {
  if (auto r = set_member_method(s, name, args)) return std::move(*r);

  // Every other name first materialises all its arguments, in order; only
  // then is the name looked at. The copies also make it safe to pass the
  // receiver as an argument.
  std::vector<std::vector<PyObj>> others;
  others.reserve(args.size());
  std::optional<PyErr> err;
  PyRunCursor cur{args};
  while (auto items = iterate_each_next(cur, err)) others.push_back(std::move(*items));
  if (err) return std::move(*err);

  auto& items = set_items_of(s);
  if (name == "pop") {
    if (items.empty()) return PyErr::key("'pop from an empty set'");
    return take_at(items, 0);
  }
  if (name == "clear") {
    replace_contents(items, {});
    return PyObj::none();
  }
  if (name == "copy") return py_set_new(items);
  if (name == "union") return py_set_new(set_union(items, others));
  if (name == "update") {
    replace_contents(items, set_union(items, others));
    return PyObj::none();
  }
  if (name == "intersection") return py_set_new(set_filter(items, others, true));
  if (name == "intersection_update") {
    replace_contents(items, set_filter(items, others, true));
    return PyObj::none();
  }
  if (name == "difference") return py_set_new(set_filter(items, others, false));
  if (name == "difference_update") {
    replace_contents(items, set_filter(items, others, false));
    return PyObj::none();
  }
  const bool sym = name == "symmetric_difference", sub = name == "issubset", sup = name == "issuperset",
             disj = name == "isdisjoint";
  if (!sym && !sub && !sup && !disj) return PyErr::unsupported("method set." + std::string(name));
  if (others.empty()) return py_arg(args, 0, name).err();  // the missing-argument error
  std::vector<PyObj>& other = others[0];
  if (sym) return py_set_new(set_symmetric_difference(items, std::move(other)));
  if (sub) return PyObj::boolean(std::all_of(items.begin(), items.end(), [&](const PyObj& x) { return in_any(other, x); }));
  if (sup) return PyObj::boolean(std::all_of(other.begin(), other.end(), [&](const PyObj& y) { return in_any(items, y); }));
  return PyObj::boolean(std::none_of(items.begin(), items.end(), [&](const PyObj& x) { return in_any(other, x); }));
}

}  // namespace

PyResult call_method(const PyObj& receiver, std::string_view name, PyArgs args) {
  switch (receiver.kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Float:
    case Kind::Fraction:
    case Kind::Complex: return number_method(receiver, name);
    case Kind::Str: return str_method(receiver, name, args);
    case Kind::List: return list_method(receiver, name, args);
    case Kind::Tuple: return tuple_method(receiver, name, args);
    case Kind::Dict: return dict_method(receiver, name, args);
    case Kind::Set: return set_method(receiver, name, args);
    case Kind::Pattern:
    case Kind::Match: return re_value_method(receiver, name, args);
    case Kind::Expr:
    case Kind::Poly: return sym_call_method(receiver, name, args);
    case Kind::None:
    case Kind::Function:
    case Kind::Mpf: break;
  }
  return err_no_method(name);
}

}  // namespace ko
