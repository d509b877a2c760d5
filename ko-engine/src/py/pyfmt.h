// format(value, spec): a forgiving dialect of Python's format-spec
// mini-language. A spec Python would reject is read as far as it goes
// (integers then fall back to the float presentation, floats to repr).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "py/value.h"

namespace ko {

struct FormatSpec {
  std::string fill = " ";  // one code point, UTF-8
  char align = 0;          // '<', '>', '=', '^', or 0 when none was written
  char sign = '-';         // '+', '-' or ' '
  bool alternate = false;  // '#'
  bool zero = false;       // '0' in front of the width
  uint32_t width = 0;
  char grouping = 0;  // ',' or '_', or 0
  std::optional<uint64_t> precision;
  std::string type;  // zero or one code point
};

// Widths above this fail to parse. A float precision above its limit fails
// with Value "Precision too big in format specifier" instead of building a
// text of that length.
constexpr uint32_t kMaxFormatWidth = 1048576;
constexpr uint64_t kMaxFixedPrecision = 65535;        // 'f', 'e', '%'
constexpr uint64_t kMaxSignificantPrecision = 65536;  // 'g' and no type

PyResult py_format(const PyObj& v, std::string_view spec);

// The parsed spec, or nothing for a spec outside the grammar.
std::optional<FormatSpec> format_spec_parse(std::string_view spec);

// An integer given as sign and magnitude: its text, an error, or nothing
// when the format asks for the float presentation instead.
Result<std::optional<std::string>> format_int(bool negative, uint64_t magnitude, std::string_view spec);
Result<std::optional<std::string>> format_int(bool negative, const mpz_class& magnitude, std::string_view spec);

// A double under a spec. Fails only for a precision beyond the limits above.
Result<std::string> format_float(double x, std::string_view spec);

// A fraction written exactly under a spec "." [+] digits "f"; nothing for
// any other spec (the caller then presents the nearest double).
std::optional<std::string> format_fraction(const mpq_class& q, std::string_view spec);

// sign + prefix + body padded to the format's width by its fill and alignment
// (`default_align` when the format names none).
std::string format_pad(const FormatSpec& spec, std::string_view sign, std::string_view prefix, std::string_view body,
                       char default_align);

// x with exactly `digits` digits after the point (at most kMaxFixedPrecision;
// larger counts are cut to it), "," grouped on request; "nan"/"inf" when not finite.
std::string format_fixed(double x, uint32_t digits, bool grouping);

// The text with "," between every three digits of its leading digit run (a
// leading "-" set aside; the rest, such as ".5" or "e+07", kept as it is).
std::string format_group_commas(std::string_view text);

}  // namespace ko
