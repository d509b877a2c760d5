// Units and quantities: unit texts ("kg·m/s²", "km/h", "°C") read into
// dimension exponents, a scale to SI and an offset; quantity texts
// ("3.5 kPa") split into number and unit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/inputs.h"
#include "py/result.h"

namespace ko {

// An exact rational exponent, reduced, denominator positive.
struct Ratio {
  int64_t num = 0;
  int64_t den = 1;
  bool operator==(const Ratio&) const = default;
};

// Arithmetic on exponents; nothing when a result leaves the 64-bit range.
std::optional<Ratio> ratio_make(int64_t num, int64_t den);
std::optional<Ratio> ratio_add(Ratio a, Ratio b);
std::optional<Ratio> ratio_sub(Ratio a, Ratio b);
std::optional<Ratio> ratio_mul(Ratio a, Ratio b);

// Dimension order: mass, length, time, current, temperature, amount,
// luminous intensity, angle.
constexpr int kDimCount = 8;
using Dims = std::array<Ratio, kDimCount>;

struct Unit {
  Dims dims{};
  double scale = 1.0;   // SI value of one unit
  double offset = 0.0;  // added after scaling (Celsius only)
};

struct UnitDef {
  std::array<int8_t, kDimCount> dims;
  double scale;
  bool prefixable;
};

// The symbol table, matched against the whole symbol byte for byte.
std::optional<UnitDef> unit_symbol(std::string_view symbol);
// The replacement text of one character of a unit text ("²" -> "^2").
std::string normalize_unit_char(char32_t c);
// "1/2", "-4/6", "0.25", "-.5", "7"; nothing for other texts or 64-bit overflow.
std::optional<Ratio> parse_ratio(std::string_view text);
// The meaning of a unit text, or a Value error with the message.
Result<Unit> parse_unit(std::string_view text);
// A given value as (number, unit text); default_unit when the value carries
// none. Nothing when the value is not a readable quantity.
std::optional<std::pair<double, std::string>> read_quantity(const InputValue& value, std::string_view default_unit);

}  // namespace ko
