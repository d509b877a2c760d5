// The two readers that turn a question into readings of single
// capabilities: the formula reader, over the pack's formula capabilities
// (relations), and the stated-value reader, over one procedure. The
// question entry calls both; each may find nothing to read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ask/index.h"
#include "ask/match.h"
#include "ask/reading.h"
#include "ask/words/token.h"
#include "engine/pack.h"

namespace ko {

// Readings of the formula capabilities among the scored entries, in the
// order of the scores, and the general notes about the whole question.
struct FormulaReadings {
  std::vector<Reading> readings;
  std::vector<std::string> notes;
};

// Reads `tokens` (all tokens of the question) against the formula
// capabilities that `scored` (best first) ranks. Called only for a pack
// with relations.
FormulaReadings ask_build_readings(const ModelPack& pack, const AskIndex& index, const std::vector<AskToken>& tokens,
                                   const std::vector<EntryScore>& scored);

// Reads `tokens` against one procedure: the values the question states,
// the required inputs it leaves out, the asked output, notes, the unplaced
// count and the value score (the word score is the caller's). Nothing when
// the procedure cannot be read at all.
std::optional<Reading> ask_read_values(const ModelPack& pack, const AskIndex& index, const Procedure& procedure,
                                       const std::vector<AskToken>& tokens);

}  // namespace ko
