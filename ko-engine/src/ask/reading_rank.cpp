// Negation notes, the formula preference and close competitors.
#include "ask/reading_rank.h"

#include <algorithm>
#include <array>

#include "ask/words/word_classes.h"
#include "ask/words/words.h"

namespace ko {

namespace {

// Words after which the question means something this reader cannot read.
constexpr std::array<std::string_view, 27> kNegationWords = {
    "no", "not", "nor", "cant", "dont", "isnt", "wont", "omit", "never", "arent", "except", "ignore", "rather",
    "cannot", "doesnt", "without", "neither", "instead", "neglect", "ignoring", "shouldnt", "omitting",
    "excluding", "clockwise", "neglecting", "anticlockwise", "counterclockwise"};

constexpr float kCloseFactor = 1.2f;
constexpr float kSameQuantityFactor = 2.0f;

bool is_formula_key(const std::vector<Relation>& relations, const std::string& key) {
  return std::any_of(relations.begin(), relations.end(), [&](const Relation& r) { return r.key == key; });
}

}  // namespace

std::vector<std::string> ask_question_words(std::span<const AskToken> tokens) {
  std::vector<std::string> words;
  for (const AskToken& t : tokens) {
    if (t.kind != AskTokenKind::Word) continue;
    for (std::string_view piece : ask_hyphen_pieces(t.lower))
      if (!piece.empty()) words.push_back(ask_strip_apostrophes(piece));
  }
  return words;
}

void ask_note_negation(std::vector<Reading>& readings, std::span<const AskToken> tokens) {
  for (const std::string& word : ask_question_words(tokens)) {
    if (std::find(kNegationWords.begin(), kNegationWords.end(), word) == kNegationWords.end()) continue;
    std::string note = "the word '" + word + "' changes the meaning in a way this reader does not read";
    for (Reading& r : readings) r.notes.push_back(note);
    return;
  }
}

void ask_keep_formula_readings(std::vector<Reading>& readings, const std::vector<Relation>& relations) {
  bool formula_complete = std::any_of(readings.begin(), readings.end(), [&](const Reading& r) {
    return r.complete() && is_formula_key(relations, r.key);
  });
  if (!formula_complete) return;
  std::erase_if(readings, [&](const Reading& r) { return !is_formula_key(relations, r.key); });
}

std::vector<const Reading*> ask_close_competitors(const Reading& best, std::span<const Reading* const> rest,
                                                  const std::vector<Procedure>& procedures) {
  std::vector<const Reading*> close;
  std::optional<std::vector<std::string>> best_words;
  bool best_words_read = false;
  for (const Reading* r : rest) {
    if (!r->complete()) continue;
    bool competes = kCloseFactor * r->score >= best.score;
    if (!competes && r->target && best.target && *r->target == *best.target) {
      competes = kSameQuantityFactor * r->score >= best.score;
    } else if (!competes) {
      if (!best_words_read) best_words = ask_target_words(best, procedures), best_words_read = true;
      auto words = ask_target_words(*r, procedures);
      competes = words && best_words && *words == *best_words && kSameQuantityFactor * r->score >= best.score;
    }
    if (competes) close.push_back(r);
  }
  return close;
}

std::optional<std::vector<std::string>> ask_target_words(const Reading& reading,
                                                         const std::vector<Procedure>& procedures) {
  const Procedure* p = find_procedure(procedures, reading.key);
  if (!p || p->outputs.empty() || !reading.target) return std::nullopt;
  auto out = std::find_if(p->outputs.begin(), p->outputs.end(),
                          [&](const OutputSpec& o) { return o.symbol == *reading.target; });
  if (out == p->outputs.end()) return std::nullopt;
  std::vector<AskToken> tokens = ask_tokenize(out->meaning);
  NounPhrase phrase = ask_noun_phrase(tokens, 0, tokens.size());
  if (phrase.words.empty()) return std::nullopt;
  for (std::string& w : phrase.words) w = ask_normalize_word(w);
  return phrase.words;
}

}  // namespace ko
