// Written assignments: "m = 3 kg", "rate = 12 %", "method: central",
// "v = [1, 2]". A value that does not suit its input becomes a note, and
// its token stays free for the later steps.
#include <optional>

#include "ask/words/readers.h"
#include "ask/value_steps.h"
#include "py/unicode.h"

namespace ko {

namespace {

// The input the name token stands for: the symbol written exactly as the
// token first (P and p are two inputs of curl), else the first whose
// symbol matches in lower case.
const InputSpec* input_named(const Procedure& p, const AskToken& name) {
  for (const InputSpec& in : p.inputs)
    if (in.symbol == name.text) return &in;
  for (const InputSpec& in : p.inputs)
    if (unicode::to_lower(in.symbol) == name.lower) return &in;
  return nullptr;
}

// A number: with the unit of its kind, or a pure number (a percentage divided by 100).
std::optional<InputValue> number_value(ValueReader& r, const InputSpec& in, size_t v) {
  std::optional<UnitReading> unit = ask_unit_after(r.tokens, v);
  const AskToken& t = r.tokens[v];
  if (const Dims* dims = ask_dimensioned_kind(r.pack, in.kind)) {
    if (!unit || unit->unit.dims != *dims) {
      r.note(in.symbol + " needs a unit of its kind");
      return std::nullopt;
    }
    for (size_t k = 1; k <= unit->count; ++k) r.used[v + k] = 1;
    return InputValue::text(t.text + " " + unit->text);
  }
  if (unit && !unit_is_dimensionless(unit->unit.dims)) {
    r.note(in.symbol + " is a pure number, but a unit is written after it");
    return std::nullopt;
  }
  if (v + 1 < r.tokens.size() && r.tokens[v + 1].text == "%") {
    r.used[v + 1] = 1;
    return ask_number_value(t, true);
  }
  return ask_number_value(t);
}

// A word is a choice or a text only when it stands alone: "method = central."
std::optional<InputValue> word_value(ValueReader& r, const InputSpec& in, size_t v) {
  bool alone = v + 1 == r.tokens.size();
  if (!alone) {
    const AskToken& next = r.tokens[v + 1];
    alone = next.lower == "and";
    for (std::string_view end : {"!", ",", ".", ";", "?"}) alone = alone || ask_is_mark(next, end);
  }
  if (alone) return InputValue::text(r.tokens[v].text);
  r.note(in.symbol + " is written as an expression this reader does not read");
  return std::nullopt;
}

std::optional<InputValue> assigned_value(ValueReader& r, const InputSpec& in, size_t v) {
  const AskToken& t = r.tokens[v];
  bool numeric = ask_input_in_class(in, InputClass::Number);
  switch (t.kind) {
    case AskTokenKind::Number:
      return numeric ? number_value(r, in, v) : std::nullopt;
    case AskTokenKind::Group:
      if (numeric) return std::nullopt;
      if (auto list = ask_group_values(t.text)) return InputValue::json(std::move(*list));
      return std::nullopt;
    case AskTokenKind::Word:
      return in.type == "choice" || in.type == "text" ? word_value(r, in, v) : std::nullopt;
    case AskTokenKind::Symbol:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void ask_read_assignments(ValueReader& r) {
  const std::vector<AskToken>& tokens = r.tokens;
  if (tokens.size() <= 2) return;
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (tokens[i].kind != AskTokenKind::Word || !(ask_is_mark(tokens[i + 1], "=") || ask_is_mark(tokens[i + 1], ":")))
      continue;
    const InputSpec* in = input_named(r.procedure, tokens[i]);
    if (!in) {
      // A symbol of another capability: its value is stated but has no input here.
      AskTokenKind k = tokens[i + 2].kind;
      if (r.index.symbols.count(tokens[i].lower) && (k == AskTokenKind::Number || k == AskTokenKind::Group)) {
        r.used[i + 2] = 1;
        ++r.reading.unplaced;
      }
      continue;
    }
    std::optional<InputValue> value = assigned_value(r, *in, i + 2);
    if (!value) continue;
    if (r.bound.count(in->symbol)) r.note(in->symbol + " is given twice");
    r.bound.insert_or_assign(in->symbol, std::move(*value));
    r.used[i] = r.used[i + 1] = r.used[i + 2] = 1;
  }
}

}  // namespace ko
