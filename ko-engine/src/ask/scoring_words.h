// The words a question is scored with (each distinct content word of the
// question once, as an exact match of weight 1.0, at most 60 of them), and
// how many of the scored capabilities are then read.
#pragma once

#include <span>
#include <vector>

#include "ask/match.h"
#include "ask/words/token.h"

namespace ko {

inline constexpr size_t kMaxScoringWords = 60;

// One group of one exact word per distinct normalised content word of
// `tokens`, in question order; apostrophes are dropped first.
std::vector<std::vector<TermMatch>> ask_scoring_words(std::span<const AskToken> tokens);

// How many of `scores` (best first) are read: at most 12, and only while an
// entry scores at least 0.3 x the best (the best always).
size_t ask_shortlist_length(const std::vector<EntryScore>& scores);

}  // namespace ko
