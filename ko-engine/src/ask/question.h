// The question reader's entry: one question in words, read against a
// model's capabilities and answered as an Answer, a JSON object of one of
// three shapes: a refusal, the answer of one reading (solved or reported
// incomplete), or an ambiguous answer with the capabilities to choose from.
#pragma once

#include <string_view>

#include "engine/pack.h"
#include "json/json.h"

namespace ko {

// Reads `question` (UTF-8, any text) against `pack` and answers it. Never
// fails: every outcome, refusals included, is an Answer. Uses the pack's
// shared search index and the calling thread's engine state for the solve.
JsonValue ask_read_question(const ModelPack& pack, std::string_view question);

}  // namespace ko
