// Readings of formula capabilities: for one relation, the symbol the
// question asks for, the stated quantities placed into the other symbols,
// the values the wording implies, what is still needed and the notes. A
// relation whose reading is not clear gives none.
#pragma once

#include <optional>

#include "ask/formula_analysis.h"
#include "ask/index.h"
#include "ask/reading.h"
#include "engine/pack.h"

namespace ko {

// The reading of `relation` from the analysis of a question that names its
// asked quantity (analysis.label is set), scored `word_score`; nothing when
// the target is unclear, an excluded situation is stated or a stated
// quantity finds no symbol.
std::optional<Reading> ask_complete_relation(const AskAnalysis& analysis, const Relation& relation, float word_score,
                                             const AskIndex& index, const ModelPack& pack);

}  // namespace ko
