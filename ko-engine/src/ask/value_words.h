// Word operations the readers of stated values share: the words of a name
// or label text and whether they stand in the question, the free inputs of
// one type class, the words of an input, the index words of a capability,
// the pieces of a hyphenated word, and the words that set a name or a
// description apart.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ask/index.h"
#include "ask/words/token.h"
#include "ask/words/word_classes.h"
#include "engine/inputs.h"
#include "engine/pack.h"

namespace ko {

// Input symbol -> value bound to it by a reader.
using BoundValues = std::map<std::string, InputValue, std::less<>>;

// The words of a text as a reader compares them: lower-cased, "-" and "_"
// read as blanks, apostrophes removed; "Kinetic-Energy" -> kinetic, energy.
std::vector<std::string> ask_text_words(std::string_view text);

// Whether `phrase` (not empty) stands as a run of consecutive `words`.
bool ask_words_occur(const std::vector<std::string>& phrase, const std::vector<std::string>& words);

// The type classes of inputs a reader fills.
enum class InputClass { Number, List, Choice };
bool ask_input_in_class(const InputSpec& input, InputClass type_class);
// The inputs of a class whose symbol is not bound yet, in declaration order.
std::vector<const InputSpec*> ask_unbound_inputs(const std::vector<InputSpec>& inputs, const BoundValues& bound,
                                                 InputClass type_class);

// The content words of the input's meaning and the normalised pieces of its
// lower-cased symbol split at "_" (x_min -> x, min), stop words kept.
WordSet ask_input_words(const InputSpec& input);

// Whether any word set of the index entry at `entry` holds `word`.
bool ask_entry_has_word(const AskIndex& index, size_t entry, std::string_view word);

// The pieces of `text` split at `separator`, each normalised; empty pieces kept.
std::vector<std::string> ask_split_normalize(std::string_view text, char separator);

// The first word of `words` of at least 3 characters that is neither a
// stop word nor a list noun nor in `known`; empty when none is.
std::string ask_first_distinctive(const std::vector<std::string>& words, const WordSet& known);

// The content words of a capability's name with at least 3 characters, no
// "-" and not list nouns: "Right Riemann sum" -> right, riemann, sum.
WordSet ask_name_words(std::string_view name);

// Adds `word` normalised, unless that is a stop word or a list noun.
void word_set_add_distinctive(WordSet& set, std::string_view word);

// Adds the content words of `text`.
void word_set_add_content(WordSet& set, std::string_view text);

// The normalised question words (split at "-", apostrophes removed) as a set.
WordSet ask_question_word_set(std::span<const AskToken> tokens);

}  // namespace ko
