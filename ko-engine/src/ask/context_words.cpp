// Context words of a span and their overlap with a word set.
#include "ask/context_words.h"

#include <algorithm>
#include <string_view>

#include "ask/words/words.h"

namespace ko {

namespace {

constexpr size_t kWordsBefore = 6, kWordsAfter = 3;

// A token that ends the walk: a sentence or list mark, "and", a number or a list.
bool stops_walk(const AskToken& t) {
  if (t.kind == AskTokenKind::Symbol) return !t.text.empty() && std::string_view(".?!;,").find(t.text) != std::string_view::npos;
  if (t.kind == AskTokenKind::Word) return t.lower == "and";
  return true;
}

void add_pieces(const AskToken& t, float weight, std::vector<ContextWord>& out) {
  for (std::string_view piece : ask_hyphen_pieces(t.lower)) {
    if (piece.empty()) continue;
    std::string word = ask_normalize_word(piece);
    if (!ask_is_stop_word(word)) out.push_back({std::move(word), weight});
  }
}

}  // namespace

std::vector<ContextWord> ask_context_words(const std::vector<AskToken>& tokens, size_t start, size_t extra) {
  std::vector<ContextWord> out;
  size_t taken = 0;
  for (size_t i = std::min(start, tokens.size()); i-- > 0 && taken < kWordsBefore;) {
    const AskToken& t = tokens[i];
    if (stops_walk(t)) break;
    if (t.kind != AskTokenKind::Word) continue;
    add_pieces(t, taken < 2 ? 1.0f : 0.8f, out);
    ++taken;
  }
  taken = 0;
  for (size_t i = start + extra + 1; i < tokens.size() && taken < kWordsAfter; ++i) {
    const AskToken& t = tokens[i];
    if (stops_walk(t)) break;
    if (t.kind != AskTokenKind::Word) continue;
    add_pieces(t, taken == 0 ? 1.5f : 0.5f, out);
    ++taken;
  }
  return out;
}

float ask_overlap_score(const std::vector<ContextWord>& context, const WordSet& words, const AskIndex& index) {
  float score = 0;
  if (context.empty() || words.empty()) return score;
  WordSet counted;
  for (const ContextWord& c : context) {
    if (!words.count(c.word) || !counted.insert(c.word).second) continue;
    auto id = index.word_id(c.word);
    float factor = id ? std::max(index.term_weights[*id], 0.5f) : 1.0f;
    score += c.weight * factor;
  }
  return score;
}

}  // namespace ko
