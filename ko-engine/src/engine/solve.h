// Solving one capability of a model: find it by key, validate and convert
// every given input, refuse what lacks a required input or breaks a
// condition, run it (the model's native procedure, the procedure's output
// formulas, or the numeric solution of a formula relation) and answer with
// a SolveResult. Nothing fails across this boundary: every refusal, defect
// and escaped exception becomes a result with an outcome code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/inputs.h"
#include "engine/pack.h"
#include "engine/result.h"

namespace ko {

// (input name, value) in request order; a name may repeat and the later wins.
using InputList = std::vector<std::pair<std::string, InputValue>>;

struct SolveRequest {
  std::string key;
  InputList inputs;
  std::optional<std::string> target;
};

SolveResult solve(const ModelPack& model, std::string_view key, const InputList& inputs,
                  const std::optional<std::string>& target);
inline SolveResult solve(const ModelPack& model, const SolveRequest& request) {
  return solve(model, request.key, request.inputs, request.target);
}

// The work steps (py/work_budget.h) one native run, its check included, may
// count; past them the solve is refused with kTooLargeMessage. Every
// documented question and golden request stays far below it; at the
// engine's slowest steps it is a few seconds of work.
constexpr uint64_t kSolveWorkCeiling = 30'000'000;
inline constexpr const char* kTooLargeMessage = "the computation is too large for this question";

// The procedure path, for a key that names `procedure`.
SolveResult solve_native(const ModelPack& model, const Procedure& procedure, std::string_view key,
                         const InputList& inputs);

// The formula-relation path, for a key that names `relation`.
SolveResult solve_relation_path(const ModelPack& model, const Relation& relation, std::string_view key,
                                const InputList& inputs, const std::optional<std::string>& target);

// A given quantity: the number and unit text as read, and the SI value.
struct QuantityValue {
  double number = 0;
  std::string unit;
  double si = 0;
};

// Reads `value` as a quantity of `kind` (its display unit when the value
// carries none) whose unit must have the kind's dimensions; on failure
// `error` receives the refusal.
std::optional<QuantityValue> read_kind_quantity(std::string_view name, const InputValue& value,
                                                const pack::Kind& kind, SolveResult* error);

// INVALID_INPUT "cannot read {name}={value}: give a number and a unit of
// {kind} (e.g. '3 {unit}')."
SolveResult quantity_read_error(std::string_view name, const InputValue& value, const pack::Kind& kind);

// INVALID_INPUT for a given number that is not finite: "{name}={value} is
// not a number." for NaN, and for an infinity a sentence saying that it lies
// beyond the numbers this program can represent.
SolveResult non_finite_input_result(std::string_view name, const InputValue& value, double v);

// A given value read as a plain number: texts (white space removed) as a
// decimal or "p/q" with floating-point parts, Int, Float and booleans;
// nothing for anything else.
std::optional<double> read_plain_number(const InputValue& value);
// The number typed, read exactly from the same value: a decimal text or
// literal (0.3 is 3/10), a quotient of two (1/3), an Int; nothing for a
// Float given without its text, a boolean, a word, or a number beyond the
// doubles' range.
std::optional<mpq_class> read_plain_number_exact(const InputValue& value);

}  // namespace ko
