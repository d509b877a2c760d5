// Small conveniences for calling the hand-written routines and building the
// argument values the integral procedures pass around.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "handwritten/registry.h"
#include "py/value.h"

namespace ko::calculus {

// call_handwritten with positional arguments only.
inline PyResult hw_call(std::string_view key, std::initializer_list<PyObj> args) {
  std::vector<PyObj> slots(args);
  return hw::call_handwritten(key, hw::HwSlots(slots));
}

// A Tuple of Str variable names.
inline PyObj names_of(std::initializer_list<std::string_view> names) {
  std::vector<PyObj> items;
  items.reserve(names.size());
  for (std::string_view n : names) items.push_back(py_str_new(n));
  return py_tuple_new(std::move(items));
}

}  // namespace ko::calculus
