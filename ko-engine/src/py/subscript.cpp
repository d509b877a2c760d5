// Subscripts, slices, item assignment, membership and len().
//
// Dict keys are never hashed: lookups scan the pairs in insertion order with
// ==, the stored key as the left operand. Text positions count code points.
#include <algorithm>

#include "py/containers.h"
#include "py/ops.h"
#include "py/pyre.h"
#include "py/repr.h"
#include "py/unicode.h"

namespace ko {

namespace {

// A Python index into n items: negative counts from the end; anything still
// outside 0..n-1 (compared unsigned, so a still-negative index too) is Index.
Result<size_t> normalise_index(const PyObj& index, size_t n) {
  KO_TRY(int64_t i, py_to_i64(index));
  uint64_t u = static_cast<uint64_t>(i < 0 ? i + static_cast<int64_t>(n) : i);
  if (u >= n) return PyErr::index();
  return static_cast<size_t>(u);
}

// Position of the first pair whose key == k, or the pair count.
size_t dict_find(const std::vector<std::pair<PyObj, PyObj>>& pairs, const PyObj& k) {
  size_t i = 0;
  while (i < pairs.size() && !py_eq(pairs[i].first, k)) ++i;
  return i;
}

PyResult str_char_at(const PyObj& s, const PyObj& index) {
  const std::string& text = str_of(s);
  KO_TRY(size_t k, normalise_index(index, unicode::char_count(text)));
  size_t at = unicode::byte_offset_of(text, k);
  return py_str_new(std::string_view(text).substr(at, unicode::next_char(text, at) - at));
}

// The selected range [lo, hi) of n items for start/stop bounds.
std::pair<size_t, size_t> slice_bounds(size_t n, std::optional<int64_t> start, std::optional<int64_t> stop) {
  const int64_t sn = static_cast<int64_t>(n);
  int64_t lo = 0, hi = sn;
  if (start) {
    int64_t s = *start < 0 ? *start + sn : *start;
    lo = std::min(std::max<int64_t>(s, 0), sn);
  }
  if (stop) {
    int64_t t = *stop < 0 ? *stop + sn : *stop;
    hi = std::min(std::max<int64_t>(t, 0), sn);
  }
  if (lo >= hi) return {0, 0};
  return {static_cast<size_t>(lo), static_cast<size_t>(hi)};
}

}  // namespace

PyResult py_getitem(const PyObj& obj, const PyObj& index) {
  switch (obj.kind()) {
    case Kind::Str: return str_char_at(obj, index);
    case Kind::List:
    case Kind::Tuple: {
      const auto& items = items_of(obj);
      KO_TRY(size_t i, normalise_index(index, items.size()));
      return items[i];
    }
    case Kind::Dict: {
      const auto& pairs = dict_items_of(obj);
      size_t i = dict_find(pairs, index);
      if (i == pairs.size()) return PyErr::key(py_repr(index));
      return pairs[i].second;
    }
    case Kind::Match: return re_group_index(obj, index);
    default: return PyErr::type("object is not subscriptable");
  }
}

PyResult py_slice(const PyObj& obj, std::optional<int64_t> start, std::optional<int64_t> stop) {
  switch (obj.kind()) {
    case Kind::Str: {
      // Cut the bytes at the code-point bounds instead of building one Str
      // per character.
      const std::string& text = str_of(obj);
      auto [lo, hi] = slice_bounds(unicode::char_count(text), start, stop);
      size_t b0 = unicode::byte_offset_of(text, lo);
      size_t b1 = b0;
      for (size_t k = lo; k < hi; ++k) b1 = unicode::next_char(text, b1);
      return py_str_new(std::string_view(text).substr(b0, b1 - b0));
    }
    case Kind::List:
    case Kind::Tuple: {
      const auto& items = items_of(obj);
      auto [lo, hi] = slice_bounds(items.size(), start, stop);
      std::vector<PyObj> out(items.begin() + lo, items.begin() + hi);
      return obj.is(Kind::Tuple) ? py_tuple_new(std::move(out)) : py_list_new(std::move(out));
    }
    default: {
      KO_TRY(std::vector<PyObj> items, py_iterate(obj));
      auto [lo, hi] = slice_bounds(items.size(), start, stop);
      std::vector<PyObj> out(std::make_move_iterator(items.begin() + lo), std::make_move_iterator(items.begin() + hi));
      return py_list_new(std::move(out));
    }
  }
}

PyResult py_setitem(const PyObj& obj, const PyObj& index, PyObj value) {
  switch (obj.kind()) {
    case Kind::List: {
      auto& items = items_of(obj);
      KO_TRY(size_t i, normalise_index(index, items.size()));
      // Swap first so the old item is released after the list is consistent.
      std::swap(items[i], value);
      return PyObj::none();
    }
    case Kind::Dict: {
      auto& pairs = dict_items_of(obj);
      size_t i = dict_find(pairs, index);
      if (i == pairs.size()) pairs.emplace_back(index, std::move(value));
      else std::swap(pairs[i].second, value);
      return PyObj::none();
    }
    default: return PyErr::type("object does not support item assignment");
  }
}

PyResult py_contains(const PyObj& container, const PyObj& x) {
  switch (container.kind()) {
    case Kind::Str:
      if (!x.is(Kind::Str)) return PyErr::type("a str is required");
      return PyObj::boolean(str_of(container).find(str_of(x)) != std::string::npos);
    case Kind::Dict: {
      const auto& pairs = dict_items_of(container);
      return PyObj::boolean(dict_find(pairs, x) != pairs.size());
    }
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set: {
      // == never changes a value, so the items are scanned in place.
      const auto& items = container.is(Kind::Set) ? set_items_of(container) : items_of(container);
      for (const PyObj& item : items)
        if (py_eq(item, x)) return PyObj::boolean(true);
      return PyObj::boolean(false);
    }
    default: return py_iterate(container).err();  // not iterable
  }
}

PyResult py_len(const PyObj& x) {
  size_t n;
  switch (x.kind()) {
    case Kind::Str: n = unicode::char_count(str_of(x)); break;
    case Kind::List:
    case Kind::Tuple: n = items_of(x).size(); break;
    case Kind::Dict: n = dict_items_of(x).size(); break;
    case Kind::Set: n = set_items_of(x).size(); break;
    default: return PyErr::type("object has no len()");
  }
  return PyObj::integer(static_cast<int64_t>(n));
}

}  // namespace ko
