// The question entry: limits, documented questions, word scores, readings
// of the best-scored capabilities, ranking, the optional trace and the
// decision.
#include "ask/question.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ask/answer.h"
#include "ask/decision.h"
#include "ask/documented_answer.h"
#include "ask/index.h"
#include "ask/match.h"
#include "ask/ranking.h"
#include "ask/reader_stages.h"
#include "ask/words/readers.h"
#include "ask/reading_rank.h"
#include "ask/scoring_words.h"
#include "ask/words/words.h"
#include "engine/result.h"

namespace ko {

namespace {

constexpr size_t kMaxQuestionChars = 2000;
constexpr size_t kMaxTraced = 8;

// Characters as UTF-8 lead bytes: every byte that does not continue a
// character starts one.
size_t question_chars(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

bool trace_on() {
  const char* v = std::getenv("KO_ASK_DEBUG");
  return v && std::string_view(v) == "1";
}

// The readings of the procedures among the best scored entries, each
// scored by its word score plus its value score.
void read_procedures(const ModelPack& pack, const AskIndex& index, const std::vector<AskToken>& tokens,
                     const std::vector<EntryScore>& scores, const std::vector<std::string>& notes,
                     std::vector<Reading>& readings) {
  std::vector<std::string> wording;
  for (const std::string& n : notes)
    if (n.starts_with("the wording")) wording.push_back(n);
  for (size_t i = 0, n = ask_shortlist_length(scores); i < n; ++i) {
    const Procedure* p = find_procedure(pack.procedures, index.entries[scores[i].entry].key);
    if (!p) continue;
    std::optional<Reading> r = ask_read_values(pack, index, *p, tokens);
    if (!r) continue;
    r->score = scores[i].score + r->value_score;
    r->notes.insert(r->notes.end(), wording.begin(), wording.end());
    readings.push_back(std::move(*r));
  }
}

}  // namespace

JsonValue ask_read_question(const ModelPack& pack, std::string_view question) {
  if (question_chars(question) > kMaxQuestionChars)
    return ask_refusal(kInvalidInput, "The question is longer than " + std::to_string(kMaxQuestionChars) +
                                          " characters.");
  std::vector<AskToken> tokens = ask_tokenize(question);
  if (tokens.size() >= kAskMaxTokens) return ask_refusal(kInvalidInput, "The question is too long to read.");
  if (tokens.empty()) return ask_refusal(kUnrecognizedFormat, "Type a question, e.g. one of the documented examples.");

  AskIndexHandle index = ask_index(pack);
  auto span = ask_trim_phrases(tokens);
  if (auto answer = ask_answer_documented(pack, *index, tokens, span)) return std::move(*answer);

  std::span<const AskToken> trimmed(tokens.data() + span.first, span.second - span.first);
  std::vector<EntryScore> scores = ask_score_words(*index, ask_scoring_words(trimmed));
  if (scores.empty())
    return ask_refusal(kUnrecognizedFormat,
                       "No capability of this model matches these words. Search the capabilities or use one of the "
                       "documented examples.");

  std::vector<Reading> readings;
  std::vector<std::string> notes;
  if (!pack.relations.empty()) {
    FormulaReadings formula = ask_build_readings(pack, *index, tokens, scores);
    readings = std::move(formula.readings);
    notes = std::move(formula.notes);
  }
  read_procedures(pack, *index, tokens, scores, notes, readings);

  ask_sort_readings(readings);
  ask_note_negation(readings, tokens);
  if (!pack.relations.empty()) ask_keep_formula_readings(readings, pack.relations);

  if (trace_on())
    for (size_t i = 0; i < readings.size() && i < kMaxTraced; ++i) std::fputs(ask_trace_line(readings[i]).c_str(), stderr);

  std::vector<std::string> scored_keys;
  for (const EntryScore& s : scores) scored_keys.push_back(index->entries[s.entry].key);
  return ask_decide(pack, readings, notes, scored_keys);
}

}  // namespace ko
