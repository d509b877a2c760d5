// The hand-written routine library, reached by a key "module:routine".
//
// Every routine is one row of a fixed table: its name, how each of its
// arguments is fetched (position, first keyword pair, required or with a
// default) and converted, and the function that does the work on the
// converted arguments. The dispatcher fetches in row order, so the first
// argument that fails to fetch or convert is the error reported.
//
// Each module contributes its rows from its own source file by defining its
// `hw_module_<name>()` accessor below; registry.cpp only lists the modules.
// A module whose file has not been written yet is answered by a placeholder
// file handwritten/pending_<name>.cpp that defines the accessor with no rows;
// the file that brings the real rows replaces (deletes) that placeholder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"
#include "sym/expr.h"
#include "sym/poly.h"

namespace ko::hw {

// Keyword arguments in the caller's order. Only the first pair is ever read.
using HwKwargs = std::span<const std::pair<std::string, PyObj>>;

// Positional argument slots. A slot may be absent: it holds no value and
// counts as not given (the keyword pair may then supply the argument).
class HwSlots {
 public:
  HwSlots() = default;
  HwSlots(PyArgs values) : values_(values) {}  // NOLINT: every slot present
  HwSlots(const std::vector<PyObj>& values) : values_(values) {}  // NOLINT
  // present[i] false marks slot i absent; slots beyond `present` are present.
  HwSlots(PyArgs values, std::span<const bool> present) : values_(values), present_(present) {}

  size_t size() const { return values_.size(); }
  // The value of slot i, or null when the slot is absent or beyond the end.
  const PyObj* get(size_t i) const {
    if (i >= values_.size()) return nullptr;
    if (i < present_.size() && !present_[i]) return nullptr;
    return &values_[i];
  }

 private:
  PyArgs values_;
  std::span<const bool> present_;
};

// One call as the routine sees it.
struct HwCall {
  std::string_view module;
  std::string_view routine;  // the key after the first colon (the whole key without one)
  HwSlots pos;
  HwKwargs kw;
};

// ---- Argument fetch ------------------------------------------------------------

// How a row's argument is found.
enum class HwFetch : uint8_t {
  Required,            // position or first keyword pair; missing is a Type error
  Optional,            // position or first keyword pair; missing takes the default
  PositionalRequired,  // position only; missing: Type "{routine}() missing {name}"
  PositionalOrNone,    // position only, keywords ignored; missing reads as None
};

// How a fetched argument is converted (each conversion's errors pass on).
enum class HwConv : uint8_t {
  Value,         // unchanged, in HwArg::obj
  Number,        // float(): HwArg::num, and the value itself in HwArg::obj
  Count,         // float(), truncated, clamped to 0 .. 2^64 - 1 (NaN 0): HwArg::count
  Flag,          // truth value: HwArg::flag
  Expression,    // an Expr (a Poly gives its expression): HwArg::expr
  Variable,      // a Str or a symbol's name: HwArg::text
  Names,         // a list of variable names: HwArg::names
  Coefficients,  // a rational polynomial: HwArg::poly
};

// The value an optional argument takes when it is not given.
struct HwDefault {
  enum class Kind : uint8_t { Absent, None, Count, Flag, Text };
  Kind kind = Kind::Absent;
  uint64_t count = 0;
  bool flag = false;
  std::string_view text;
};
constexpr HwDefault dflt_none() { return {HwDefault::Kind::None, 0, false, {}}; }
constexpr HwDefault dflt_count(uint64_t n) { return {HwDefault::Kind::Count, n, false, {}}; }
constexpr HwDefault dflt_flag(bool b) { return {HwDefault::Kind::Flag, 0, b, {}}; }
constexpr HwDefault dflt_text(std::string_view t) { return {HwDefault::Kind::Text, 0, false, t}; }

struct HwArgSpec {
  std::string_view name;  // empty: no argument (ends the row's list)
  uint8_t pos = 0;        // zero-based position
  HwFetch fetch = HwFetch::Required;
  HwConv conv = HwConv::Value;
  HwDefault dflt{};
};

// A fetched and converted argument. `present` is false only for an optional
// argument that was not given and has no default; the field that the row's
// conversion names holds the value.
struct HwArg {
  bool present = false;
  PyObj obj;
  double num = 0.0;
  uint64_t count = 0;
  bool flag = false;
  sym::Expr expr;
  std::string text;
  std::vector<std::string> names;
  std::optional<sym::Poly> poly;
};

constexpr size_t kHwMaxArgs = 4;
// The converted arguments, in the row's fetch order.
using HwArgs = std::span<HwArg, kHwMaxArgs>;

using HwRoutine = PyResult (*)(const HwCall& call, HwArgs args);

struct HwRow {
  std::string_view name;
  HwRoutine run = nullptr;
  HwArgSpec args[kHwMaxArgs] = {};  // in fetch order; unused specs keep an empty name
};

struct HwModule {
  std::string_view name;
  std::span<const HwRow> rows;
  // Serves a routine name the rows do not hold, with the call's own
  // arguments; nothing when the name is not one of its routines. May be null.
  std::optional<PyResult> (*fallback)(const HwCall& call) = nullptr;
};

// ---- The modules ------------------------------------------------------------------

const HwModule& hw_module_calculus();
const HwModule& hw_module_differential_equations();
const HwModule& hw_module_discrete_math();
const HwModule& hw_module_materials_science();

// The four modules in a fixed order.
std::span<const HwModule* const> hw_modules();

// ---- The entry -------------------------------------------------------------------

// Splits the key at its first colon (no colon: module calculus), finds the
// row, fetches and converts the arguments and runs the routine.
PyResult call_handwritten(std::string_view key, HwSlots pos, HwKwargs kw = {});

// Fetches and converts the arguments of `row` for `call` into `out`; the
// first failure is the result. Exposed for modules whose own dispatchers
// serve rows of their own.
Status hw_fetch_args(const HwRow& row, const HwCall& call, HwArgs out);

}  // namespace ko::hw
