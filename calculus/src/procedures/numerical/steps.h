// Small runtime steps that the numerical-methods procedures share.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "py/value.h"

namespace ko::calculus::numerical {

// The items of v when there are exactly `count` of them, else Value "unpack";
// a value that cannot be iterated gives the runtime's Type error.
Result<std::vector<PyObj>> unpack(const PyObj& v, size_t count);

// d[key] for a Str key.
PyResult item(const PyObj& d, std::string_view key);

// A hand-written routine called with positional arguments only.
PyResult hw(std::string_view key, std::initializer_list<PyObj> args);

// mpmath.mpf(v) at the working precision.
PyResult mpf(const PyObj& v);

// The one-element Tuple (x,) holding the thread's symbol x.
PyResult names_x();

// fn(arg) for a Function value.
PyResult call1(const PyObj& fn, const PyObj& arg);

}  // namespace ko::calculus::numerical
