// The content word groups of a question.
#include "ask/scoring_words.h"

#include <set>
#include <string>

#include "ask/words/words.h"

namespace ko {

namespace {

constexpr size_t kShortlist = 12;
constexpr float kShortlistRatio = 0.3f;

}  // namespace

std::vector<std::vector<TermMatch>> ask_scoring_words(std::span<const AskToken> tokens) {
  std::vector<std::vector<TermMatch>> groups;
  std::set<std::string, std::less<>> taken;
  for (const AskToken& t : tokens) {
    if (groups.size() == kMaxScoringWords) break;
    if (t.kind != AskTokenKind::Word) continue;
    std::string w = ask_strip_apostrophes(t.lower);
    std::string n = ask_normalize_word(w);
    if (ask_is_stop_word(w) || ask_is_stop_word(n) || !taken.insert(n).second) continue;
    groups.push_back({TermMatch{std::move(n), kMatchExact}});
  }
  return groups;
}

size_t ask_shortlist_length(const std::vector<EntryScore>& scores) {
  if (scores.empty()) return 0;
  float floor = kShortlistRatio * scores.front().score;
  size_t n = 1;
  while (n < scores.size() && n < kShortlist && !(scores[n].score < floor)) ++n;
  return n;
}

}  // namespace ko
