// The one reader of decimal number texts as doubles: float() of a text, the
// engine's input coercion and pack defaults, and the JSON reader's numbers
// all go through it, so a text means the same number everywhere. The same
// texts read exactly, as rationals, give the number that was typed, of
// which the double is the rounding.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <optional>
#include <string>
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

// The decimal exponent of the first nonzero digit of a decimal literal with
// an optional leading "-" (-3 for 0.00125, 500 for 1e500); nothing for 0.
std::optional<long> decimal_literal_exponent(std::string_view literal);

// The exact rational of a decimal literal with an optional leading "-" (0.3
// is 3/10); nothing for a text that is not such a literal, or that is past
// what is kept exact (decimal_literal_past_exact).
std::optional<mpq_class> decimal_literal_exact(std::string_view literal);
// parse_float_text read exactly: the rational of the literal, with its sign;
// nothing for "inf", "nan" and any text parse_float_text refuses.
std::optional<mpq_class> parse_float_text_exact(std::string_view text, bool underscores);

// Significant digits a decimal literal keeps exact: far past the 767 that
// can decide a double's rounding, since the number typed is the number
// computed with (ends of 5000 digits move a slope's last digit), and short
// of texts whose products would pass the exact integers' bound. A literal
// with more has no exact rational here (decimal_literal_exact gives
// nothing), and the engine refuses it as an input rather than compute with
// its double.
inline constexpr size_t kExactDigitLimit = 10000;
// The decimal exponents a literal's first digit keeps exact, either way: far
// past the doubles' (about 308 and -324), since 1e-600 x beside x^3 moves the
// critical points from 0 to 5.8e-301, and as far as the digits go: a number
// of 10000 digits or of exponent 10000 is an integer or a denominator of
// some 33,000 bits, whose exact work stays well inside the work ceiling. A
// literal beyond them has no exact rational here, and is refused rather
// than computed with as its double, 0 or infinite.
inline constexpr long kExactExponentLimit = 10000;
// The significant digits of an unsigned decimal literal (leading zeros
// and the exponent not counted).
size_t decimal_literal_digits(std::string_view literal);
// Why a decimal literal is past what is kept exact, as the words that follow
// "the number typed" ("has 12000 significant digits; numbers are computed
// with at most 10000", "has the decimal exponent -10001; ..."); nothing for
// a literal kept exact.
std::optional<std::string> decimal_literal_past_exact(std::string_view literal);
// The same of a float text (as parse_float_text reads it); nothing for any
// other text.
std::optional<std::string> float_text_past_exact(std::string_view text, bool underscores);

}  // namespace ko
