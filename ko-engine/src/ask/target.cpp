// Reading the asked output: the head-word rule when the question names its
// quantity in words, the clause rule when it asks with one letter ("find v").
#include "ask/target.h"

#include <algorithm>

#include "ask/words/word_classes.h"
#include "ask/words/words.h"
#include "py/unicode.h"

namespace ko {

namespace {

bool dropped_term(const std::string& term) { return ask_is_stop_word(term) || ask_is_list_noun(term); }

// The normalised non-empty pieces of the lower-cased symbol split at "_".
std::vector<std::string> symbol_pieces(const std::string& symbol) {
  std::vector<std::string> pieces;
  std::string lower = unicode::to_lower(symbol);
  size_t start = 0;
  for (;;) {
    size_t end = lower.find('_', start);
    std::string_view piece = std::string_view(lower).substr(start, end == std::string::npos ? end : end - start);
    if (!piece.empty()) pieces.push_back(ask_normalize_word(piece));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

WordSet meaning_words(const OutputSpec& out) {
  std::vector<std::string> words = ask_content_words(out.meaning);
  return WordSet(words.begin(), words.end());
}

// Meaning words, the symbol's pieces and the whole symbol.
WordSet output_words(const OutputSpec& out) {
  WordSet set = meaning_words(out);
  for (std::string& piece : symbol_pieces(out.symbol)) set.insert(std::move(piece));
  set.insert(ask_normalize_word(unicode::to_lower(out.symbol)));
  return set;
}

bool named_by_head(const OutputSpec& out, const std::string& head) {
  if (ask_phrase_head(out.meaning) == head) return true;
  auto pieces = symbol_pieces(out.symbol);
  return std::find(pieces.begin(), pieces.end(), head) != pieces.end();
}

std::optional<std::string> by_head_word(const Procedure& procedure, const std::vector<std::string>& terms) {
  const std::string& head = terms.back();
  std::vector<const OutputSpec*> candidates;
  for (const OutputSpec& out : procedure.outputs)
    if (named_by_head(out, head)) candidates.push_back(&out);
  if (candidates.empty())
    for (const OutputSpec& out : procedure.outputs) candidates.push_back(&out);

  const OutputSpec* best = nullptr;
  size_t best_score = 0, best_count = 0;
  for (const OutputSpec* out : candidates) {
    WordSet words = output_words(*out);
    if (!words.count(head)) continue;
    size_t score = static_cast<size_t>(std::count_if(terms.begin(), terms.end(), [&](const std::string& t) {
      return words.count(t) != 0;
    }));
    if (score > best_score) {
      best = out, best_score = score, best_count = 1;
    } else if (score == best_score) {
      ++best_count;
    }
  }
  if (best) return best_count == 1 ? std::optional<std::string>(best->symbol) : std::nullopt;

  // No output holds the head word: the capability's own name may end in it.
  if (ask_phrase_head(procedure.name) != head) return std::nullopt;
  for (const OutputSpec& out : procedure.outputs)
    if (out.symbol == procedure.primary) return procedure.primary;
  return std::nullopt;
}

std::optional<std::string> by_clause(const Procedure& procedure, std::span<const AskToken> tokens) {
  if (procedure.outputs.empty()) return std::nullopt;
  auto [verb, end] = ask_find_question_clause(tokens);
  WordSet clause;
  for (size_t i = verb; i < end; ++i) {
    if (tokens[i].kind != AskTokenKind::Word) continue;
    std::string w = ask_normalize_word(ask_strip_apostrophes(tokens[i].lower));
    if (!dropped_term(w)) clause.insert(std::move(w));
  }
  std::vector<std::pair<size_t, const OutputSpec*>> scored;
  for (const OutputSpec& out : procedure.outputs) {
    WordSet words = meaning_words(out);
    words.insert(ask_normalize_word(unicode::to_lower(out.symbol)));
    scored.emplace_back(word_set_overlap(clause, words), &out);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (scored[0].first == 0) return std::nullopt;
  if (scored.size() > 1 && scored[1].first == scored[0].first) return std::nullopt;
  return scored[0].second->symbol;
}

}  // namespace

std::vector<std::string> ask_asked_terms(std::span<const AskToken> tokens) {
  std::vector<std::string> terms;
  auto add = [&](std::string_view word) {
    std::string term = ask_normalize_word(word);
    if (!dropped_term(term)) terms.push_back(std::move(term));
  };
  for (const std::string& word : ask_asked_words(tokens)) {
    add(word);
    if (word.find('-') == std::string::npos) continue;
    for (std::string_view piece : ask_hyphen_pieces(word))
      if (!piece.empty()) add(piece);
  }
  return terms;
}

std::string ask_phrase_head(std::string_view text) {
  std::vector<AskToken> tokens = ask_tokenize(text);
  NounPhrase phrase = ask_noun_phrase(tokens, 0, tokens.size());
  return phrase.words.empty() ? std::string() : ask_normalize_word(phrase.words.back());
}

std::optional<std::string> ask_read_target(const Procedure& procedure, std::span<const AskToken> tokens) {
  std::vector<std::string> terms = ask_asked_terms(tokens);
  bool worded = std::any_of(terms.begin(), terms.end(), [](const std::string& t) {
    return unicode::char_count(t) > 1;
  });
  return worded ? by_head_word(procedure, terms) : by_clause(procedure, tokens);
}

}  // namespace ko
