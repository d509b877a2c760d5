#include "engine/solve.h"

#include <cmath>
#include <exception>
#include <map>
#include <new>

#include "engine/coerce.h"
#include "engine/formula.h"
#include "engine/relation_solver.h"
#include "engine/text.h"
#include "engine/units.h"
#include "py/float_text.h"
#include "py/value.h"
#include "py/work_budget.h"

namespace ko {

namespace {

std::string with_blanks(std::string_view s) { return replace_all(s, "_", " "); }

// Optional sign, then digits with an optional point and exponent, or one of
// the words inf, infinity, nan in any case; no underscores.
std::optional<double> float_text(std::string_view t) { return parse_float_text(t, false); }

bool has_alphabetic_other_than_e(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = unicode::decode_at(s, i);
    if (c == 'e' || c == 'E') continue;
    if (unicode::is_alphabetic(c)) return true;
  }
  return false;
}

// A plain number text with its white space removed, split at its "/"
// where it is a quotient; nothing where it is not a quotient and holds a
// letter other than e (the float reader's words are no plain numbers).
struct PlainNumberParts {
  std::string num;
  std::optional<std::string> den;
};
std::optional<PlainNumberParts> plain_number_parts(std::string_view text) {
  std::string t;
  t.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t c = unicode::decode_at(text, i);
    if (!unicode::is_white_space(c)) t.append(text, start, i - start);
  }
  size_t slash = t.find('/');
  if (slash != std::string::npos) return PlainNumberParts{t.substr(0, slash), t.substr(slash + 1)};
  if (has_alphabetic_other_than_e(t)) return std::nullopt;
  return PlainNumberParts{std::move(t), std::nullopt};
}

std::optional<double> plain_number_text(std::string_view text) {
  std::optional<PlainNumberParts> parts = plain_number_parts(text);
  if (!parts) return std::nullopt;
  auto num = float_text(parts->num);
  if (!parts->den) return num;
  auto den = float_text(*parts->den);
  if (!num || !den || *den == 0) return std::nullopt;
  return *num / *den;
}

// The same text read exactly: 0.3 is 3/10, 1/3 is 1/3.
std::optional<mpq_class> plain_number_exact(std::string_view text) {
  std::optional<PlainNumberParts> parts = plain_number_parts(text);
  if (!parts) return std::nullopt;
  auto num = parse_float_text_exact(parts->num, false);
  if (!parts->den) return num;
  auto den = parse_float_text_exact(*parts->den, false);
  if (!num || !den || *den == 0) return std::nullopt;
  return mpq_class(*num / *den);
}

// input_number_past_exact, and the same of each part of a quotient typed
// as text (1e-10001/3).
std::optional<std::string> plain_number_past_exact(const InputValue& value, std::string_view name) {
  if (std::optional<std::string> past = input_number_past_exact(value, name)) return past;
  const std::string* text = value.is_text() ? &value.as_text() : nullptr;
  if (value.is_json() && value.as_json().is_string()) text = &value.as_json().text();
  if (!text) return std::nullopt;
  std::optional<PlainNumberParts> parts = plain_number_parts(*text);
  if (!parts || !parts->den) return std::nullopt;
  for (const std::string* part : {&parts->num, &*parts->den})
    if (std::optional<std::string> why = float_text_past_exact(*part, false))
      return std::string(name) + ": the number typed " + *why;
  return std::nullopt;
}

// Input name -> SI value, with the order in which names first entered and
// the given value each was read from.
class QuantityValues {
 public:
  void set(const std::string& name, double v, const InputValue& given) {
    auto [it, inserted] = values_.insert_or_assign(name, v);
    if (inserted) order_.push_back(name);
    given_.insert_or_assign(name, &given);
  }
  const FormulaValues& values() const { return values_; }
  bool has(const std::string& name) const { return values_.count(name) != 0; }
  SiList si_list() const {
    SiList out;
    out.reserve(order_.size());
    for (const std::string& n : order_) out.emplace_back(n, values_.at(n));
    return out;
  }
  // The refusal of the first value, in entry order, that is not finite.
  std::optional<SolveResult> non_finite() const {
    for (const std::string& n : order_) {
      double v = values_.at(n);
      if (!std::isfinite(v)) return non_finite_input_result(n, *given_.at(n), v);
    }
    return std::nullopt;
  }

 private:
  FormulaValues values_;
  std::vector<std::string> order_;
  std::map<std::string, const InputValue*> given_;
};

const InputSpec* find_input(const Procedure& p, std::string_view symbol) {
  for (const InputSpec& s : p.inputs)
    if (s.symbol == symbol) return &s;
  return nullptr;
}

std::string not_an_input_message(std::string_view name, std::string_view key, const Procedure& p) {
  std::string takes;
  for (const InputSpec& s : p.inputs) {
    if (!takes.empty()) takes += ", ";
    takes += s.symbol + " (" + s.meaning + ")";
  }
  return "'" + std::string(name) + "' is not an input of " + std::string(key) + ". It takes: " + takes + ".";
}

// A condition's difference as a real number; NaN when it cannot be
// evaluated or is not real.
double condition_difference(const Condition& c, const FormulaValues& values) {
  auto z = formula_eval_complex(c.diff, values);
  if (!z.ok()) return std::nan("");
  if (std::fabs(z->im) > std::max(std::fabs(z->re), 1.0) * 1e-12) return std::nan("");
  return z->re;
}

bool condition_holds(std::string_view op, double d) {
  if (op == ">") return d > 0;
  if (op == "<") return d < 0;
  if (op == ">=") return d >= 0;
  if (op == "<=") return d <= 0;
  if (op == "!=") return std::fabs(d) > 1e-12;
  return false;
}

// |l - r| / max(|l| + |r|, 1) over the values, +infinity when a side fails.
double equation_residual(const Equation& eq, const FormulaValues& values) {
  auto l = formula_eval_complex(eq.lhs, values);
  auto r = formula_eval_complex(eq.rhs, values);
  if (!l.ok() || !r.ok()) return HUGE_VAL;
  double diff = std::hypot(l->re - r->re, l->im - r->im);
  double scale = std::hypot(l->re, l->im) + std::hypot(r->re, r->im);
  return diff / std::max(scale, 1.0);
}

// A non-native procedure: its outputs from their formulas, checked by its equations.
SolveResult run_formulas(const ModelPack& model, const Procedure& p, const QuantityValues& quantities,
                         const SiList& si) {
  std::vector<ValueEntry> entries;
  FormulaValues bound = quantities.values();
  for (const OutputSpec& out : p.outputs) {
    if (!out.expr) continue;
    auto z = formula_eval_complex(*out.expr, quantities.values());
    if (!z.ok()) return internal_error_result();
    if (!std::isfinite(z->re) || !std::isfinite(z->im)) {
      // From an input beyond the doubles, or an overflow of finite ones.
      if (auto refusal = quantities.non_finite()) return *refusal;
      return procedure_error_result(p, si, kNotFiniteSentence);
    }
    if (std::fabs(z->im) > std::max(std::fabs(z->re), 1.0) * 1e-12)
      return procedure_error_result(p, si, out.symbol + " has no real value for these inputs");
    int cls = std::fpclassify(z->re);
    if (cls == FP_ZERO || cls == FP_SUBNORMAL) {
      auto m = formula_magnitude(*out.expr, quantities.values());
      if (m && std::isfinite(*m) && *m < -307)
        return procedure_error_result(p, si,
                                      "with these inputs, " + out.symbol + " comes out at about 1e" + magnitude_floor_text(*m) +
                                          ", smaller than the smallest number this program can represent (about "
                                          "1e-308): it is effectively zero");
    }
    double v = z->re + 0.0;  // no negative zero
    entries.push_back(ValueEntry{out.symbol, JsonValue::number(v), kind_unit(model, out.kind)});
    bound.insert_or_assign(out.symbol, v);
  }
  double check = 0;
  for (const Equation& eq : p.equations) {
    double r = equation_residual(eq, bound);
    if (!std::isnan(r) && r > check) check = r;
  }
  return finish_result(p, std::move(entries), check, si, model);
}

// An input beyond the doubles explains a run that failed or did not pass
// its check: the answer is then about the input, not a defect.
SolveResult blame_non_finite_input(SolveResult result, const QuantityValues& quantities) {
  if (result.outcome != kInternalError) return result;
  if (auto refusal = quantities.non_finite()) return *refusal;
  return result;
}

SolveResult run_native(const ModelPack& model, const Procedure& p, std::string_view key, const TypedInputMap& typed,
                       const SiList& si) {
  if (!model.native_run) return internal_error_result();
  NativeOutcome outcome;
  {
    // Whatever the run did once past the ceiling (a refusal, a failed check
    // or a value), the answer is that it was too large.
    WorkLimitGuard ceiling(kSolveWorkCeiling);
    work_begin_solve();
    outcome = model.native_run(key, typed);
    if (ceiling.exhausted()) return procedure_error_result(p, si, kTooLargeMessage);
  }
  switch (outcome.type) {
    case NativeOutcome::Type::Refusal: return procedure_error_result(p, si, outcome.message);
    case NativeOutcome::Type::InternalFailure: return internal_error_result();
    case NativeOutcome::Type::Computed:
      return finish_result(p, native_values_to_result(p, model, std::move(outcome.values)), outcome.check, si, model,
                           std::move(outcome.notes));
  }
  return internal_error_result();
}

}  // namespace

std::optional<double> read_plain_number(const InputValue& value) {
  if (value.is_text()) return plain_number_text(value.as_text());
  if (value.is_int()) return static_cast<double>(value.as_int());
  if (value.is_float()) return value.as_float();
  const JsonValue& j = value.as_json();
  if (j.is_bool()) return j.as_bool() ? 1.0 : 0.0;
  if (j.is_number()) return json_number_as_double(j.text());
  if (j.is_string()) return plain_number_text(j.text());
  return std::nullopt;
}

std::optional<mpq_class> read_plain_number_exact(const InputValue& value) {
  if (value.is_text()) return plain_number_exact(value.as_text());
  if (value.is_int()) return mpq_class(mpz_class(static_cast<long>(value.as_int())));
  if (value.is_float()) return float_written_number(value);
  const JsonValue& j = value.as_json();
  if (j.is_number()) return decimal_literal_exact(j.text());
  if (j.is_string()) return plain_number_exact(j.text());
  return std::nullopt;
}

SolveResult non_finite_input_result(std::string_view name, const InputValue& value, double v) {
  std::string shown = std::string(name) + "=" + input_value_repr(value);
  if (std::isnan(v)) return solve_result_new(kInvalidInput, shown + " is not a number.");
  return solve_result_new(kInvalidInput, shown + " is not a finite number: this program represents numbers only up "
                                                 "to about 1e308 in size.");
}

SolveResult quantity_read_error(std::string_view name, const InputValue& value, const pack::Kind& kind) {
  return solve_result_new(kInvalidInput, "cannot read " + std::string(name) + "=" + input_value_repr(value) +
                                             ": give a number and a unit of " + with_blanks(kind.name) +
                                             " (e.g. '3 " + kind.unit + "').");
}

std::optional<QuantityValue> read_kind_quantity(std::string_view name, const InputValue& value,
                                                const pack::Kind& kind, SolveResult* error) {
  auto q = read_quantity(value, kind.unit);
  if (!q) {
    *error = quantity_read_error(name, value, kind);
    return std::nullopt;
  }
  auto unit = parse_unit(q->second);
  if (!unit.ok()) {
    *error = quantity_read_error(name, value, kind);
    return std::nullopt;
  }
  if (unit->dims != kind.dim) {
    *error = solve_result_new(kInvalidInput, std::string(name) + " is a " + with_blanks(kind.name) +
                                                 ": its unit must be like " + kind.unit + ", not '" + q->second +
                                                 "'.");
    return std::nullopt;
  }
  double si = q->first * unit->scale;
  if (!kind.difference) si += unit->offset;
  return QuantityValue{q->first, std::move(q->second), si};
}

SolveResult solve_native(const ModelPack& model, const Procedure& p, std::string_view key, const InputList& inputs) {
  TypedInputMap typed;
  QuantityValues quantities;

  // 1. Every given input, in request order.
  for (const auto& [name, value] : inputs) {
    const InputSpec* spec = find_input(p, name);
    if (!spec) return solve_result_new(kInvalidInput, not_an_input_message(name, key, p));
    bool quantity = spec->type.empty() || spec->type == "number";
    if (!quantity && spec->type != "choice" && !p.native)
      return solve_result_new(kInvalidInput,
                              name + ": a " + spec->type + " input is not supported by this build.");
    if (quantity) {
      double v;
      TypedInput::Exact exact;
      auto kind_it = spec->kind == "number" || model.kinds.empty() ? model.kinds.end() : model.kinds.find(spec->kind);
      if (kind_it != model.kinds.end()) {
        SolveResult error;
        auto q = read_kind_quantity(name, value, kind_it->second, &error);
        if (!q) return error;
        v = q->si;
      } else {
        if (std::optional<std::string> past = plain_number_past_exact(value, name))
          return solve_result_new(kInvalidInput, *past + ".");
        // The double is the typed number's rounding (0.1/0.3 is 1/3, and
        // 1e-400/1e-400 is 1, not the 0/0 of its doubles).
        exact = read_plain_number_exact(value);
        auto x = exact ? std::optional<double>(rational_to_double(*exact)) : read_plain_number(value);
        if (!x) return solve_result_new(kInvalidInput, name + "=" + input_value_repr(value) + " is not a number.");
        if (exact && !std::isfinite(*x)) return solve_result_new(kInvalidInput, input_number_past_doubles(name) + ".");
        v = *x;
      }
      quantities.set(name, v, value);
      typed.insert_or_assign(name, TypedInput::number(v, std::move(exact)));
    } else {
      auto t = coerce_input(*spec, value);
      if (!t.ok()) {
        const std::string& m = t.err().msg;
        if (!m.empty()) return solve_result_new(kInvalidInput, m + ".");
        return solve_result_new(kInvalidInput, name + ": expected a " + spec->type + ", got " +
                                                   input_value_repr(value) + ".");
      }
      typed.insert_or_assign(name, std::move(t).value());
    }
  }

  // 2. Required inputs, all of the missing ones at once.
  std::string missing, meanings;
  for (const InputSpec& s : p.inputs) {
    if (!s.required || typed.count(s.symbol)) continue;
    if (!missing.empty()) {
      missing += ", ";
      meanings += "; ";
    }
    missing += s.symbol;
    meanings += s.meaning;
  }
  if (!missing.empty())
    return solve_result_new(kNeedsInput, std::string(key) + " needs " + missing + " (" + meanings +
                                             "). Example: " + p.structured_example + ".");

  // 3. The si list.
  SiList si = quantities.si_list();

  // 4. Whole numbers.
  for (const InputSpec& s : p.inputs) {
    if (s.kind != "integer") continue;
    auto it = quantities.values().find(s.symbol);
    if (it == quantities.values().end()) continue;
    if (!(it->second == std::floor(it->second)))
      return procedure_error_result(p, si, s.symbol + " must be a whole number");
  }

  // 5. Conditions.
  for (const Condition& c : p.conditions) {
    if (!condition_holds(c.op, condition_difference(c, quantities.values())))
      return procedure_error_result(p, si, "the condition " + c.text + " does not hold for these inputs");
  }

  // 6 and 7. The run.
  SolveResult result = p.native ? run_native(model, p, key, typed, si) : run_formulas(model, p, quantities, si);
  return blame_non_finite_input(std::move(result), quantities);
}

SolveResult solve(const ModelPack& model, std::string_view key, const InputList& inputs,
                  const std::optional<std::string>& target) {
  // A model's procedures are compiled code outside the engine: whatever
  // escapes from them (an allocation failure included) is a defect report,
  // never a failure of the caller.
  try {
    for (const Procedure& p : model.procedures)
      if (p.key.size() == key.size() && p.key == key) return solve_native(model, p, key, inputs);
    for (const Relation& r : model.relations)
      if (r.key.size() == key.size() && r.key == key) return solve_relation_path(model, r, key, inputs, target);
    return solve_result_new(kInvalidInput, "unknown capability '" + std::string(key) + "'");
  } catch (...) {
    return internal_error_result();
  }
}

}  // namespace ko
