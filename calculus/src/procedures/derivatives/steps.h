// The steps the derivative procedures are written in: the hand-written and
// sympy-named routines called by name, and Dict access by key text.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "handwritten/registry.h"
#include "py/containers.h"
#include "py/sym_bridge.h"
#include "py/value.h"

namespace ko::calculus::steps {

inline PyResult hw(std::string_view key, std::initializer_list<PyObj> args) {
  const std::vector<PyObj> v(args);
  return hw::call_handwritten(key, v);
}

inline PyResult sympy(std::string_view name, std::initializer_list<PyObj> args) {
  const std::vector<PyObj> v(args);
  return call_sympy(name, v);
}

// "calculus:parse_expr"(text) in x, or with the given names.
inline PyResult parse(const PyObj& text) { return hw("calculus:parse_expr", {text}); }
inline PyResult parse(const PyObj& text, const PyObj& names) { return hw("calculus:parse_expr", {text, names}); }

// "calculus:at"(e, (var,), value): e at one point as a finite Float.
inline PyResult at(const PyObj& e, const PyObj& var, const PyObj& value) {
  return hw("calculus:at", {e, py_tuple_new({var}), value});
}

// A one-element Tuple of a name text, such as ("t",).
inline PyObj names1(const char* name) { return py_tuple_new({py_str_new(name)}); }

// d[key] for a key text.
inline PyResult item(const PyObj& d, const char* key) { return py_getitem(d, py_str_new(key)); }

// A Dict from (key text, value) pairs, in order.
inline PyObj dict(std::initializer_list<std::pair<const char*, PyObj>> pairs) {
  std::vector<std::pair<PyObj, PyObj>> items;
  items.reserve(pairs.size());
  for (const auto& [k, v] : pairs) items.emplace_back(py_str_new(k), v);
  return py_dict_new(std::move(items));
}

}  // namespace ko::calculus::steps
