// Signs that a question belongs to another capability: a telling word of
// the catalogue that this capability does not know (a quantity written in
// capitals, an operation such as "ratio", a specific word of the question
// clause), and a word that sets this capability apart from one taking the
// same inputs which the question does not say.
#include <algorithm>
#include <array>
#include <optional>

#include "ask/value_steps.h"
#include "ask/words/words.h"
#include "py/unicode.h"

namespace ko {

namespace {

constexpr std::array<std::string_view, 30> kOperationWords = {
    "divided", "divide", "ratio", "times", "plus", "minus", "multiplied", "multiply", "product", "squared",
    "square", "root", "twice", "double", "triple", "half", "adding", "add", "subtract", "subtracting",
    "difference", "quotient", "reciprocal", "inverse", "percent", "percentage", "fraction", "proportion", "total",
    "combined"};
constexpr size_t kMaxSiblings = 64;

bool is_operation_word(std::string_view w) {
  return std::find(kOperationWords.begin(), kOperationWords.end(), w) != kOperationWords.end();
}

// "KE", "NPV2": at least two characters, each a capital or an ASCII digit.
bool in_capitals(const AskToken& t) {
  if (t.kind != AskTokenKind::Word || unicode::char_count(t.text) < 2) return false;
  for (size_t pos = 0; pos < t.text.size();) {
    char32_t c = unicode::decode_at(t.text, pos);
    if (!unicode::is_uppercase(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool has_letter(const AskToken& t) {
  for (size_t pos = 0; pos < t.text.size();)
    if (unicode::is_alphabetic(unicode::decode_at(t.text, pos))) return true;
  return false;
}

std::optional<size_t> entry_of(const AskIndex& index, const std::string& key) {
  for (size_t i = 0; i < index.entries.size(); ++i)
    if (index.entries[i].key == key) return i;
  return std::nullopt;
}

// The first word of the question clause that names something of another capability.
std::optional<std::string> clause_word(const ValueReader& r, size_t entry) {
  auto [verb, end] = ask_find_question_clause(r.tokens);
  for (size_t i = verb; i < end; ++i) {
    const AskToken& t = r.tokens[i];
    if (t.kind == AskTokenKind::Symbol && (t.text == "/" || t.text == "+" || t.text == "*" || t.text == "|"))
      return t.text;
    if (t.kind != AskTokenKind::Word) continue;
    bool capitals = in_capitals(t);
    for (std::string_view piece : ask_hyphen_pieces(t.lower)) {
      if (piece.empty()) continue;
      std::string w = ask_normalize_word(ask_strip_apostrophes(piece));
      if (ask_is_stop_word(w) || unicode::char_count(w) < 2) continue;
      if (ask_entry_has_word(r.index, entry, w)) continue;
      if (capitals || is_operation_word(w)) return w;
      auto id = r.index.word_id(w);
      if (id && r.index.term_weights[*id] >= r.specificity_threshold) return w;
    }
  }
  return std::nullopt;
}

}  // namespace

void ask_note_other_words(ValueReader& r) {
  std::optional<size_t> entry = entry_of(r.index, r.procedure.key);
  if (!entry) return;
  std::optional<std::string> word;
  for (const AskToken& t : r.tokens) {
    if (!in_capitals(t) || !has_letter(t)) continue;
    std::string w = ask_normalize_word(t.lower);
    if (r.index.word_id(w) && !ask_entry_has_word(r.index, *entry, w)) {
      word = std::move(w);
      break;
    }
  }
  if (!word) word = clause_word(r, *entry);
  if (word) r.note("the question asks about '" + *word + "', which this capability does not mention");
}

void ask_note_same_inputs(ValueReader& r) {
  InputSignature all = ask_input_signature(r.procedure.inputs, false);
  all.emplace_back("*", "all");
  std::vector<std::string> keys;
  for (const InputSignature& s : {all, ask_input_signature(r.procedure.inputs, true)}) {
    auto it = r.index.signatures.find(s);
    if (it == r.index.signatures.end()) continue;
    for (const std::string& k : it->second)
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  }
  if (keys.size() <= 1) return;
  WordSet own = ask_name_words(r.procedure.name);
  size_t walked = 0;
  for (const std::string& key : keys) {
    if (key == r.procedure.key) continue;
    if (walked++ == kMaxSiblings) break;
    const Procedure* other = find_procedure(r.pack.procedures, key);
    if (!other) continue;
    WordSet theirs = ask_name_words(other->name);
    std::vector<std::string> distinct;  // sorted, as the set is
    for (const std::string& w : own)
      if (!theirs.count(w)) distinct.push_back(w);
    if (distinct.empty()) continue;
    bool said = std::any_of(distinct.begin(), distinct.end(), [&](const std::string& w) {
      return r.question_words.count(w) != 0;
    });
    if (!said) {
      r.note("the question does not say '" + distinct[0] + "', which tells this capability from " + other->name);
      return;
    }
  }
}

}  // namespace ko
