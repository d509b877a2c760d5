// The self-test's formula pass: every formula of every model's catalogue
// (the equation and each condition's formula) is checked and laid out with
// the interface's own fonts in a toolkit context without a window, so that
// a formula the grammar refuses or a symbol the fonts lack fails the run.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "data/catalogue.h"
#include "data/model_table.h"
#include "json/json.h"
#include "math/math_layout.h"
#include "selftest/report.h"

namespace ko::desktop {

// Why one formula cannot be typeset at `size`, or nothing when it can: the
// grammar's fault text, "empty size", "size not finite", "malformed", or
// "no glyph for U+XXXX" listing the code points the fonts lack.
std::optional<std::string> selftest_formula_fault(const MathFonts& fonts, const JsonValue& formula, float size);

// Typesets one catalogue's formulas, keys in byte order, with `fonts`;
// faults are written "{model_id}/{key}#math: {fault}" or "#cond{n}" (from 1).
void selftest_typeset_catalogue(const MathFonts& fonts, std::string_view model_id, const Catalogue& catalogue,
                                MathTally& tally);

// Typesets the catalogues of all models in a toolkit context of its own
// with the installed font families; the caller's context is current again
// afterwards. A model without a readable catalogue adds no formulas.
MathTally selftest_typeset(std::span<const ModelEntry> models);

}  // namespace ko::desktop
