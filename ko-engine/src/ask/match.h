// Matching query words to the index vocabulary (exact, prefix of a word
// being typed or of any word, or close in edit distance) and scoring the
// capabilities by the matched words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ask/index.h"

namespace ko {

// Match weights, 32-bit floats nearest to the decimals.
inline constexpr float kMatchExact = 1.0f;
inline constexpr float kMatchTypedPrefix = 0.85f;
inline constexpr float kMatchPrefix = 0.7f;
inline constexpr float kMatchEdit1 = 0.65f;
inline constexpr float kMatchEdit2 = 0.5f;
inline constexpr size_t kMaxTermMatches = 40;
// A query word shorter than this (in characters) matches only a word it equals.
inline constexpr size_t kMinMatchChars = 2;

// A vocabulary word a query word may stand for.
struct TermMatch {
  std::string term;
  float weight;
};

// A capability (position in the index's entries) with its score.
struct EntryScore {
  uint64_t entry;
  float score;
};

// Match order: weight descending, then term by bytes.
void ask_sort_matches(std::vector<TermMatch>& matches);
// Entry order: score descending, then the entry's key by bytes.
void ask_sort_scores(const AskIndex& index, std::vector<EntryScore>& scores);

// The vocabulary words `term` (lower-cased, normalised) may stand for, in
// match order, at most 40; `last` says it is the word still being typed.
std::vector<TermMatch> ask_match_term(const std::vector<std::string>& vocabulary, std::string_view term, bool last);

// The capabilities that the matches of the query words score above 0, in
// entry order, with a bonus of up to 4.0 for names typed exactly.
std::vector<EntryScore> ask_score_words(const AskIndex& index, const std::vector<std::vector<TermMatch>>& word_matches);

}  // namespace ko
