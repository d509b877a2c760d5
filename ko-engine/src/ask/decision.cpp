// Deciding among ranked readings, and tracing them.
#include "ask/decision.h"

#include <algorithm>
#include <cmath>

#include "ask/answer.h"
#include "ask/reading_rank.h"
#include "engine/result.h"
#include "engine/text.h"
#include "py/num.h"
#include "py/result.h"
#include "py/unicode.h"

namespace ko {

namespace {

// Alternatives offered from the scores, or from later readings.
constexpr size_t kMaxAlternatives = 4;
// An incomplete reading this much better than the best complete one makes
// the question ambiguous.
constexpr float kDominance = 1.5f;


JsonValue no_reading(const ModelPack& pack, const std::vector<std::string>& notes,
                     const std::vector<std::string>& scored_keys) {
  std::string why = notes.empty() ? "" : " (" + join_texts(notes, "; ") + ")";
  JsonValue refusal = ask_refusal(kOutOfScope, "No capability of this model reads this question" + why +
                                                   ". Search the capabilities, or use a documented example.");
  std::vector<std::string> keys(scored_keys.begin(),
                                scored_keys.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(kMaxAlternatives, scored_keys.size())));
  refusal.members().emplace_back("alternatives", ask_alternatives(pack, keys));
  return refusal;
}

JsonValue none_complete(const ModelPack& pack, const std::vector<Reading>& ranked) {
  const Reading& top = ranked.front();
  std::vector<std::string> keys;
  for (size_t i = 1; i < ranked.size() && keys.size() < kMaxAlternatives; ++i)
    if (ranked[i].key != top.key) keys.push_back(ranked[i].key);
  return ask_build_answer(pack, top, kReadingReader, ask_alternatives(pack, keys));
}

}  // namespace

JsonValue ask_decide(const ModelPack& pack, const std::vector<Reading>& ranked, const std::vector<std::string>& notes,
                     const std::vector<std::string>& scored_keys) {
  if (ranked.empty()) return no_reading(pack, notes, scored_keys);
  std::vector<const Reading*> complete;
  for (const Reading& r : ranked)
    if (r.complete()) complete.push_back(&r);
  if (complete.empty()) return none_complete(pack, ranked);

  const Reading& top = ranked.front();
  const Reading& best = *complete.front();
  auto competitors = ask_close_competitors(best, std::span(complete).subspan(1), pack.procedures);
  if (!competitors.empty()) {
    std::vector<std::string> keys{best.key};
    for (const Reading* r : competitors) keys.push_back(r->key);
    std::string message = "This question can be read by several capabilities (" + join_texts(keys, ", ") +
                          "): choose one.";
    keys.erase(keys.begin());
    return ask_ambiguous_answer(pack, best, ask_alternatives(pack, keys), std::move(message));
  }
  if (top.key == best.key) return ask_build_answer(pack, best, kReadingReader, JsonValue::array());
  bool dominated = std::isnan(top.score) || std::isnan(best.score) || top.score >= kDominance * best.score;
  if (dominated) {
    std::string message = "This could be " + ask_capability_kind(pack, top.key).first + " or " +
                          ask_capability_kind(pack, best.key).first + ": choose one.";
    return ask_ambiguous_answer(pack, top, ask_alternatives(pack, {best.key}), std::move(message));
  }
  return ask_build_answer(pack, best, kReadingReader, JsonValue::array());
}

std::string ask_trace_line(const Reading& reading) {
  auto list = [](const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + diagnostic_quote(texts[i]);
    return out + "]";
  };
  std::string line = reading.key;
  size_t key_chars = unicode::char_count(line);
  if (key_chars < 40) line.append(40 - key_chars, ' ');
  std::string score = num_format_fixed(static_cast<double>(reading.score), 3);
  if (score.size() < 7) score.insert(0, 7 - score.size(), ' ');
  line += " score " + score;
  line += std::string(" complete ") + (reading.complete() ? "true" : "false");
  line += " needs " + list(reading.needs);
  line += " unread " + std::to_string(reading.unplaced);
  line += " doubt " + list(reading.notes);
  line += " target " + (reading.target ? "Some(" + diagnostic_quote(*reading.target) + ")" : std::string("None"));
  return line + "\n";
}

}  // namespace ko
