// Answers from documented questions.
#include "ask/documented_answer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ask/answer.h"
#include "ask/doc_match.h"
#include "ask/target.h"
#include "engine/result.h"

namespace ko {

namespace {

// The scan stops once this many documented questions match.
constexpr size_t kMaxMatches = 17;

struct DocumentedMatch {
  const DocumentedQuestion* doc;
  NamedInputs bindings;
  bool exact;
};

// The capability key, or "!" and the documented outcome for a refusal.
std::string match_text(const DocumentedMatch& m) { return m.doc->key.empty() ? "!" + m.doc->outcome : m.doc->key; }

bool same_bindings(const NamedInputs& a, const NamedInputs& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || !json_values_equal(input_value_to_json(a[i].second),
                                                       input_value_to_json(b[i].second)))
      return false;
  return true;
}

bool matches_agree(const std::vector<DocumentedMatch>& matches, const std::vector<std::string>& texts) {
  if (texts.size() != 1) return false;
  const DocumentedMatch& first = matches.front();
  return std::all_of(matches.begin(), matches.end(), [&](const DocumentedMatch& m) {
    return m.doc->target == first.doc->target && same_bindings(m.bindings, first.bindings);
  });
}

JsonValue answer_from(const ModelPack& pack, const DocumentedMatch& m, const std::vector<AskToken>& tokens) {
  if (m.doc->key.empty()) {
    JsonValue refusal = ask_refusal(m.doc->outcome.empty() ? kUnrecognizedFormat : m.doc->outcome,
                                    "This documented question is not answered by the package: see the "
                                    "capability's guide for what it computes.");
    refusal.members().emplace_back("reading", JsonValue::string(std::string(kReadingForm)));
    return refusal;
  }
  Reading reading;
  reading.key = m.doc->key;
  reading.values = m.bindings;
  reading.target = m.doc->target;
  // A procedure answers the output the question asks for, not the one the
  // documented question happened to name.
  if (const Procedure* p = find_procedure(pack.procedures, reading.key)) reading.target = ask_read_target(*p, tokens);
  return ask_build_answer(pack, reading, kReadingForm, JsonValue::array());
}

}  // namespace

std::optional<JsonValue> ask_answer_documented(const ModelPack& pack, const AskIndex& index,
                                               const std::vector<AskToken>& tokens,
                                               std::pair<size_t, size_t> span) {
  std::span<const AskToken> question(tokens.data() + span.first, span.second - span.first);
  std::vector<DocumentedMatch> matches;
  for (const DocumentedQuestion& doc : index.documented) {
    if (matches.size() == kMaxMatches) break;
    if (auto bindings = ask_match_documented(doc, question))
      matches.push_back({&doc, std::move(*bindings), ask_matches_exactly(doc, question)});
  }
  if (matches.empty()) return std::nullopt;

  // A question that is itself a documented question is answered as that
  // one: "Gamma(-2)" is a documented refusal even though it also has the
  // shape of the documented "Gamma(5)" with another number.
  if (std::any_of(matches.begin(), matches.end(), [](const DocumentedMatch& m) { return m.exact; }))
    std::erase_if(matches, [](const DocumentedMatch& m) { return !m.exact; });

  std::vector<std::string> texts;
  for (const DocumentedMatch& m : matches) texts.push_back(match_text(m));
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  if (matches_agree(matches, texts)) return answer_from(pack, matches.front(), tokens);

  std::vector<std::string> keys;
  for (const std::string& t : texts)
    if (!t.starts_with("!")) keys.push_back(t);
  JsonValue refusal = ask_refusal(kAmbiguous,
                                  "This question matches documented questions of different capabilities, or reads "
                                  "its values differently: choose one.");
  refusal.members().emplace_back("alternatives", ask_alternatives(pack, keys));
  refusal.members().emplace_back("reading", JsonValue::string(std::string(kReadingForm)));
  return refusal;
}

}  // namespace ko
