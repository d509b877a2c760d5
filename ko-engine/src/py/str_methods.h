// Methods of Str values, reached by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "py/value.h"

namespace ko {

// s.name(args); an unknown name fails with Unsupported "str.{name}".
// "translate" is answered as str_translate with the first argument.
PyResult str_method(const PyObj& s, std::string_view name, PyArgs args);

// s.translate(table): table must be a Dict from code points to None, an
// integer code point or a Str.
PyResult str_translate(const PyObj& s, const PyObj& table);

// center, ljust, rjust and zfill refuse to build a text longer than this many
// characters (Unsupported "a text beyond 16777216 characters").
constexpr int64_t kMaxPaddedChars = int64_t{1} << 24;

}  // namespace ko
