// The word classes a question is read with: the question verbs and the
// clause they open, the noun phrase that names a quantity (with its
// qualifier, "energy of the ball"), the words naming the asked quantity,
// and the list nouns that name a collection rather than a quantity.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ask/words/token.h"

namespace ko {

bool ask_is_question_verb(std::string_view word);
bool ask_is_list_noun(std::string_view word);
bool ask_is_check_opener(std::string_view word);
// A mark that ends a clause: ".", "?", "!" or ";".
bool ask_is_clause_end(const AskToken& t);

// (verb position, clause end): the last question verb (0 when none) and
// the first clause end after it (the token count when none).
std::pair<size_t, size_t> ask_find_question_clause(std::span<const AskToken> tokens);

struct NounPhrase {
  std::vector<std::string> words;      // the phrase, apostrophes removed
  std::vector<std::string> qualifier;  // words after "of", "in", "for", ...
};

// The noun phrase read from `start` up to `end` (at most the token count):
// leading linking words and numbers passed over, at most 8 words, ended by a
// phrase stop word or a mark; then up to 6 qualifier words when the phrase
// stopped at a qualifier opener.
NounPhrase ask_noun_phrase(std::span<const AskToken> tokens, size_t start, size_t end);

// The phrase words that name what the question asks for: after the last
// question verb, or from the first word when there is none and the
// question does not open as a check or a condition ("given ...").
std::vector<std::string> ask_asked_words(std::span<const AskToken> tokens);

using WordSet = std::set<std::string, std::less<>>;

// How many members of `a` are also in `b`.
size_t word_set_overlap(const WordSet& a, const WordSet& b);

}  // namespace ko
