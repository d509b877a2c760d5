// The steps the integral procedures are written in: the hand-written,
// sympy-named and mpmath-named routines called by name, methods and
// attributes of expressions, and Dict access by key text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handwritten/registry.h"
#include "mp/mpmath_dispatch.h"
#include "py/containers.h"
#include "py/methods.h"
#include "py/sym_bridge.h"
#include "py/value.h"

namespace ko::calculus::ig {

// call_handwritten with positional arguments only.
inline PyResult hw_call(std::string_view key, std::initializer_list<PyObj> args) {
  const std::vector<PyObj> slots(args);
  return hw::call_handwritten(key, hw::HwSlots(slots));
}

inline PyResult sympy(std::string_view name, std::initializer_list<PyObj> args) {
  const std::vector<PyObj> v(args);
  return call_sympy(name, v);
}

using Kwargs = std::initializer_list<std::pair<std::string, PyObj>>;
inline PyResult mpmath(std::string_view name, std::initializer_list<PyObj> args, Kwargs kwargs = {}) {
  const std::vector<PyObj> v(args);
  const std::vector<std::pair<std::string, PyObj>> kw(kwargs);
  return call_mpmath(name, v, kw);
}

// receiver.name(args...) for an Expr or a Poly.
inline PyResult method(const PyObj& receiver, std::string_view name, std::initializer_list<PyObj> args = {}) {
  const std::vector<PyObj> v(args);
  return call_method(receiver, name, v);
}

// A Tuple of Str variable names, such as ("x",).
inline PyObj names_of(std::initializer_list<std::string_view> names) {
  std::vector<PyObj> items;
  items.reserve(names.size());
  for (std::string_view n : names) items.push_back(py_str_new(n));
  return py_tuple_new(std::move(items));
}

// d[key] for a key text.
inline PyResult item(const PyObj& d, const char* key) { return py_getitem(d, py_str_new(key)); }

// A Dict from (key text, value) pairs, in order.
inline PyObj dict(std::initializer_list<std::pair<const char*, PyObj>> pairs) {
  std::vector<std::pair<PyObj, PyObj>> items;
  items.reserve(pairs.size());
  for (const auto& [k, v] : pairs) items.emplace_back(py_str_new(k), v);
  return py_dict_new(std::move(items));
}

// "(" + a + ")" + rest..., the texts joined unchanged.
inline PyResult concat(std::initializer_list<PyObj> parts) {
  std::string out;
  for (const PyObj& p : parts) {
    if (!p.is(Kind::Str)) return PyErr::type("can only concatenate str (not \"" + std::string(py_type_name(p)) + "\") to str");
    out += str_of(p);
  }
  return py_str_new(std::move(out));
}

}  // namespace ko::calculus::ig
