// The documented-question index: candidate slots of a form's inputs, kept
// when unique and confirmed by the form's checks.
#include "ask/documented.h"

#include <algorithm>
#include <cmath>

#include "ask/doc_match.h"
#include "ask/words/readers.h"
#include "engine/text.h"
#include "py/unicode.h"

namespace ko {

namespace {

constexpr size_t kMaxChecks = 32;

struct Candidate {
  std::string name;
  size_t token = 0;
  std::optional<size_t> list_position;
  SlotForm form;
};

// An optional "-" and digits: how the form wrote an integer (1.0 is not one).
bool is_integer_literal(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double number_of(const JsonValue& v) { return json_number_as_double(v.text()); }

const RelationSymbol* relation_symbol(const Relation* relation, std::string_view name) {
  if (!relation) return nullptr;
  for (const RelationSymbol& s : relation->symbols)
    if (s.name == name) return &s;
  return nullptr;
}

const pack::Kind* symbol_kind(const ModelPack& pack, const Relation* relation, std::string_view name) {
  const RelationSymbol* symbol = relation_symbol(relation, name);
  if (!symbol) return nullptr;
  auto it = pack.kinds.find(symbol->kind);
  return it == pack.kinds.end() ? nullptr : &it->second;
}

const Relation* find_relation(const ModelPack& pack, std::string_view key) {
  for (const Relation& r : pack.relations)
    if (r.key == key) return &r;
  return nullptr;
}

bool after_caret(const std::vector<AskToken>& tokens, size_t i) { return i > 0 && tokens[i - 1].text == "^"; }

// The text after the leading number of `s`, trimmed, as the tokenizer saw it.
std::string rest_after_number(std::string_view s, const AskToken& number) {
  std::u32string w = ask_working_text(s);
  size_t pos = 0;
  while (pos < w.size() && unicode::is_white_space(w[pos])) ++pos;
  pos += unicode::char_count(number.text);
  std::string rest;
  for (size_t i = std::min(pos, w.size()); i < w.size(); ++i) unicode::append_utf8(rest, w[i]);
  return std::string(trim_white_space(rest));
}

class CandidateFinder {
 public:
  CandidateFinder(const std::vector<AskToken>& tokens, const ModelPack& pack, const Relation* relation)
      : tokens_(tokens), pack_(pack), relation_(relation) {}

  std::vector<Candidate> run(const JsonValue& inputs) {
    for (size_t i = 0; i < tokens_.size(); ++i) {
      const AskToken& t = tokens_[i];
      if (after_caret(tokens_, i)) continue;
      if (t.kind != AskTokenKind::Number && t.kind != AskTokenKind::Group) continue;
      for (const auto& [name, value] : inputs.members()) {
        if (relation_) {
          if (t.kind == AskTokenKind::Number) formula_number(i, name, value);
        } else if (t.kind == AskTokenKind::Number) {
          number(i, name, value);
        } else {
          group(i, name, value);
        }
      }
    }
    return std::move(out_);
  }

 private:
  void add(const std::string& name, size_t token, std::optional<size_t> position, SlotForm form) {
    out_.push_back(Candidate{name, token, position, std::move(form)});
  }

  // A formula input is documented by its SI value.
  void formula_number(size_t i, const std::string& name, const JsonValue& value) {
    const pack::Kind* kind = symbol_kind(pack_, relation_, name);
    const JsonValue* si = value.find("si");
    if (!kind || !si || !si->is_number()) return;
    double x = tokens_[i].number;
    std::string unit_text;
    auto unit = ask_unit_after(tokens_, i);
    if (unit && unit_same_dimension(unit->unit.dims, kind->dim)) {
      x = x * unit->unit.scale;
      if (!kind->difference) x = x + unit->unit.offset;
      unit_text = unit->text;
    } else if (!unit_is_dimensionless(kind->dim)) {
      return;
    }
    if (ask_numbers_equal(x, number_of(*si))) {
      add(name, i, std::nullopt, SlotWithUnit{unit_text, false});
    } else if (ask_numbers_equal(-x, number_of(*si))) {
      add(name, i, std::nullopt, SlotWithUnit{unit_text, true});
    }
  }

  void number(size_t i, const std::string& name, const JsonValue& value) {
    const AskToken& t = tokens_[i];
    if (value.is_number()) {
      double v = number_of(value);
      if (ask_numbers_equal(t.number, v)) {
        add(name, i, std::nullopt, SlotPlain{is_integer_literal(value.text())});
      } else if (i + 1 < tokens_.size() && tokens_[i + 1].text == "%" && ask_numbers_equal(t.number / 100, v)) {
        add(name, i, std::nullopt, SlotPercent{});
      } else if (auto unit = ask_unit_after(tokens_, i);
                 unit && ask_numbers_equal(t.number * unit->unit.scale + unit->unit.offset, v)) {
        add(name, i, std::nullopt, SlotConverted{unit->text});
      }
    } else if (value.is_string()) {
      std::vector<AskToken> written = ask_tokenize(value.text());
      if (written.empty() || written[0].kind != AskTokenKind::Number || !ask_numbers_equal(written[0].number, t.number))
        return;
      std::string rest = rest_after_number(value.text(), written[0]);
      auto unit = ask_unit_after(tokens_, i);
      if (!rest.empty() && unit && rest == unit->text) add(name, i, std::nullopt, SlotWithUnit{rest, false});
    }
  }

  void group(size_t i, const std::string& name, const JsonValue& value) {
    auto numbers = ask_group_values(tokens_[i].text);
    if (!numbers) return;
    if (value.is_array()) {
      if (ask_values_equal(*numbers, value)) add(name, i, std::nullopt, SlotWholeList{});
    } else if (value.is_string()) {
      std::string_view s = trim_white_space(value.text());
      bool bracketed = s.starts_with("[");
      auto documented = ask_group_values(bracketed ? std::string(s) : "[" + std::string(s) + "]");
      if (documented && ask_values_equal(*documented, *numbers)) add(name, i, std::nullopt, SlotListText{bracketed});
    } else if (value.is_number()) {
      const auto& items = numbers->items();
      for (size_t p = 0; p < items.size(); ++p)
        if (items[p].is_number() && ask_numbers_equal(number_of(items[p]), number_of(value)))
          add(name, i, p, SlotListElement{p, is_integer_literal(value.text())});
    }
  }

  const std::vector<AskToken>& tokens_;
  const ModelPack& pack_;
  const Relation* relation_;
  std::vector<Candidate> out_;
};

bool shares_token(const Candidate& a, const Candidate& b) {
  return a.token == b.token && (!a.list_position || !b.list_position || a.list_position == b.list_position);
}

// The number is written once: no other token (exponents aside) reads the same.
bool written_once(const std::vector<AskToken>& tokens, size_t i) {
  const AskToken& t = tokens[i];
  if (t.kind == AskTokenKind::Symbol) return true;
  for (size_t j = 0; j < tokens.size(); ++j)
    if (j != i && !after_caret(tokens, j) && tokens[j].kind == t.kind && tokens[j].lower == t.lower) return false;
  return true;
}

// The candidates that are alone for their token and their name, in the
// order of the form's inputs.
SlotBindings unique_bindings(const std::vector<Candidate>& candidates, const std::vector<AskToken>& tokens,
                             const JsonValue& inputs) {
  SlotBindings out;
  for (const auto& member : inputs.members()) {
    const std::string& name = member.first;
    const Candidate* only = nullptr;
    size_t for_name = 0;
    for (const Candidate& c : candidates)
      if (c.name == name) ++for_name, only = &c;
    if (for_name != 1 || !written_once(tokens, only->token)) continue;
    bool alone = std::none_of(candidates.begin(), candidates.end(),
                              [&](const Candidate& c) { return &c != only && shares_token(c, *only); });
    if (alone && std::none_of(out.begin(), out.end(), [&](const auto& b) { return b.first == name; }))
      out.emplace_back(name, SlotBinding{only->token, only->form});
  }
  return out;
}

// Every check that differs from the question at one bound token confirms or
// refutes the inputs bound there.
void apply_checks(SlotBindings& bindings, const JsonValue& checks, const DocumentedQuestion& doc,
                  const JsonValue& inputs, bool formula, const ModelPack& pack) {
  std::set<std::string> confirmed, refuted;
  size_t n = std::min(checks.items().size(), kMaxChecks);
  for (size_t k = 0; k < n; ++k) {
    const JsonValue& check = checks.items()[k];
    const JsonValue* q = check.find("q");
    const JsonValue* check_inputs = check.find("inputs");
    if (!q || !q->is_string() || !check_inputs || !check_inputs->is_object()) continue;
    std::vector<AskToken> tokens = ask_trimmed_tokens(q->text());
    if (tokens.size() != doc.tokens.size()) continue;
    std::vector<size_t> diff = ask_diff_positions(doc.tokens, tokens);
    if (diff.size() != 1) continue;
    SlotBindings at = ask_slots_at(bindings, diff[0]);
    if (at.empty()) continue;
    std::set<std::string> changed = ask_changed_inputs(inputs, *check_inputs, formula);
    bool holds = at.size() == changed.size() && ask_verify_check(at, tokens, *check_inputs, formula, pack, doc.key);
    for (const auto& b : at) (holds ? confirmed : refuted).insert(b.first);
  }
  ask_keep_confirmed(bindings, confirmed, refuted);
}

const SlotBinding* binding_of(const SlotBindings& bindings, const std::string& name) {
  for (const auto& b : bindings)
    if (b.first == name) return &b.second;
  return nullptr;
}

const std::string* unit_text_of(const SlotForm& form) {
  if (auto* w = std::get_if<SlotWithUnit>(&form)) return &w->unit;
  if (auto* c = std::get_if<SlotConverted>(&form)) return &c->unit;
  return nullptr;
}

}  // namespace

std::optional<DocumentedQuestion> ask_index_documented(const JsonValue& form, const ModelPack& pack) {
  const JsonValue* q = form.find("q");
  if (!q || !q->is_string()) return std::nullopt;
  DocumentedQuestion doc;
  doc.tokens = ask_trimmed_tokens(q->text());
  doc.marks.assign(doc.tokens.size(), 0);
  const JsonValue* outcome = form.find("outcome");
  doc.outcome = outcome && outcome->is_string() ? outcome->text() : std::string();
  if (doc.outcome != "SOLVED") return doc;

  const JsonValue* key = form.find("key");
  const JsonValue* inputs = form.find("inputs");
  if (!key || !key->is_string() || key->text().empty() || !inputs || !inputs->is_object()) return std::nullopt;
  doc.key = key->text();
  const Relation* relation = find_relation(pack, doc.key);
  bool formula = relation != nullptr;

  std::vector<Candidate> candidates = CandidateFinder(doc.tokens, pack, relation).run(*inputs);
  SlotBindings bindings = unique_bindings(candidates, doc.tokens, *inputs);
  if (const JsonValue* checks = form.find("checks"); checks && checks->is_array())
    apply_checks(bindings, *checks, doc, *inputs, formula, pack);

  for (const auto& [name, value] : inputs->members()) {
    if (const SlotBinding* b = binding_of(bindings, name)) {
      doc.slots.push_back(QuestionSlot{name, *b});
      const std::string* unit = unit_text_of(b->form);
      if (unit && !unit->empty()) {
        auto reading = ask_unit_after(doc.tokens, b->token);
        for (size_t k = 1; reading && k <= reading->count && b->token + k < doc.marks.size(); ++k)
          doc.marks[b->token + k] = 1;
      }
    } else if (!formula) {
      doc.slots.push_back(QuestionSlot{name, value});
    } else {
      const JsonValue* si = value.find("si");
      if (!si || !si->is_number()) return std::nullopt;
      doc.slots.push_back(QuestionSlot{name, *si});
    }
  }
  if (const JsonValue* target = form.find("target"); target && target->is_string()) doc.target = target->text();
  return doc;
}

std::vector<size_t> ask_diff_positions(const std::vector<AskToken>& a, const std::vector<AskToken>& b) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i].text != b[i].text) out.push_back(i);
  return out;
}

SlotBindings ask_slots_at(const SlotBindings& bindings, size_t position) {
  SlotBindings out;
  for (const auto& b : bindings)
    if (b.second.token == position) out.push_back(b);
  return out;
}

std::set<std::string> ask_changed_inputs(const JsonValue& documented, const JsonValue& check, bool si) {
  std::set<std::string> out;
  for (const auto& [name, value] : documented.members()) {
    const JsonValue* other = check.find(name);
    if (!other || !json_values_equivalent(value, *other, si)) out.insert(name);
  }
  for (const auto& member : check.members())
    if (!documented.find(member.first)) out.insert(member.first);
  return out;
}

bool ask_verify_check(const SlotBindings& at, const std::vector<AskToken>& check_tokens, const JsonValue& check_inputs,
                      bool formula, const ModelPack& pack, const std::string& key) {
  const Relation* relation = formula ? find_relation(pack, key) : nullptr;
  // Every input bound at the changed token is read back, changed or not: an
  // input the check leaves alone but reads differently refutes the binding.
  for (const auto& [name, binding] : at) {
    DocumentedQuestion one;
    one.tokens = check_tokens;
    one.marks.assign(check_tokens.size(), 0);
    one.outcome = "SOLVED";
    one.key = key;
    one.slots.push_back(QuestionSlot{name, binding});
    auto read = ask_match_documented(one, check_tokens);
    if (!read) return false;
    const InputValue& v = read->front().second;
    JsonValue compared;
    const pack::Kind* kind = symbol_kind(pack, relation, name);
    if (kind && v.is_text()) {
      std::vector<AskToken> written = ask_tokenize(v.as_text());
      if (written.empty() || written[0].kind != AskTokenKind::Number) return false;
      double x = written[0].number;
      if (auto unit = ask_unit_after(written, 0)) {
        x = x * unit->unit.scale;
        if (!kind->difference) x = x + unit->unit.offset;
      }
      compared = JsonValue::object({{"si", JsonValue::number(x)}});
    } else {
      compared = input_value_to_json(v);
    }
    const JsonValue* expected = check_inputs.find(name);
    if (!expected || !json_values_equivalent(compared, *expected, formula)) return false;
  }
  return true;
}

void ask_keep_confirmed(SlotBindings& bindings, const std::set<std::string>& confirmed,
                        const std::set<std::string>& refuted) {
  std::erase_if(bindings, [&](const auto& b) { return !confirmed.count(b.first) || refuted.count(b.first); });
}

}  // namespace ko
