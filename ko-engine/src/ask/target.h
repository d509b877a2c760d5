// The output a question asks for: of a procedure's outputs, the one the
// question's asked words name ("what is the kinetic energy" -> the output
// meaning "kinetic energy"), or none when the question does not tell.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ask/words/token.h"
#include "engine/pack.h"

namespace ko {

// The symbol of the output of `procedure` that `tokens` (all tokens of the
// question) ask for, or nothing when it cannot tell.
std::optional<std::string> ask_read_target(const Procedure& procedure, std::span<const AskToken> tokens);

// The asked words normalised, hyphenated ones also as their pieces, stop
// words and list nouns left out; repeats kept.
std::vector<std::string> ask_asked_terms(std::span<const AskToken> tokens);

// The normalised last word of the noun phrase of a text ("kinetic energy of
// the ball" -> "energy"); empty when the phrase is.
std::string ask_phrase_head(std::string_view text);

}  // namespace ko
