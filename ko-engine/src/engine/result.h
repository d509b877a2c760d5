// The one record every solve ends in, whatever happened: the outcome code, a
// message in plain words, and for a computed answer its value, unit, the SI
// values of the inputs, every output and the capability's own texts. Also
// the builders of the fixed results and the result check that admits a
// computed answer only when the capability's verification agrees.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pack.h"
#include "json/json.h"

namespace ko {

// Outcome codes.
inline constexpr std::string_view kSolved = "SOLVED";
inline constexpr std::string_view kInvalidInput = "INVALID_INPUT";
inline constexpr std::string_view kNeedsInput = "NEEDS_INPUT";
inline constexpr std::string_view kOutOfScope = "OUT_OF_SCOPE";
inline constexpr std::string_view kInternalError = "INTERNAL_ERROR";
inline constexpr std::string_view kUnrecognizedFormat = "UNRECOGNIZED_FORMAT";
inline constexpr std::string_view kAmbiguous = "AMBIGUOUS";

// A computed check number passes at or below this, for every capability.
inline constexpr double kCheckThreshold = 1e-9;

inline constexpr std::string_view kInternalErrorMessage =
    "Internal error: this is a defect in the engine, not a property of your question. Please report it with the "
    "question.";
inline constexpr std::string_view kCheckFailedMessage =
    "I computed a value but it did not pass the checks, so I am not showing it.";
// The sentence of a refusal whose value overflows the doubles.
inline constexpr std::string_view kNotFiniteSentence = "the result is not finite";

// (input name, SI value), in the order the names were first entered.
using SiList = std::vector<std::pair<std::string, double>>;

// One output of a run: its name, its value as the run gave it, its unit.
struct ValueEntry {
  std::string name;
  JsonValue value;
  std::string unit;
};

struct SolveResult {
  std::string outcome;
  std::string message;  // empty for SOLVED
  std::optional<double> value;
  std::optional<std::string> unit;
  std::optional<std::string> solved_for;
  SiList si;
  std::vector<ValueEntry> values;
  std::optional<std::string> target;
  std::string phrase;
  std::vector<std::string> assumptions;
  // What the values shown need said beside them (a value below the normal
  // doubles shown as its nearest double), each about one output.
  std::vector<ResultNote> notes;
  std::string name;
  std::string equation;
};

SolveResult solve_result_new(std::string_view outcome, std::string message);
// INVALID_INPUT "{name}: {sentence}." for a procedure that refused or whose
// inputs broke a rule after they were read.
SolveResult procedure_error_result(const Procedure& procedure, const SiList& si, std::string_view sentence);
SolveResult internal_error_result();

// A kind's display unit; "" for the kind "number" and for kinds the model lacks.
std::string kind_unit(const ModelPack& model, std::string_view kind);

// The run's (name, value) pairs with the unit of the output each names.
std::vector<ValueEntry> native_values_to_result(const Procedure& procedure, const ModelPack& model,
                                                std::vector<std::pair<std::string, JsonValue>> values);

// The result of a computed run: SOLVED when check <= 1e-9, with the run's
// notes, otherwise INTERNAL_ERROR with the computed values (and notes)
// withheld.
SolveResult finish_result(const Procedure& procedure, std::vector<ValueEntry> values, double check, SiList si,
                          const ModelPack& model, std::vector<ResultNote> notes = {});

// The compact JSON text of a result: optional members left out when absent
// or empty (notes, when present, right after assumptions, each an object
// {"output", "text"}), `value` and
// `unit` always written (null when absent), non-finite numbers written as
// null.
std::string solve_result_json(const SolveResult& r);
void solve_result_write(std::string& out, const SolveResult& r);

}  // namespace ko
