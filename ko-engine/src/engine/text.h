// Character-level helpers shared by the unit reader, input coercion and the
// explanation filler: UTF-8 stepping, Unicode classes, case mapping and the
// decimal number texts these readers accept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ko {

// Decodes the code point at s[i] and advances i past it; a malformed byte
// reads as U+FFFD and advances one byte.
char32_t utf8_next(std::string_view s, size_t& i);
void utf8_append(std::string& out, char32_t cp);
size_t utf8_count(std::string_view s);  // code points

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// What Python's str.isspace() and the \s of its patterns accept: White_Space
// plus the four separators U+001C..U+001F.
bool is_py_space(char32_t c);
// Unicode Alphabetic, or a numeric character (any Numeric_Type).
bool is_alpha_or_numeric(char32_t c);
// General category Nd: what \d of a Python pattern accepts.
bool is_decimal_digit(char32_t c);

std::string_view trim_white_space(std::string_view s);
std::string_view trim_py_space(std::string_view s);
// Full Unicode lower-case mapping, with the final-sigma rule.
std::string unicode_lower(std::string_view s);
// s with every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Python's float() of a text: blanks at both ends, one optional sign, "inf",
// "infinity", "nan" in any case, underscores between digits, then a decimal
// literal ("5.", ".5", "1e-3"); correctly rounded, infinite beyond the range.
std::optional<double> parse_float_text(std::string_view text);
// A plain decimal literal with an optional sign (no blanks, no underscores,
// no inf/nan words), correctly rounded; infinite beyond the range.
std::optional<double> parse_decimal_literal(std::string_view text);
// A signed 64-bit integer from an optional sign and ASCII digits.
std::optional<int64_t> parse_i64(std::string_view text);

}  // namespace ko
