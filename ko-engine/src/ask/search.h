// The search of a model's catalogue by words: scored hits as a JSON array of
// {key, name, kind, topic, score, snippet}, best first. Forgiving as a
// search box must be: the last word may be unfinished, words misspelt or
// plural, courtesy and question words ignored.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ask/index.h"
#include "ask/match.h"
#include "engine/pack.h"

namespace ko {

// A query's scored capabilities, best first, with every vocabulary word
// that a query word matched (the snippets show a text holding one).
struct SearchRanking {
  std::vector<EntryScore> scores;
  std::set<std::string> matched;
};
SearchRanking ask_rank_query(const AskIndex& index, std::string_view query);

// A score as hits show it: widened to double, rounded to three decimals
// (halves away from zero), shortest text ("2.346", "12.0"); "null" when
// not finite.
std::string ask_score_text(float score);

// Searches the Calculus model (the model registered as "calculus"); "[]"
// when no such model is registered. Never fails.
std::string ask_search(std::string_view query, size_t limit);
// Searches the catalogue of `pack`.
std::string ask_search(const ModelPack& pack, std::string_view query, size_t limit);

}  // namespace ko
