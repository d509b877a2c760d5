// The formula-relation path of `solve`: choose the quantity to compute, read
// the given quantities, fill defaults, ask for what is missing, solve, and
// admit the value only when the relation holds at it and enough of its
// digits are certain.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/relation_solver.h"
#include "engine/solve.h"
#include "engine/text.h"
#include "py/num.h"
#include "py/repr.h"

namespace ko {

namespace {

std::string with_blanks(std::string_view s) { return replace_all(s, "_", " "); }

// "{name} ({kind}{/role}, {unit})" for every symbol, joined by ", ".
std::string quantity_list(const Relation& rel, const KindMap& kinds) {
  std::string out;
  for (const RelationSymbol& s : rel.symbols) {
    if (!out.empty()) out += ", ";
    out += s.name + " (" + with_blanks(s.kind);
    if (s.role != "plain") out += "/" + s.role;
    out += ", " + kind_unit_text(kinds, s.kind) + ")";
  }
  return out;
}

// Symbol name -> SI value, with the order in which names first entered.
struct QuantityValues {
  FormulaValues values;
  std::vector<std::string> order;
  void set(const std::string& name, double v) {
    if (values.insert_or_assign(name, v).second) order.push_back(name);
  }
  bool has(const std::string& name) const { return values.count(name) != 0; }
};

std::string what_of(const RelationSymbol& s) { return s.desc.empty() ? with_blanks(s.kind) : s.desc; }

std::string fallback_failure_text(const Relation& rel, const RelationSolution& sol) {
  using Type = RelationSolution::Type;
  switch (sol.type) {
    case Type::GivenSignViolation: {
      const RelationSymbol* s = find_relation_symbol(rel.symbols, sol.name);
      return sol.name + " = " + num_format_sig(sol.value, 6) + " violates '" + (s ? s->sign : std::string()) + "'.";
    }
    case Type::Several:
      return std::to_string(sol.values.size()) + " admissible values for " + sol.name + " (" +
             join_texts(format_values_apart(sol.values), ", ") + "); the branch is not determined.";
    case Type::Cancellation: return sol.name + " cannot be computed reliably.";
    default: return "no admissible real value for " + sol.name + ".";
  }
}

// u / |v|. A zero value keeps no certain digit unless it is exact: any
// uncertainty at all is as large as the value itself (total cancellation).
double relative_uncertainty(double v, double u) {
  if (v != 0) return u / std::fabs(v);
  return u > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

std::string_view failure_outcome(RelationSolution::Type t) {
  using Type = RelationSolution::Type;
  if (t == Type::Several) return kAmbiguous;
  if (t == Type::OutOfRange || t == Type::Cancellation) return kOutOfScope;
  return kInvalidInput;
}

SolveResult failure_result(std::string_view outcome, std::string message, const std::string& target, SiList si) {
  SolveResult r = solve_result_new(outcome, std::move(message));
  r.solved_for = target;
  r.si = std::move(si);
  return r;
}

}  // namespace

SolveResult solve_relation_path(const ModelPack& model, const Relation& rel, std::string_view key,
                                const InputList& inputs, const std::optional<std::string>& request_target) {
  const KindMap& kinds = model.kinds;
  QuantityValues q;
  GivenTexts given;

  // Given inputs.
  for (const auto& [name, value] : inputs) {
    auto symbol_name = resolve_relation_name(rel.symbols, model.labels, name);
    const RelationSymbol* sym = symbol_name ? find_relation_symbol(rel.symbols, *symbol_name) : nullptr;
    if (!sym)
      return solve_result_new(kInvalidInput, "'" + name + "' is not an input of " + std::string(key) +
                                                 ". It takes: " + quantity_list(rel, kinds) + ".");
    // A symbol whose kind the pack does not define cannot be read with a
    // unit: that is a defect of the pack, not of the question.
    auto kind = kinds.find(sym->kind);
    if (kind == kinds.end()) return internal_error_result();
    SolveResult error;
    auto read = read_kind_quantity(name, value, kind->second, &error);
    if (!read) return error;
    // The solver's forms and checks are written for values within the doubles.
    if (!std::isfinite(read->si)) return non_finite_input_result(name, value, read->si);
    q.set(sym->name, read->si);
    given.insert_or_assign(sym->name, std::string(trim_white_space(num_format_sig(read->number, 6) + " " + read->unit)));
  }

  // The requested target.
  std::optional<std::string> target;
  if (request_target) {
    target = resolve_relation_name(rel.symbols, model.labels, *request_target);
    if (!target || !find_relation_symbol(rel.symbols, *target))
      return solve_result_new(kInvalidInput, "target '" + *request_target + "' is not a quantity of " +
                                                 std::string(key) + ". It has: " + quantity_list(rel, kinds) + ".");
    if (q.has(*target))
      return solve_result_new(kInvalidInput, *target + " is given as an input and asked for as the target.");
  }

  // Defaults.
  std::vector<std::string> assumptions = rel.assumptions;
  for (const RelationSymbol& s : rel.symbols) {
    if (q.has(s.name) || (target && *target == s.name) || !s.default_value) continue;
    const SymbolDefault& d = *s.default_value;
    auto unit = parse_unit(d.unit);
    if (!unit.ok()) continue;
    q.set(s.name, d.value * unit->scale + unit->offset);
    given.insert_or_assign(s.name, "default: " + d.assumption.value_or(std::string()));
    assumptions.push_back(d.assumption ? *d.assumption : "default " + s.name);
  }

  std::vector<std::string> missing;
  for (const RelationSymbol& s : rel.symbols)
    if (!q.has(s.name)) missing.push_back(s.name);
  if (!target) {
    if (missing.size() == 1) target = missing.front();
    else if (std::find(missing.begin(), missing.end(), rel.lhs) != missing.end()) target = rel.lhs;
  }
  if (missing.empty())
    return solve_result_new(kInvalidInput, "every quantity of " + std::string(key) +
                                               " is given; leave out the one to compute (or pass target=).");
  std::vector<std::string> needed = names_except(missing, target);
  if (!needed.empty() || !target) {
    return solve_result_new(
        kNeedsInput, std::string(key) + " needs " + join_texts(describe_symbols(needed, rel.symbols, kinds), ", ") +
                         ". Example: solve(" + py_str_quote(key) + ", " +
                         join_texts(example_assignments(rel.symbols, target ? *target : rel.lhs, kinds), ", ") +
                         ").");
  }

  SiList si = given_values_of(q.order, q.values);
  RelationSolution sol = solve_relation(rel, *target, q.values);
  if (sol.type != RelationSolution::Type::Solved) {
    std::string text = formula_failure_text(rel.symbols, kinds, sol, given);
    if (text.empty()) text = fallback_failure_text(rel, sol);
    return failure_result(failure_outcome(sol.type), rel.name + ": " + text, *target, std::move(si));
  }

  double v = sol.value;
  FormulaValues at = q.values;
  at.insert_or_assign(*target, v);
  auto residual = relation_residual(rel, at);
  if (!residual) {
    RelationSolution none;
    none.type = RelationSolution::Type::NoRealValue;
    none.name = *target;
    return failure_result(kInvalidInput, rel.name + ": " + formula_failure_text(rel.symbols, kinds, none, given),
                          *target, std::move(si));
  }
  auto [r, e] = *residual;
  bool passed = r <= 4 * e || r <= 1e-9;
  double relative = relative_uncertainty(v, sol.uncertainty);

  const RelationSymbol* sym = find_relation_symbol(rel.symbols, *target);
  std::string kind = sym ? sym->kind : std::string();
  std::string unit = kind_unit_text(kinds, kind);
  std::string what = sym ? what_of(*sym) : std::string();

  if (passed && rel.dimensions_consistent && relative > 1e-5) {
    double digits = std::max(0.0, std::floor(-std::log10(relative)));
    std::string message;
    if (digits < 2) {
      message = rel.name + ": with these inputs " + what + " (" + *target +
                ") cannot be computed reliably: nearly equal quantities cancel in the formula. Give the inputs "
                "with more significant digits, or check that they are not almost equal by mistake.";
    } else {
      std::string unit_suffix = unit.empty() || unit == "1" ? std::string() : " " + unit;
      message = rel.name + ": with these inputs only about " + std::to_string(static_cast<int>(digits)) +
                " significant digits of " + what + " (" + *target +
                ") are certain (nearly equal quantities cancel in the formula): " + what + " \u2248 " +
                num_format_sig(v, static_cast<uint32_t>(digits)) + unit_suffix +
                ". Give the inputs with more significant digits, or check that they are not almost equal by "
                "mistake.";
    }
    return failure_result(kOutOfScope, std::move(message), *target, std::move(si));
  }

  SolveResult out = solve_result_new(passed && rel.dimensions_consistent ? kSolved : kInternalError, std::string());
  if (out.outcome == kSolved) out.value = v;
  out.unit = unit;
  out.solved_for = *target;
  out.target = *target;
  out.si = std::move(si);
  out.phrase = what;
  out.name = rel.name;
  out.equation = rel.equation;
  out.assumptions = std::move(assumptions);
  if (!rel.requires_.empty())
    out.assumptions.push_back("the situation is: " + join_texts(names_with_spaces(rel.requires_), ", "));
  return out;
}

}  // namespace ko
