// Documented questions: each worked question of a pack's "forms" as its
// trimmed tokens and, for a solved one, which token carries which input
// value in which written form, so that a new question that differs only in
// its values can be read into the same capability.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ask/documented_question.h"
#include "ask/words/token.h"
#include "engine/pack.h"
#include "json/json.h"

namespace ko {

// The documented question of one form record, with `pack` for its formula
// capabilities and kinds; nothing when the form is malformed.
std::optional<DocumentedQuestion> ask_index_documented(const JsonValue& form, const ModelPack& pack);

// Input name -> binding, in the order of the form's inputs.
using SlotBindings = std::vector<std::pair<std::string, SlotBinding>>;

// Positions, ascending, where two token lists of equal length differ in text.
std::vector<size_t> ask_diff_positions(const std::vector<AskToken>& a, const std::vector<AskToken>& b);
// The bindings whose token is `position`.
SlotBindings ask_slots_at(const SlotBindings& bindings, size_t position);
// The names whose values differ between two "inputs" objects (at a relative
// 1e-6; `si` compares formula values by their "si" members), names present
// in only one of them included.
std::set<std::string> ask_changed_inputs(const JsonValue& documented, const JsonValue& check, bool si);
// Whether the check's question, read through `at` on its own tokens, gives
// the check's value for every name of `at`.
bool ask_verify_check(const SlotBindings& at, const std::vector<AskToken>& check_tokens, const JsonValue& check_inputs,
                      bool formula, const ModelPack& pack, const std::string& key);
// Drops every binding whose name is not confirmed or is refuted.
void ask_keep_confirmed(SlotBindings& bindings, const std::set<std::string>& confirmed,
                        const std::set<std::string>& refuted);

}  // namespace ko
