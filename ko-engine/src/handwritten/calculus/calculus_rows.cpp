// The routine table of the module `calculus`.
#include "handwritten/calculus/calculus.h"

namespace ko::hw {

namespace {

using F = HwFetch;
using C = HwConv;

constexpr HwArgSpec kText{"text", 0, F::Required, C::Value};
constexpr HwArgSpec kNamesAt1{"names", 1, F::Optional, C::Value};

const HwRow kCalculusRows[] = {
    {"parse_expr", hw_parse_expr, {kText, kNamesAt1}},
    {"_parse_expr", hw_parse_expr, {kText, kNamesAt1}},
    {"_parse_cached", hw_parse_expr, {kText, kNamesAt1}},
    {"fx", hw_fx, {kNamesAt1, kText}},
    {"number", hw_number, {kText}},
    {"show", hw_show, {{"e", 0, F::Required, C::Expression}}},
    {"_compile",
     hw_compile,
     {{"e", 0, F::Required, C::Expression},
      {"names", 1, F::Required, C::Names},
      {"use_mp", 2, F::Optional, C::Flag, dflt_flag(true)}}},
    // The values follow the names from position 2 on; the routine reads them.
    {"at", hw_at, {{"e", 0, F::PositionalRequired, C::Expression}, {"names", 1, F::PositionalRequired, C::Names}}},
    // The text is parsed before n and a are fetched; the routine fetches those.
    {"_mp_diff", hw_mp_diff, {{"names", 3, F::Optional, C::Value}, kText}},
    {"poly_of", hw_poly_of, {{"var", 1, F::Optional, C::Variable, dflt_text("x")}, kText}},
    {"real_roots_in",
     hw_real_roots_in,
     {{"p", 0, F::Required, C::Coefficients},
      {"open_", 3, F::Optional, C::Flag, dflt_flag(true)},
      {"a", 1, F::Required, C::Number},
      {"b", 2, F::Required, C::Number}}},
    {"continuous_on",
     hw_continuous_on,
     {{"e", 0, F::Required, C::Expression},
      {"var", 1, F::Required, C::Variable},
      {"a", 2, F::Required, C::Number},
      {"b", 3, F::Required, C::Number}}},
    // Position 3 is not read: the break points come fifth.
    {"quad",
     hw_quad,
     {{"f", 0, F::Required, C::Value},
      {"a", 1, F::Required, C::Number},
      {"b", 2, F::Required, C::Number},
      {"points", 4, F::Optional, C::Value, dflt_none()}}},
    {"_gl",
     hw_gl,
     {{"F", 0, F::Required, C::Value},
      {"panels", 3, F::Optional, C::Count, dflt_count(8)},
      {"a", 1, F::Required, C::Number},
      {"b", 2, F::Required, C::Number}}},
    {"_nsum", hw_nsum, {{"a", 0, F::Required, C::Value}, {"k", 1, F::Required, C::Value}}},
    {"_verify_ratio", hw_verify_ratio, {{"i", 0, F::Required, C::Value}, {"o", 1, F::Required, C::Value}}},
    {"improper_integral",
     hw_improper_integral,
     {{"f", 0, F::Required, C::Value},
      {"a", 1, F::Required, C::Number},
      {"bits", 2, F::Optional, C::Count, dflt_count(0)}}},
    {"mass_points",
     hw_mass_points,
     {{"e", 0, F::Required, C::Expression},
      {"var", 1, F::Required, C::Variable},
      {"a", 2, F::Required, C::Number},
      {"b", 3, F::Required, C::Number}}},
};

}  // namespace

const HwModule& hw_module_calculus() {
  static const HwModule module{"calculus", kCalculusRows, nullptr};
  return module;
}

}  // namespace ko::hw
