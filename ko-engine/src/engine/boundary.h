// The two conversions at the boundary between the engine and a model's
// procedures: validated typed inputs become runtime values, and the values a
// procedure returns become JSON.
#pragma once

#include "engine/inputs.h"
#include "json/json.h"
#include "py/value.h"

namespace ko {

// A fresh runtime value for a typed input: Float, Int, Str, Bool, a List of
// Floats, a List of Lists, or a List of (u, v) / (u, v, weight) Tuples. A
// number, and an item of a vector, that was typed as a number its double
// does not hold (0.3) is a Float carrying that number (typed_float_new).
PyObj py_from_input(const TypedInput& t);

// The JSON form of a value; never fails. What has no JSON form (None,
// functions, patterns, matches, non-finite numbers, integers past the digit
// limit, a container met again inside itself) becomes null; an expression
// that is not a number becomes its text.
JsonValue to_json(const PyObj& v);

}  // namespace ko
