// Numeric solving of formula relations: which symbol a name means, the value
// of the unknown symbol from the relation's explicit solution forms (the most
// accurate equivalent form, polished by a few Newton steps on the relation's
// residual, kept only inside the unknown's sign domain and when the whole
// relation holds at it), and the sentence for every way this can fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/formula.h"
#include "engine/pack.h"

namespace ko {

struct RelationSolution {
  enum class Type : uint8_t {
    Solved,               // value, uncertainty (possibly +infinity)
    GivenSignViolation,   // value: the given value; name: the given symbol
    Inadmissible,         // values: the candidates outside the unknown's sign domain
    NoRealValue,
    Several,              // values: the distinct admissible values
    OutOfRange,           // magnitude: log10 of |value|
    Cancellation,
    ImpossibleMagnitude,  // sign (+1 or -1), magnitude
  };
  Type type = Type::NoRealValue;
  std::string name;  // the unknown, or for GivenSignViolation the given symbol
  double value = 0;
  double uncertainty = 0;
  double magnitude = 0;
  int sign = 0;
  std::vector<double> values;
};

using LabelMap = std::unordered_map<std::string, std::pair<std::string, std::string>>;
using KindMap = std::unordered_map<std::string, pack::Kind>;
// Symbol name -> the text the caller received for it (for messages).
using GivenTexts = std::unordered_map<std::string, std::string>;

// The symbol a target or input name means: its exact name, "kind/role", its
// kind in words, a label, or its description; none when unknown or ambiguous.
std::optional<std::string> resolve_relation_name(const std::vector<RelationSymbol>& symbols, const LabelMap& labels,
                                                 std::string_view text);

RelationSolution solve_relation(const Relation& relation, const std::string& unknown, const FormulaValues& values);

// (relative residual, relative error bound) of the whole relation over values
// that bind every symbol; none when a term fails or is not finite.
std::optional<std::pair<double, double>> relation_residual(const Relation& relation, const FormulaValues& values);

// The sentence for a failed solution; empty when its symbol is not among the
// symbols (or a value list it needs is empty).
std::string formula_failure_text(const std::vector<RelationSymbol>& symbols, const KindMap& kinds,
                                 const RelationSolution& solution, const GivenTexts& given);

// Text and list operations of the relation messages.
const RelationSymbol* find_relation_symbol(const std::vector<RelationSymbol>& symbols, std::string_view name);
std::vector<std::string> names_except(const std::vector<std::string>& names, const std::optional<std::string>& name);
std::vector<std::string> names_with_spaces(const std::vector<std::string>& names);
std::vector<std::pair<std::string, double>> given_values_of(const std::vector<std::string>& names,
                                                            const FormulaValues& values);
std::string kind_unit_text(const KindMap& kinds, std::string_view kind);
// The value with `digits` significant digits, then a blank and the unit
// when there is one.
std::string value_with_unit_text(double value, std::string_view unit, uint32_t digits = 4);
// The significant digits, at least `min_digits`, that write every value of
// the list differently from every other (distinct doubles always part at 17).
uint32_t digits_apart(const std::vector<double>& values, uint32_t min_digits);
// Each value with digits_apart(values, 6) significant digits.
std::vector<std::string> format_values_apart(const std::vector<double>& values);
std::vector<std::string> describe_symbols(const std::vector<std::string>& names,
                                          const std::vector<RelationSymbol>& symbols, const KindMap& kinds);
std::vector<std::string> example_assignments(const std::vector<RelationSymbol>& symbols, std::string_view leave_out,
                                             const KindMap& kinds);

// floor(m) written as a whole number: -400.3 gives "-401".
std::string magnitude_floor_text(double m);

}  // namespace ko
