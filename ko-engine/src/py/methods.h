// obj.name(args): methods of runtime values reached by name.
#pragma once

#include <string_view>

#include "py/value.h"

namespace ko {

// Chooses the method by the receiver's kind, then by the exact name text.
// Positional arguments only; arguments beyond those a method reads are
// ignored. An unknown name fails with Unsupported "method .{name}" ("method
// set.{name}" for a Set; texts, patterns, matches, expressions and
// polynomials answer in their own layers' words).
PyResult call_method(const PyObj& receiver, std::string_view name, PyArgs args);

}  // namespace ko
