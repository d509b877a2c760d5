// A model pack: the declarative half of one model (quantity kinds, the
// capabilities answered by procedures or by formula relations, documented
// questions, reading hints, identity), read once from JSON text and shared
// read-only. The compiled half is reached through `native_run`, which the
// model's start-up code sets after loading.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/formula.h"
#include "engine/inputs.h"
#include "engine/units.h"
#include "json/json.h"
#include "py/result.h"

namespace ko {

// Pack records live in their own namespace because the runtime's ko::Kind
// already names the kinds of values.
namespace pack {

// A quantity kind: its dimensions, display unit and whether its values are
// differences (to which a unit's offset does not apply).
struct Kind {
  std::string name;
  Dims dim{};
  std::string unit;
  bool difference = false;
};

}  // namespace pack

// An input limit with the text that messages quote ("1", "0.5", "2.0").
struct Bound {
  double value = 0;
  std::string text;
};

struct InputSpec {
  std::string symbol;
  std::string kind;
  std::string meaning;
  bool required = true;
  std::string type;  // "", "number", "integer", "boolean", "choice", "text", "vector", "matrix", "edges"
  std::vector<std::string> choices;
  std::optional<Bound> min;
  std::optional<Bound> max;
  std::optional<uint64_t> min_length;
  std::optional<uint64_t> max_length;
};

struct OutputSpec {
  std::string symbol;
  std::string kind;
  std::string meaning;
  std::optional<FormulaExpr> expr;
};

// A formula compared with 0 by `op` (">", "<", ">=", "<=", "!=").
struct Condition {
  std::string text;
  FormulaExpr diff;
  std::string op;
};

struct Equation {
  FormulaExpr lhs;
  FormulaExpr rhs;
};

struct Procedure {
  std::string key;
  std::string name;
  std::string method;
  std::string primary;
  std::vector<InputSpec> inputs;
  std::vector<OutputSpec> outputs;
  std::vector<Condition> conditions;
  std::vector<Equation> equations;
  std::vector<std::string> assumptions;
  std::string structured_example;
  std::string topic;
  std::vector<std::string> keywords;
  std::vector<std::string> templates;
  std::vector<std::string> questions;
  bool native = false;
};

struct SymbolDefault {
  double value = 0;
  std::string unit;
  std::optional<std::string> assumption;
  std::vector<std::string> unless;
};

struct RelationSymbol {
  std::string name;
  std::string kind;
  std::string role;  // "plain" when the pack gives none
  std::string sign;  // "any" when the pack gives none
  std::string desc;
  std::optional<SymbolDefault> default_value;
};

struct RelationForm {
  std::optional<FormulaExpr> alt;
  std::vector<FormulaExpr> variants;
  FormulaExpr form;
  std::vector<FormulaExpr> terms;
  std::vector<FormulaExpr> bounded_terms;
};

struct Relation {
  std::string key;
  std::string name;
  std::string equation;
  std::string lhs;
  std::vector<RelationSymbol> symbols;  // in the relation's `order`
  std::vector<std::string> assumptions;
  std::vector<std::string> requires_;  // the pack's `requires`
  std::vector<std::string> excludes;
  std::vector<FormulaExpr> residual_terms;
  std::vector<FormulaExpr> residual_bounded;
  std::string family;
  std::vector<std::string> examples;
  std::unordered_map<std::string, std::vector<RelationForm>> forms;  // by the symbol they give
  bool dimensions_consistent = false;
};

// Input name -> validated input, as the native run receives them.
using TypedInputMap = std::unordered_map<std::string, TypedInput>;

// A sentence shown with one output of an answer (an output shown as its
// nearest double although it lies below the normal doubles), without final
// period. `output` names the output it is about; for one item of a list
// output, the list's name.
struct ResultNote {
  std::string output;
  std::string text;

  bool operator==(const ResultNote&) const = default;
};

// What a model's native run gives back for one capability.
struct NativeOutcome {
  enum class Type : uint8_t { Refusal, InternalFailure, Computed };
  Type type = Type::InternalFailure;
  std::string message;  // Refusal: a sentence without final period
  std::vector<std::pair<std::string, JsonValue>> values;  // Computed, in the model's order
  double check = 0;  // Computed: the residual of the procedure's own verification
  // Computed: what is said beside the values, each under its own output.
  std::vector<ResultNote> notes;

  static NativeOutcome refusal(std::string m) { return {Type::Refusal, std::move(m), {}, 0, {}}; }
  static NativeOutcome internal_failure() { return {}; }
  static NativeOutcome computed(std::vector<std::pair<std::string, JsonValue>> v, double check,
                                std::vector<ResultNote> notes = {}) {
    return {Type::Computed, {}, std::move(v), check, std::move(notes)};
  }
};

// A model's native dispatcher: (capability key, typed inputs) -> outcome.
using NativeRun = std::function<NativeOutcome(std::string_view key, const TypedInputMap& inputs)>;

// A number no other pack of the process has had. Caches keyed by a pack's
// address pair it with this, so a pack made later at a freed pack's address
// is never taken for the old one. Every construction, copy and assignment
// takes a fresh number.
class PackSerial {
 public:
  PackSerial() noexcept : value_(next()) {}
  PackSerial(const PackSerial&) noexcept : value_(next()) {}
  PackSerial& operator=(const PackSerial&) noexcept {
    value_ = next();
    return *this;
  }
  uint64_t value() const { return value_; }

 private:
  static uint64_t next() noexcept;
  uint64_t value_;
};

struct ModelPack {
  std::string model;
  std::string distribution;
  std::string version;
  std::vector<Relation> relations;
  std::vector<Procedure> procedures;
  std::vector<JsonValue> forms;  // documented questions, unread
  JsonValue terms;               // reading hints, unread
  std::unordered_map<std::string, pack::Kind> kinds;
  std::unordered_map<std::string, std::pair<std::string, std::string>> labels;
  NativeRun native_run;  // empty until the model's start-up sets it
  PackSerial serial;
};

// Reads a pack; the error's text is the first load failure met.
Result<ModelPack> pack_load(std::string_view json_text);

// The first procedure whose key is exactly `key`.
const Procedure* find_procedure(const std::vector<Procedure>& procedures, std::string_view key);

}  // namespace ko
