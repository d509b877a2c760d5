// Text helpers of the engine's readers (units, input coercion, pack records
// and the explanation filler) and of the readers and figures built on it. Characters, white space and number texts come
// from the one text foundation (py/unicode.h, py/float_text.h), which this
// header brings along for the readers built on the engine; what is defined
// here is the engine's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py/float_text.h"
#include "py/unicode.h"

namespace ko {

// The text without Unicode white space at both ends.
using unicode::trim_white_space;

// s with every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Texts joined by a separator.
std::string join_texts(const std::vector<std::string>& texts, std::string_view sep);

// A signed 64-bit integer from an optional sign and ASCII digits.
std::optional<int64_t> parse_i64(std::string_view text);

// Sorts the first n texts (all of them when n is larger) by their bytes, a
// prefix before the longer text; equal texts keep their order.
void sort_texts_insert_tail(std::vector<std::string>& texts, size_t n);

// Removes every text equal to the one before it, keeping the first of each
// run and the order of the rest.
void dedup_texts(std::vector<std::string>& texts);

}  // namespace ko
