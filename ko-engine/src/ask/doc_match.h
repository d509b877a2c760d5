// Reading a question through a documented question: a question with the
// same token shape gives the documented capability with the values written
// at the documented slots. Also the value comparisons the documented-question
// index confirms its slots with.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ask/documented_question.h"
#include "engine/inputs.h"
#include "json/json.h"

namespace ko {

using NamedInputs = std::vector<std::pair<std::string, InputValue>>;

// The slot values read from `question` (trimmed tokens), in slot order, or
// nothing when it does not match `doc` token for token.
std::optional<NamedInputs> ask_match_documented(const DocumentedQuestion& doc, std::span<const AskToken> question);

// Whether `question` (trimmed tokens) equals `doc` token for token, its slot
// positions compared like every other word: the question is that very
// documented question, not one that only shares its shape.
bool ask_matches_exactly(const DocumentedQuestion& doc, std::span<const AskToken> question);

// Text as a string, an integer in decimal, a float as the JSON writer writes
// a double (null when not finite), JSON unchanged.
JsonValue input_value_to_json(const InputValue& v);

// A word written like a symbol ("V0", "dx", "kE"): not a stop word, and
// shorter than 3 characters or with a capital after its first character.
// Such words are compared as written.
bool ask_token_is_symbol(const AskToken& t);

// Structural equality; numbers and strings by text, objects by members
// regardless of their order.
bool json_values_equal(const JsonValue& a, const JsonValue& b);
// A value read back against a documented one, at a relative 1e-6: numbers by
// value, list texts and arrays alike ("[1, 2]", "1, 2" and [1.0, 2]), other
// texts token by token; with `si`, objects by their "si" members.
bool json_values_equivalent(const JsonValue& a, const JsonValue& b, bool si);
// True when two token lists differ in a pair up to the shorter length:
// numbers at a relative 1e-9, other tokens by their text.
bool token_lists_differ(const std::vector<AskToken>& a, const std::vector<AskToken>& b);

}  // namespace ko
