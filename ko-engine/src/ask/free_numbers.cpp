// The numbers a question states outside assignments and lists ("a 3 kg
// object moves at 4 m/s"), placed into the free number inputs: a number
// goes only where its unit fits the input's kind, and only where the words
// around it make the place clear. One number left may still fill the one
// required input left when nothing speaks against it. A number inside an
// expression (the 1 of "x^2 + 1") states nothing and is not counted.
#include <algorithm>
#include <cmath>
#include <optional>

#include "ask/assign.h"
#include "ask/context_words.h"
#include "ask/words/readers.h"
#include "ask/value_steps.h"
#include "ask/words/words.h"
#include "py/unicode.h"

namespace ko {

namespace {

constexpr float kMargin = 1.5f;
// An integer input takes whole numbers up to here, beyond which doubles
// no longer hold every whole number and a count would be meaningless.
constexpr double kMaxInteger = 9e15;

struct FreeNumber {
  size_t at;
  std::optional<UnitReading> unit;
  bool percent;
  std::vector<ContextWord> context;

  bool pure() const { return !unit || unit_is_dimensionless(unit->unit.dims); }
};

struct NumberInput {
  const InputSpec* spec;
  WordSet words;
};

bool whole(double x) { return std::isfinite(x) && std::trunc(x) == x && std::fabs(x) <= kMaxInteger; }

bool is_arithmetic(const AskToken& t) {
  return t.kind == AskTokenKind::Symbol && t.text.size() == 1 &&
         std::string_view("+-*/^").find(t.text[0]) != std::string_view::npos;
}

// What an operator joins a number to: a variable or function name, a
// number, or a bracket (closing before the operator, opening after it).
bool operand(const AskToken& t, bool before) {
  if (t.kind == AskTokenKind::Word || t.kind == AskTokenKind::Number || t.kind == AskTokenKind::Group) return true;
  return before ? ask_is_mark(t, ")") || ask_is_mark(t, "]") : ask_is_mark(t, "(") || ask_is_mark(t, "[");
}

// "3rd", "2nd": the letters after the number make it an ordinal.
bool ordinal_suffix(const AskToken& t) {
  return t.lower == "st" || t.lower == "nd" || t.lower == "rd" || t.lower == "th";
}

// A number that is a piece of an expression, not a stated value: the 1 of
// "x^2 + 1", the 1 of "(1 - cos(x))", the 5 of "5x". A letter right after
// the number is its unit when it reads as one ("5s", "3kg").
bool in_expression(const std::vector<AskToken>& t, size_t i, bool has_unit) {
  if (i > 0 && ask_is_mark(t[i - 1], "^")) return true;  // the exponent of x^2
  if (i >= 2 && is_arithmetic(t[i - 1]) && operand(t[i - 2], true)) return true;
  if (i + 2 < t.size() && is_arithmetic(t[i + 1]) && operand(t[i + 2], false)) return true;
  return i + 1 < t.size() && t[i + 1].kind == AskTokenKind::Word && !t[i + 1].space_before && !has_unit &&
         !ordinal_suffix(t[i + 1]);
}

std::vector<FreeNumber> free_numbers(const ValueReader& r) {
  std::vector<FreeNumber> out;
  const std::vector<AskToken>& t = r.tokens;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != AskTokenKind::Number || r.used[i]) continue;
    std::optional<UnitReading> unit = ask_unit_after(t, i);
    if (in_expression(t, i, unit.has_value())) continue;
    FreeNumber n{i, std::move(unit), i + 1 < t.size() && t[i + 1].text == "%", {}};
    size_t extra = n.percent ? 1 : n.unit ? n.unit->count : 0;
    n.context = ask_context_words(t, i, extra);
    out.push_back(std::move(n));
  }
  return out;
}

// Whether the number's unit suits the input's kind, and an integer input
// gets a whole number that is not a percentage.
bool fits(const ValueReader& r, const FreeNumber& n, const InputSpec& in) {
  if (const Dims* dims = ask_dimensioned_kind(r.pack, in.kind)) {
    if (!n.unit || n.unit->unit.dims != *dims) return false;
  } else if (!n.pure()) {
    return false;
  }
  return in.type != "integer" || (whole(r.tokens[n.at].number) && !n.percent);
}

WordSet output_words(const OutputSpec& out) {
  WordSet set;
  word_set_add_content(set, out.meaning);
  for (const std::string& piece : ask_split_normalize(unicode::to_lower(out.symbol), '_'))
    if (!piece.empty()) set.insert(piece);
  return set;
}

// The meaning says nothing the words around a number could have matched.
bool meaning_says_nothing(const InputSpec& in) {
  std::vector<std::string> words = ask_content_words(in.meaning);
  return std::all_of(words.begin(), words.end(),
                     [](const std::string& w) { return ask_is_list_noun(w) || unicode::char_count(w) == 1; });
}

// The one number left fills the one required input left.
std::optional<std::pair<size_t, size_t>> lone_pair(const ValueReader& r, const std::vector<FreeNumber>& numbers,
                                                   const std::vector<NumberInput>& inputs, const ScoreMatrix& scores,
                                                   const Assignment& a) {
  std::vector<size_t> required;
  for (size_t c : a.open_columns)
    if (inputs[c].spec->required) required.push_back(c);
  if (a.open_rows.size() != 1 || required.size() != 1) return std::nullopt;
  size_t row = a.open_rows[0], column = required[0];
  const FreeNumber& n = numbers[row];
  const InputSpec& in = *inputs[column].spec;
  if (std::any_of(scores[row].begin(), scores[row].end(), [](float s) { return s != 0; })) return std::nullopt;
  if (ask_dimensioned_kind(r.pack, in.kind) || !n.pure() || !meaning_says_nothing(in)) return std::nullopt;
  if (in.type == "integer" && (!whole(r.tokens[n.at].number) || n.percent)) return std::nullopt;
  for (const OutputSpec& out : r.procedure.outputs) {
    WordSet meaning;
    word_set_add_content(meaning, out.meaning);
    if (ask_overlap_score(n.context, meaning, r.index) > 0) return std::nullopt;
  }
  return std::make_pair(row, column);
}

// A placed number whose words name an output better than its input is kept, with a note.
void note_result_words(ValueReader& r, const FreeNumber& n, const NumberInput& in) {
  float own = ask_overlap_score(n.context, in.words, r.index);
  for (const OutputSpec& out : r.procedure.outputs) {
    if (ask_overlap_score(n.context, output_words(out), r.index) > own) {
      r.note("the words before " + r.tokens[n.at].text + " describe a result, not " + in.spec->symbol);
      return;
    }
  }
}

InputValue bound_value(const ValueReader& r, const FreeNumber& n, const InputSpec& in) {
  const AskToken& t = r.tokens[n.at];
  if (ask_dimensioned_kind(r.pack, in.kind)) return InputValue::text(t.text + " " + n.unit->text);
  if (n.percent && unicode::to_lower(in.meaning).find("percent") == std::string::npos)
    return ask_number_value(t, true);
  if (in.type == "integer") return InputValue::integer(static_cast<int64_t>(t.number));  // whole and within 9e15
  return ask_number_value(t);
}

}  // namespace

void ask_place_free_numbers(ValueReader& r) {
  std::vector<FreeNumber> numbers = free_numbers(r);
  std::vector<NumberInput> inputs;
  for (const InputSpec* in : ask_unbound_inputs(r.procedure.inputs, r.bound, InputClass::Number))
    inputs.push_back({in, ask_input_words(*in)});

  ScoreMatrix scores(numbers.size(), std::vector<float>(inputs.size(), 0.0f));
  for (size_t i = 0; i < numbers.size(); ++i)
    for (size_t j = 0; j < inputs.size(); ++j)
      if (fits(r, numbers[i], *inputs[j].spec))
        scores[i][j] = ask_overlap_score(numbers[i].context, inputs[j].words, r.index);
  Assignment placed = ask_assign_unambiguous(scores, kMargin);
  size_t left = placed.open_rows.size();
  if (auto lone = lone_pair(r, numbers, inputs, scores, placed)) {
    placed.pairs.push_back(*lone);
    left = 0;
  }

  for (auto [row, column] : placed.pairs) note_result_words(r, numbers[row], inputs[column]);
  for (auto [row, column] : placed.pairs)
    r.bound.insert_or_assign(inputs[column].spec->symbol, bound_value(r, numbers[row], *inputs[column].spec));
  r.reading.unplaced += left;
}

}  // namespace ko
