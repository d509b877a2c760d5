// The Answer of a question in words, a JSON object whose keys keep their
// order: a refusal {outcome, capability null, inputs {}, target null,
// message}; the answer of one reading {capability, name, kind, inputs,
// target, request, reading, [alternatives], outcome, ...}, solved when the
// reading is complete; or an ambiguous answer, which is never solved.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ask/reading.h"
#include "engine/pack.h"
#include "json/json.h"

namespace ko {

// Reading modes: from a documented question, or from the readers.
inline constexpr std::string_view kReadingForm = "form";
inline constexpr std::string_view kReadingReader = "reader";

// Puts `value` under `key` in an object: a key already present keeps its
// position and takes the new value.
void json_put(JsonValue& object, std::string_view key, JsonValue value);

JsonValue ask_refusal(std::string_view outcome, std::string message);

// The answer of `reading`: solved through `solve` when it is complete,
// otherwise NEEDS_INPUT with what is missing. `alternatives` (an array) is
// written only when not empty.
JsonValue ask_build_answer(const ModelPack& pack, const Reading& reading, std::string_view mode,
                           JsonValue alternatives);

// The reading's answer up to its alternatives, then AMBIGUOUS, the needs
// of an incomplete reading, and `message`.
JsonValue ask_ambiguous_answer(const ModelPack& pack, const Reading& reading, JsonValue alternatives,
                               std::string message);

// [{capability, name}] for `keys`, in order.
JsonValue ask_alternatives(const ModelPack& pack, const std::vector<std::string>& keys);

// (name, "formula" or "procedure") of a capability key; two empty texts
// for a key the pack does not hold.
std::pair<std::string, std::string> ask_capability_kind(const ModelPack& pack, std::string_view key);

}  // namespace ko
