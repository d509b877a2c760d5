// The words around a stated value and how well they name one input: the
// weighted words before and after a span of the question (a number and its
// unit, a list), and their overlap with a word set, each word counted by
// how telling it is in the catalogue.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ask/index.h"
#include "ask/words/token.h"
#include "ask/words/word_classes.h"

namespace ko {

struct ContextWord {
  std::string word;  // normalised
  float weight;
};

// The words around tokens [start, start + extra]: up to 6 word tokens before
// it (weight 1.0 for the nearest two, 0.8 further), then up to 3 after it
// (1.5 for the first, 0.5 further), nearest first. A walk stops at ".", "?",
// "!", ";", ",", at "and", and at a number or a list; other marks are passed
// over. Hyphenated words give their pieces; stop words are left out.
std::vector<ContextWord> ask_context_words(const std::vector<AskToken>& tokens, size_t start, size_t extra);

// The sum, over the distinct context words (first occurrence) that `words`
// holds, of weight x max(term weight, 0.5); a word the index does not know
// counts with factor 1.
float ask_overlap_score(const std::vector<ContextWord>& context, const WordSet& words, const AskIndex& index);

}  // namespace ko
