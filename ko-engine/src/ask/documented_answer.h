// Answering a question from the model's documented questions: a question
// with the shape of documented ones is read into their capability with the
// values it writes, or answered with their documented refusal, before any
// word scoring; matches that disagree make it ambiguous.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "ask/index.h"
#include "ask/words/token.h"
#include "engine/pack.h"
#include "json/json.h"

namespace ko {

// The Answer from the documented questions that `tokens` (all tokens of
// the question) match over the trimmed span [span.first, span.second), or
// nothing when none matches.
std::optional<JsonValue> ask_answer_documented(const ModelPack& pack, const AskIndex& index,
                                               const std::vector<AskToken>& tokens,
                                               std::pair<size_t, size_t> span);

}  // namespace ko
