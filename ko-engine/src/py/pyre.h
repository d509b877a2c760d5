// Regular expressions: compiled patterns and matches as runtime values.
#pragma once

#include <string>
#include <string_view>

#include "py/value.h"

namespace ko {

// The re.<name> module functions (compile, search, match, fullmatch, findall,
// split, sub, escape ...).
PyResult call_re(std::string_view name, PyArgs args);
// Methods of a Pattern or a Match value, by name.
PyResult re_value_method(const PyObj& pattern_or_match, std::string_view name, PyArgs args);
// repr() texts of Pattern and Match values.
std::string re_value_repr(const PyObj& pattern_or_match);

}  // namespace ko
