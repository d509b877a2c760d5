// Methods of Str values, reached by name.
#pragma once

#include <string_view>

#include "py/value.h"

namespace ko {

// s.name(args); an unknown name fails with Unsupported "str.{name}".
PyResult str_method(const PyObj& s, std::string_view name, PyArgs args);

}  // namespace ko
