// Decimal text of doubles: one digit generator and the layouts built on it
// (repr, exponent form, fixed point, significant digits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ko {

enum class DigitMode : uint8_t {
  Shortest,     // fewest digits that read back as the same double (the nearest such string)
  Significant,  // `count` significant digits (at least 1), correctly rounded, ties to even
  AfterPoint,   // rounded at `count` digits after the decimal point, ties to even
};

// The decimal digits of |x| for a finite x: |x| is about d1.d2d3... times ten
// to `exp10`. Trailing zeros are not held: every digit past `len` is zero, so
// any requested count, however large, is answered exactly (a double's exact
// expansion has at most 767 significant digits and 1074 after the point).
struct NumDigits {
  static constexpr size_t kCapacity = 1536;
  int exp10 = 0;     // decimal exponent of the first digit
  uint32_t len = 0;  // 0 when the value is zero or rounds to zero at the requested place
  char buf[kCapacity];
  std::string_view digits() const { return {buf, len}; }
};

// Digits of |x|; x must be finite (a zero gives len 0).
NumDigits num_digits(double x, DigitMode mode, uint32_t count = 0);

// x rounded to max(n, 1) significant digits, positional or exponent notation,
// trailing zeros dropped: Python's format(x, '.Ng') ("nan", "inf", "-0").
std::string num_format_sig(double x, uint32_t n);

// Which layout a significant-digit text takes: Python's choice by the
// exponent (below -4, or at least the digit count, in exponent form), or
// always one form ("0.000001", "1e+00"; a zero is "0" in both).
enum class SigLayout : uint8_t { ByExponent, Positional, Exponent };

// The same layout for the value x times ten to `exp10`, which a double need
// not hold: x's significant digits with the exponent moved, so that a value
// carried in scaled units is written as itself (3 with exp10 -322 is
// "3e-322", as format(3e-322, '.4g') writes it).
std::string num_format_sig_exp10(double x, uint32_t n, int exp10, SigLayout layout = SigLayout::ByExponent);

// Exponent form with `frac` digits after the point, trailing zeros kept:
// Python's format(x, '.{frac}e') (lower-case "nan"/"inf" for non-finite x).
// The text is about `frac` characters long: callers bound `frac`.
std::string num_format_exp(double x, uint32_t frac);

// Positional form with exactly `frac` digits after the point (no point for 0),
// "-" whenever the sign bit is set: Python's format(x, '.{frac}f') with
// lower-case "nan"/"inf". The text is about `frac` characters long: callers
// bound `frac`.
std::string num_format_fixed(double x, uint32_t frac);

// Appends d's digits positionally, with no sign and no trailing ".0":
// "2", "0.5", "100000000000000000000" (d from a non-zero value).
void num_append_positional(std::string& out, const NumDigits& d);

// The shortest digits of x written positionally, without a trailing ".0":
// "2", "0.5", "-1", "100000000000000000000"; "nan", "inf", "-inf".
std::string num_format_positional(double x);

}  // namespace ko
