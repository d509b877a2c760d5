// The figure context: the record of one figure request that every figure
// kind reads: the answer as named values, the outputs plotted together, a
// one-line summary of the answer, its yes/no or text verdict, the declared
// inputs and the request's inputs as received. Built once per request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pack.h"
#include "engine/result.h"
#include "engine/solve.h"
#include "figures/values.h"

namespace ko::figures {

// One declared input as the figures see it.
struct InputRecord {
  std::optional<double> min;
  std::optional<double> max;
  std::optional<InputSpec> spec;  // for coerce_input; none for a relation's variable
  std::string symbol;
  std::string label;              // the declared meaning
  std::string type;               // the declared type, "number" when none
  std::string unit;               // the unit of the input's kind, "" for plain numbers
  std::vector<std::string> choices;  // ["true", "false"] for a boolean
};

struct FigureContext {
  std::string primary;                  // the capability's primary output
  std::vector<FigureValue> values;      // the answer
  std::vector<OutputRef> output_refs;   // the answer group, preferred first
  std::string answer_line;              // at most 64 characters
  std::vector<InputRecord> input_records;
  std::optional<std::string> verdict_output;
  InputList inputs;                     // the request's, in request order
};

// The context of an answer; nothing when the answer has no values.
std::optional<FigureContext> figure_context_build(const ModelPack& model, std::string_view key,
                                                  const InputList& inputs, const SolveResult& answer);

// Whether an output's name says it writes a formula ("closed_form",
// "derivative_expression", "equation").
bool figures_writes_formula(std::string_view name);

// Whether an answer's value is a category (a verdict, a class, yes/no):
// a short text or a boolean whose name names no exact value ("_exact") and
// no formula. A text that restates a formula changes with every digit of
// the question and says nothing about the kind of answer.
bool figures_is_category(const FigureValue& v);

// The first declared input of this symbol, or nullptr.
const InputRecord* input_record_named(const FigureContext& c, std::string_view symbol);

// The request's inputs declared "text" that have a text, as (name, text),
// in request order.
std::vector<std::pair<std::string, std::string>> figures_text_inputs(const FigureContext& c);

// The declared inputs of the capability `key` (none for an unknown key).
std::vector<InputRecord> input_records_of(const ModelPack& model, std::string_view key);

// " Your inputs: a = 1, b = 2." over the first 8 inputs; "" without inputs.
std::string inputs_note(const InputList& inputs);

}  // namespace ko::figures
