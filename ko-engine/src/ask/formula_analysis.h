// What a question says, read once for all formula capabilities: wording
// this reader does not read, the situations it states, the quantities it
// states with their units and surrounding words, the words naming the
// asked quantity and the label that fixes its kind and role. The reading
// hints come from the pack's "terms" and "labels".
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ask/context_words.h"
#include "ask/words/token.h"
#include "ask/words/word_classes.h"
#include "engine/pack.h"

namespace ko {

// One number the question states, with its unit when one follows.
struct StatedQuantity {
  std::string value_text;  // "3 kg", or "3" without a unit
  std::vector<ContextWord> context;
  Dims dims{};  // all 0 without a unit
};

// The (kind, role) a label phrase fixes, with the phrase's words.
struct AskedLabel {
  std::string kind;
  std::string role;
  std::vector<std::string> words;
};

struct AskAnalysis {
  std::vector<std::string> question_words;  // lower case, split at "-", no apostrophes
  std::vector<std::string> notes;           // general notes, in the order found
  std::set<std::string> context_tags;
  std::vector<StatedQuantity> quantities;
  std::vector<std::string> asked_words;  // as written in lower case
  WordSet asked_set;                     // normalised, stop words left out
  std::optional<AskedLabel> label;
  std::vector<std::string> residual_asked;  // asked words the label does not cover, sorted
};

// Reads `tokens` (all tokens of the question) with the hints of `pack`.
AskAnalysis ask_analyse_question(const std::vector<AskToken>& tokens, const ModelPack& pack);

// The strings of a "terms" list member; `keep_other` keeps an element that
// is not a string as an empty text, otherwise it is passed over.
std::vector<std::string> ask_terms_texts(const JsonValue& terms, std::string_view member, bool keep_other);
// A text member of a "terms" object; empty when missing or not a string.
std::string ask_terms_field(const JsonValue& object, std::string_view field);
// Whether a phrase of the pack stands in the question words.
bool ask_phrase_occurs(std::string_view phrase, const std::vector<std::string>& question_words);

}  // namespace ko
