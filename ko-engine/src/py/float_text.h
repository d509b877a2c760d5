// The one reader of decimal number texts as doubles: float() of a text, the
// engine's input coercion and pack defaults, and the JSON reader's numbers
// all go through it, so a text means the same number everywhere.
#pragma once

#include <optional>
#include <string_view>

namespace ko {

// Whether t is an unsigned decimal literal: digits with an optional point
// and optional fraction digits (at least one digit in all, so "5." and ".5"
// count), then an optional exponent (e or E, an optional sign, digits).
bool is_decimal_literal(std::string_view t);

// The nearest double of a decimal literal with an optional leading "-"
// (correctly rounded, ties to even); infinite or zero, with the sign, beyond
// the range; NaN for a text that is not such a literal.
double decimal_literal_value(std::string_view literal);

// A decimal literal after one optional sign ("+" or "-"), nothing else: no
// white space, underscores or words.
std::optional<double> parse_decimal_literal(std::string_view text);

// A float text: white space at both ends, one optional sign, then "inf",
// "infinity" or "nan" in any case, or a decimal literal, with single
// underscores between digits when `underscores` is set. Nothing for any
// other text.
std::optional<double> parse_float_text(std::string_view text, bool underscores);

// Python's float() of a text: underscores between digits are accepted.
inline std::optional<double> py_parse_float_text(std::string_view text) { return parse_float_text(text, true); }

}  // namespace ko
