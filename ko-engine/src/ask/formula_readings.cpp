// Completing one relation from the analysis of a question.
#include "ask/formula_readings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ask/assign.h"
#include "ask/ranking.h"
#include "ask/value_words.h"
#include "py/repr.h"

namespace ko {

namespace {

constexpr float kMargin = 1.25f;

struct Candidate {
  uint64_t shared;
  const RelationSymbol* symbol;
};

WordSet content_set(std::string_view text) {
  WordSet set;
  word_set_add_content(set, text);
  return set;
}

// The symbol of the label's kind (any role for a plain label) whose meaning
// shares the most asked words, when that is clear.
const RelationSymbol* find_target(const AskAnalysis& a, const Relation& r) {
  const AskedLabel& label = *a.label;
  std::vector<Candidate> candidates;
  for (const RelationSymbol& s : r.symbols)
    if (s.kind == label.kind && (label.role == "plain" || s.role == label.role))
      candidates.push_back({0, &s});
  if (candidates.size() == 1) return candidates[0].symbol;
  for (Candidate& c : candidates) c.shared = word_set_overlap(content_set(c.symbol->desc), a.asked_set);
  ask_sort_by_shared(candidates);
  const Candidate* single = ask_single_candidate(candidates);
  return single ? single->symbol : nullptr;
}

std::string spaced_tag(std::string tag) {
  std::replace(tag.begin(), tag.end(), '_', ' ');
  return tag;
}

// The meaning of a slot and of every label phrase of its kind and role.
WordSet slot_words(const RelationSymbol& slot, const ModelPack& pack) {
  WordSet set = content_set(slot.desc);
  for (const auto& [phrase, kind_role] : pack.labels)
    if (kind_role.first == slot.kind && kind_role.second == slot.role) word_set_add_content(set, phrase);
  return set;
}

bool kind_has_dims(const ModelPack& pack, const std::string& kind, const Dims& dims) {
  auto it = pack.kinds.find(kind);
  return it != pack.kinds.end() && it->second.dim == dims;
}

ScoreMatrix score_quantities(const AskAnalysis& a, const std::vector<const RelationSymbol*>& slots,
                             const AskIndex& index, const ModelPack& pack) {
  ScoreMatrix scores(a.quantities.size(), std::vector<float>(slots.size(), 0.0f));
  if (slots.empty() || pack.kinds.empty()) return scores;
  std::vector<WordSet> words;
  for (const RelationSymbol* s : slots) words.push_back(slot_words(*s, pack));
  for (size_t i = 0; i < a.quantities.size(); ++i) {
    const StatedQuantity& q = a.quantities[i];
    size_t fitting = 0;
    for (const RelationSymbol* s : slots) fitting += kind_has_dims(pack, s->kind, q.dims);
    for (size_t j = 0; j < slots.size(); ++j)
      if (kind_has_dims(pack, slots[j]->kind, q.dims))
        scores[i][j] = ask_overlap_score(q.context, words[j], index) + (fitting == 1 ? 1.0f : 0.0f);
  }
  return scores;
}

// A value the wording implies ("in free fall" -> g) fills the first free
// slot of its kind and role. An object without a finite number as its value
// would bind a text no solve can read, and is passed over.
void bind_implied(const AskAnalysis& a, const std::vector<const RelationSymbol*>& slots, const ModelPack& pack,
                  BoundValues& bound) {
  const JsonValue* implied = pack.terms.find("implied");
  if (!implied || !implied->is_array()) return;
  for (const JsonValue& entry : implied->items()) {
    if (!ask_phrase_occurs(ask_terms_field(entry, "phrase"), a.question_words)) continue;
    const JsonValue* value = entry.find("value");
    double x = value && value->is_number() ? json_number_as_double(value->text()) : NAN;
    if (!std::isfinite(x)) continue;
    std::string kind = ask_terms_field(entry, "kind");
    const JsonValue* role_field = entry.find("role");
    std::string role = role_field && role_field->is_string() ? role_field->text() : "plain";
    for (const RelationSymbol* s : slots) {
      if (s->kind != kind || s->role != role || bound.count(s->name)) continue;
      bound.emplace(s->name, InputValue::text(py_float_repr(x) + " " + ask_terms_field(entry, "unit")));
      break;
    }
  }
}

bool in_tags(const std::set<std::string>& tags, const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& t) { return tags.count(t) != 0; });
}

// The first residual asked word that the target does not cover.
std::optional<std::string> note_unasked(const AskAnalysis& a, const RelationSymbol& target) {
  WordSet words = content_set(target.desc);
  for (const std::string& text : {target.kind, target.role})
    for (const std::string& piece : ask_split_normalize(text, '_')) words.insert(piece);
  for (const std::string& w : a.residual_asked)
    if (!words.count(w) && !ask_is_list_noun(w)) return "the asked '" + w + "' is not part of " + target.desc;
  return std::nullopt;
}

}  // namespace

std::optional<Reading> ask_complete_relation(const AskAnalysis& a, const Relation& relation, float word_score,
                                             const AskIndex& index, const ModelPack& pack) {
  const RelationSymbol* target = find_target(a, relation);
  if (!target) return std::nullopt;

  Reading reading;
  for (const std::string& tag : relation.requires_)
    if (!a.context_tags.count(tag)) reading.notes.push_back("the situation '" + spaced_tag(tag) + "' is not stated");
  if (in_tags(a.context_tags, relation.excludes)) return std::nullopt;

  std::vector<const RelationSymbol*> slots;
  for (const RelationSymbol& s : relation.symbols)
    if (&s != target) slots.push_back(&s);
  Assignment placed = ask_assign_unambiguous(score_quantities(a, slots, index, pack), kMargin);
  if (!placed.open_rows.empty()) return std::nullopt;
  BoundValues bound;
  for (auto [row, column] : placed.pairs) bound.emplace(slots[column]->name, InputValue::text(a.quantities[row].value_text));
  bind_implied(a, slots, pack, bound);

  for (const RelationSymbol* s : slots) {
    if (bound.count(s->name)) continue;
    bool needed = !s->default_value || in_tags(a.context_tags, s->default_value->unless);
    if (needed) reading.needs.push_back(s->name);
  }
  for (const RelationSymbol& s : relation.symbols)
    if (auto it = bound.find(s.name); it != bound.end()) reading.values.emplace_back(s.name, std::move(it->second));

  reading.notes.insert(reading.notes.end(), a.notes.begin(), a.notes.end());
  if (auto note = note_unasked(a, *target)) reading.notes.push_back(std::move(*note));
  reading.key = relation.key;
  reading.target = target->name;
  reading.score = word_score;
  return reading;
}

}  // namespace ko
