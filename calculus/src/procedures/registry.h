// The Calculus model's procedure registry and its run dispatcher.
#pragma once

#include <span>
#include <string_view>

#include "engine/pack.h"
#include "procedures/check.h"

namespace ko::calculus {

// An implementation takes one value per input symbol, in the row's order, and
// returns a Dict of outputs or a Value error that refuses.
using ImplFn = PyResult (*)(PyArgs args);

struct ProcedureEntry {
  std::string_view key;
  std::span<const std::string_view> inputs;  // symbols in the pack record's order
  ImplFn impl;      // nullptr while the capability's procedure is not built
  VerifyFn verify;  // the check is finish_with_check bound to this
};

// Each topic group contributes its rows.
std::span<const ProcedureEntry> derivative_procedures();     // derivatives and their applications
std::span<const ProcedureEntry> series_special_procedures(); // limits, series, special functions
std::span<const ProcedureEntry> integral_procedures();       // integrals, areas, volumes
std::span<const ProcedureEntry> numerical_procedures();      // numerical methods
std::span<const ProcedureEntry> multivariable_procedures();  // multivariable and vector calculus

// The row of a key (exact text), or nullptr.
const ProcedureEntry* find_procedure_entry(std::string_view key);
// Number of rows over all groups.
size_t procedure_entry_count();

// The model's native run: finds the row, converts its inputs, runs the
// implementation and then the check.
NativeOutcome calculus_run(std::string_view key, const TypedInputMap& inputs);

}  // namespace ko::calculus
