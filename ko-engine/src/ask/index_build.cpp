// Building the search index: word sets per capability, document
// frequencies and term weights, name words, documented questions, symbols
// and input signatures.
#include <algorithm>
#include <cmath>
#include <map>

#include "ask/index.h"
#include "ask/words/words.h"
#include "py/unicode.h"

namespace ko {

namespace {

// The weights of the word sets, nearest 32-bit floats of the decimals.
constexpr float kNameWeight = 4.0f, kKeyWeight = 3.5f, kKeywordWeight = 3.0f, kTopicWeight = 2.0f;
constexpr float kMeaningWeight = 1.5f, kQuestionWeight = 1.0f, kMethodWeight = 0.7f;

// A word set while the vocabulary is not known yet.
struct DraftSet {
  float weight;
  std::set<std::string> words;
};

struct DraftEntry {
  IndexEntry entry;
  std::vector<DraftSet> sets;
};

std::string spaced(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// Appends one set: the union of the content words of `texts`.
void ask_add_word_set(std::vector<DraftSet>& sets, float weight, const std::vector<std::string>& texts) {
  DraftSet set{weight, {}};
  for (const std::string& text : texts)
    for (std::string& w : ask_content_words(text)) set.words.insert(std::move(w));
  sets.push_back(std::move(set));
}

template <class... Lists>
std::vector<std::string> joined(const Lists&... lists) {
  std::vector<std::string> out;
  (out.insert(out.end(), lists.begin(), lists.end()), ...);
  return out;
}

DraftEntry formula_entry(const Relation& r) {
  DraftEntry d;
  IndexEntry& e = d.entry;
  e.key = r.key;
  e.name = r.name;
  e.topic = r.family.empty() ? "formulas" : spaced(r.family);
  e.kind = "formula";
  e.texts = joined(r.examples, std::vector<std::string>{r.equation});
  e.summary = r.equation;
  std::vector<std::string> symbols;
  for (const RelationSymbol& s : r.symbols) symbols.push_back(s.desc + " " + spaced(s.kind));
  ask_add_word_set(d.sets, kNameWeight, {r.name});
  ask_add_word_set(d.sets, kKeyWeight, {spaced(r.key)});
  ask_add_word_set(d.sets, kTopicWeight, {spaced(r.family)});
  ask_add_word_set(d.sets, kMeaningWeight, symbols);
  ask_add_word_set(d.sets, kQuestionWeight, r.examples);
  ask_add_word_set(d.sets, kMethodWeight, r.assumptions);
  return d;
}

DraftEntry procedure_entry(const Procedure& p) {
  DraftEntry d;
  IndexEntry& e = d.entry;
  e.key = p.key;
  e.name = p.name;
  e.topic = p.topic.empty() ? "other" : spaced(p.topic);
  e.kind = "procedure";
  e.texts = joined(p.templates, p.questions, std::vector<std::string>{p.method});
  e.summary = p.method;
  std::vector<std::string> meanings;
  for (const InputSpec& in : p.inputs) meanings.push_back(in.meaning);
  for (const OutputSpec& out : p.outputs) meanings.push_back(out.meaning);
  ask_add_word_set(d.sets, kNameWeight, {p.name});
  ask_add_word_set(d.sets, kKeyWeight, {spaced(p.key)});
  ask_add_word_set(d.sets, kKeywordWeight, p.keywords);
  ask_add_word_set(d.sets, kTopicWeight, {spaced(p.topic)});
  ask_add_word_set(d.sets, kMeaningWeight, meanings);
  ask_add_word_set(d.sets, kQuestionWeight, joined(p.templates, p.questions));
  ask_add_word_set(d.sets, kMethodWeight, {p.method});
  return d;
}

// ln(1 + N / df): the quotient and sum in 32 bits, the logarithm in 64.
float term_weight(uint32_t entries, uint32_t df) {
  float n = static_cast<float>(entries == 0 ? 1 : entries);
  float ratio = n / static_cast<float>(df);
  float sum = 1.0f + ratio;
  return static_cast<float>(std::log(static_cast<double>(sum)));
}

std::vector<uint32_t> word_ids(const AskIndex& index, const std::set<std::string>& words) {
  std::vector<uint32_t> ids;
  ids.reserve(words.size());
  for (const std::string& w : words)
    if (auto id = index.word_id(w)) ids.push_back(*id);
  return ids;  // ascending, since both the set and the vocabulary are in byte order
}

}  // namespace

bool WeightedWords::contains(uint32_t word) const { return std::binary_search(words.begin(), words.end(), word); }

std::optional<uint32_t> AskIndex::word_id(std::string_view word) const {
  auto it = std::lower_bound(vocabulary.begin(), vocabulary.end(), word,
                             [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  if (it == vocabulary.end() || *it != word) return std::nullopt;
  return static_cast<uint32_t>(it - vocabulary.begin());
}

float AskIndex::term_weight(std::string_view word) const {
  auto id = word_id(word);
  return id ? term_weights[*id] : 0.0f;
}

InputSignature ask_input_signature(const std::vector<InputSpec>& inputs, bool required_only) {
  InputSignature pairs;
  for (const InputSpec& in : inputs)
    if (!required_only || in.required) pairs.emplace_back(in.type.empty() ? "number" : in.type, in.kind);
  std::stable_sort(pairs.begin(), pairs.end());
  return pairs;
}

AskIndex ask_build_index(const ModelPack& pack) {
  std::vector<DraftEntry> drafts;
  for (const Relation& r : pack.relations) drafts.push_back(formula_entry(r));
  for (const Procedure& p : pack.procedures) drafts.push_back(procedure_entry(p));

  // A word counts once per entry toward its document frequency; the map's
  // order is the byte order of the vocabulary.
  std::map<std::string, uint32_t> df;
  for (const DraftEntry& d : drafts) {
    std::set<std::string_view> seen;
    for (const DraftSet& s : d.sets)
      for (const std::string& w : s.words)
        if (seen.insert(w).second) ++df[w];
  }

  AskIndex index;
  auto entry_count = static_cast<uint32_t>(drafts.size());
  for (const auto& [word, count] : df) {
    index.vocabulary.push_back(word);
    index.term_weights.push_back(term_weight(entry_count, count));
  }

  for (DraftEntry& d : drafts) {
    for (const DraftSet& s : d.sets) d.entry.word_sets.push_back(WeightedWords{s.weight, word_ids(index, s.words)});
    std::vector<std::string> name = ask_content_words(d.entry.name);
    NameWords nw{word_ids(index, std::set<std::string>(name.begin(), name.end())), 0.0f};
    for (uint32_t id : nw.words) nw.weight += index.term_weights[id];
    index.name_words.push_back(std::move(nw));
    index.entries.push_back(std::move(d.entry));
  }

  for (const JsonValue& form : pack.forms)
    if (auto doc = ask_index_documented(form, pack)) index.documented.push_back(std::move(*doc));

  for (const Relation& r : pack.relations)
    for (const RelationSymbol& s : r.symbols) index.symbols.insert(unicode::to_lower(s.name));
  for (const Procedure& p : pack.procedures)
    for (const InputSpec& in : p.inputs) index.symbols.insert(unicode::to_lower(in.symbol));

  for (const Procedure& p : pack.procedures) {
    index.signatures[ask_input_signature(p.inputs, true)].push_back(p.key);
    InputSignature all = ask_input_signature(p.inputs, false);
    all.emplace_back("*", "all");
    index.signatures[all].push_back(p.key);
  }
  return index;
}

}  // namespace ko
