// Truth tables and Karnaugh maps of logic inputs (see sampled_figures.h).
// Nothing is evaluated here: the logic text is written again for each
// assignment and the capability solved, so the figure shows what the
// capability computes.
#include <algorithm>
#include <cmath>

#include "engine/text.h"
#include "figures/svg/logic_text.h"
#include "figures/sampled_figures.h"
#include "figures/svg/text.h"
#include "figures/svg/truth_table_svg.h"

namespace ko::figures {

namespace {

using TextInput = std::pair<std::string, std::string>;  // name, text

constexpr size_t kMaxFormulaInputs = 3, kMaxTableVariables = 4;

struct FormulaInput {
  std::string name;
  std::string text;
  std::vector<VariableOccurrence> occurrences;
};

// A Boolean as 1 or 0, a finite number as itself.
std::optional<double> usable(const JsonValue& v) {
  if (v.is_bool()) return v.as_bool() ? 1.0 : 0.0;
  return json_finite_number(v);
}

std::optional<double> column_value(const std::vector<FigureValue>& values, std::string_view column) {
  const FigureValue* v = figure_value_named(values, column);
  return v ? usable(v->value) : std::nullopt;
}

std::optional<double> solve_column(SampleBudget& budget, const InputList& inputs, std::string_view column) {
  std::optional<SolveResult> r = figures_sample_solve(budget, inputs);
  if (!r) return std::nullopt;
  return column_value(figures_result_values(*budget.model, budget.key, *r), column);
}

size_t nonzero_rows(const std::vector<std::optional<double>>& values) {
  return std::count_if(values.begin(), values.end(), [](const auto& v) { return v && *v != 0; });
}

size_t valid_rows(const std::vector<std::optional<double>>& values) {
  return std::count_if(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
}

void draw_body(std::string& out, const std::vector<std::string>& variables, const std::vector<TruthColumn>& columns,
               std::optional<size_t> ringed, std::string_view heading) {
  if (variables.size() <= kMaxTableVariables)
    figures_truth_table_svg(out, variables, columns, ringed, heading);
  else
    figures_karnaugh_svg(out, variables, columns.back().values, ringed, heading);
}

// The spelling of a truth value in the form of the value word it replaces.
std::string spelled_like(std::string_view word, bool value) {
  std::string lower;
  for (char ch : word) lower += ascii_lower(ch);
  std::string s = lower == "0" || lower == "1" ? (value ? "1" : "0")
                  : lower == "t" || lower == "f" ? (value ? "t" : "f")
                                                 : (value ? "true" : "false");
  auto upper_letter = [](char ch) { return ch >= 'A' && ch <= 'Z'; };
  if (!word.empty() && std::all_of(word.begin(), word.end(), upper_letter)) {
    for (char& ch : s) ch = ascii_upper(ch);
  } else if (!word.empty() && upper_letter(word.front())) {
    s = capitalize_first(s);
  }
  return s;
}

std::string rewritten_assignment(std::string_view text, const std::vector<LogicAssignment>& entries,
                                 const std::vector<bool>& bits) {
  std::string out;
  size_t pos = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const LogicAssignment& e = entries[i];
    out += text.substr(pos, e.value_start - pos);
    out += spelled_like(text.substr(e.value_start, e.value_end - e.value_start), bits[i]);
    pos = e.value_end;
  }
  out += text.substr(pos);
  return out;
}

std::optional<FigureDrawing> assignment_table(SampleBudget& budget, const FigureContext& c, const std::string& column,
                                              const std::string& label, const TextInput& assignment,
                                              const std::vector<LogicAssignment>& entries) {
  const auto& [name, text] = assignment;
  size_t n = entries.size();
  size_t rows = size_t{1} << n;
  if (figures_samples_left(budget) + 1 < rows) return std::nullopt;
  std::vector<std::string> variables;
  size_t u = 0;
  for (const LogicAssignment& e : entries) {
    variables.push_back(e.name);
    std::string_view word = std::string_view(text).substr(e.value_start, e.value_end - e.value_start);
    u = (u << 1) | (logic_value_word_true(word) ? 1 : 0);
  }
  std::optional<double> own = column_value(c.values, column);
  TruthColumn col{column, {}};
  for (size_t r = 0; r < rows; ++r) {
    if (r == u) {
      col.values.push_back(own);
      continue;
    }
    std::string rewritten = rewritten_assignment(text, entries, figures_assignment_bits(r, n));
    col.values.push_back(solve_column(budget, inputs_with_text(c.inputs, name, rewritten), column));
  }
  if (valid_rows(col.values) <= 1) return std::nullopt;
  size_t nonzero = nonzero_rows(col.values);
  bool map = n > kMaxTableVariables;
  FigureDrawing d;
  draw_body(d.body, variables, {col}, u, c.answer_line);
  std::string vars = join_texts(variables, ", ");
  d.title = "Truth table: " + column + " for every value of " + truncate_chars(vars, 40);
  std::string count = std::to_string(rows);
  d.description = capitalize_first(strip_unit_suffix(label)) + " for each of the " + count +
                  " assignments of 0 and 1 to " + vars + (map ? " (cells ordered as a Karnaugh map)" : "") +
                  ", each computed with that assignment as " + name + " and your other inputs as entered; " +
                  std::to_string(nonzero) + " of " + count + " give a nonzero value. " +
                  (map ? "Ringed cell" : "Ringed row") + ": your " + name + " (" +
                  truncate_chars(text, 40) + ") gives " + column + " = " + figure_number(own.value_or(0), 4) +
                  ".";
  return d;
}

// The formula inputs with their texts set to `text`.
InputList formulas_set(const InputList& inputs, const std::vector<FormulaInput>& formulas, std::string_view text) {
  InputList out = inputs;
  for (const FormulaInput& f : formulas) out = inputs_with_text(out, f.name, text);
  return out;
}

// The first value that rings an assignment: an object whose 1 to n keys are
// all variables, each true or false (a number: nonzero or zero).
std::optional<std::pair<std::string, size_t>> ringed_assignment(const std::vector<FigureValue>& values,
                                                                const std::vector<std::string>& variables) {
  for (const FigureValue& v : values) {
    if (!v.value.is_object()) continue;
    const JsonValue::Object& members = v.value.members();
    if (members.empty() || members.size() > variables.size()) continue;
    bool keys_ok = std::all_of(members.begin(), members.end(), [&](const auto& m) {
      return std::find(variables.begin(), variables.end(), m.first) != variables.end();
    });
    if (!keys_ok) continue;
    size_t bits = 0;
    bool ok = true;
    for (const std::string& var : variables) {
      const JsonValue* e = v.value.find(var);
      bool bit = false;
      if (!e) {
        bit = false;
      } else if (e->is_bool()) {
        bit = e->as_bool();
      } else if (std::optional<double> x = json_finite_number(*e)) {
        bit = *x != 0;
      } else {
        ok = false;
        break;
      }
      bits = (bits << 1) | (bit ? 1 : 0);
    }
    if (ok) return std::make_pair(v.name, bits);
  }
  return std::nullopt;
}

std::optional<FigureDrawing> formula_table(SampleBudget& budget, const FigureContext& c,
                                           const std::vector<TextInput>& texts) {
  std::optional<std::string> b;
  if (const FigureValue* p = figure_value_named(c.values, c.primary); p && p->value.is_bool()) b = p->name;
  for (const FigureValue& v : c.values)
    if (!b && v.value.is_bool()) b = v.name;
  if (!b) return std::nullopt;
  std::string label_b = figures_output_label(c.values, *b);

  std::vector<FormulaInput> formulas;
  std::vector<std::string> variables;
  for (const auto& [name, text] : texts) {
    if (formulas.size() >= kMaxFormulaInputs) break;
    if (std::optional<LogicFormulaScan> scan = logic_scan_formula(text)) {
      for (const VariableOccurrence& o : scan->occurrences) variables.push_back(o.name);
      formulas.push_back(FormulaInput{name, text, std::move(scan->occurrences)});
    }
  }
  if (formulas.empty()) return std::nullopt;
  sort_texts_insert_tail(variables, variables.size());
  dedup_texts(variables);
  size_t n = variables.size();
  if (n > kMaxLogicVariables) return std::nullopt;
  size_t rows = size_t{1} << n;
  if (figures_samples_left(budget) < rows + 1) return std::nullopt;

  std::string yes = "1", no = "0";
  std::optional<double> baseline = solve_column(budget, formulas_set(c.inputs, formulas, yes), *b);
  if (!baseline) {
    yes = "true", no = "false";
    baseline = solve_column(budget, formulas_set(c.inputs, formulas, yes), *b);
  }
  if (!baseline) return std::nullopt;
  InputList all_true = formulas_set(c.inputs, formulas, yes);

  std::vector<const FormulaInput*> relevant;
  for (const FormulaInput& f : formulas) {
    uint64_t left = figures_samples_left(budget);
    if ((relevant.size() + 2) * rows > (left > 0 ? left - 1 : 0)) continue;
    std::optional<double> x = solve_column(budget, inputs_with_text(all_true, f.name, no), *b);
    if (x && !(*x == *baseline)) relevant.push_back(&f);
  }

  auto substituted = [&](const FormulaInput& f, size_t r) {
    std::vector<bool> bits = figures_assignment_bits(r, n);
    return figures_substitute_formula(
        f.text, f.occurrences, [&](std::string_view name) { return figures_variable_value(variables, bits, name); },
        yes, no);
  };
  std::vector<TruthColumn> columns;
  for (const FormulaInput* f : relevant) {
    TruthColumn col{f->name, {}};
    for (size_t r = 0; r < rows; ++r) {
      std::optional<double> x = solve_column(budget, inputs_with_text(all_true, f->name, substituted(*f, r)), *b);
      col.values.push_back(x ? std::optional<double>(*x == *baseline ? 1.0 : 0.0) : std::nullopt);
    }
    columns.push_back(std::move(col));
  }
  if (!(formulas.size() == 1 && relevant.size() == 1)) {
    TruthColumn col{*b, {}};
    for (size_t r = 0; r < rows; ++r) {
      InputList in = c.inputs;
      for (const FormulaInput& f : formulas) in = inputs_with_text(in, f.name, substituted(f, r));
      col.values.push_back(solve_column(budget, in, *b));
    }
    columns.push_back(std::move(col));
  }
  if (std::none_of(columns.begin(), columns.end(), [](const TruthColumn& col) { return valid_rows(col.values) >= 2; }))
    return std::nullopt;

  std::optional<std::pair<std::string, size_t>> ring = ringed_assignment(c.values, variables);
  size_t k = nonzero_rows(columns.back().values);
  bool map = n > kMaxTableVariables;
  std::vector<std::string> names;
  for (const FormulaInput& f : formulas) names.push_back(f.name);
  FigureDrawing d;
  draw_body(d.body, variables, columns, ring ? std::optional<size_t>(ring->second) : std::nullopt, c.answer_line);
  std::string vars = join_texts(variables, ", ");
  d.title = "Truth table of " + truncate_chars(join_texts(names, " and "), 30) + " over " + truncate_chars(vars, 30);
  std::string count = std::to_string(rows);
  d.description = "Every assignment of true (1) and false (0) to " + vars + " (" + count + " " +
                  (map ? "cells, ordered as a Karnaugh map" : "rows") + "), each computed with the variables of " +
                  join_texts(names, " and ") + " replaced by those values. ";
  std::vector<std::string> formula_columns;
  for (const TruthColumn& col : columns)
    if (col.name != *b) formula_columns.push_back(col.name);
  if (formula_columns.size() == 1 && columns.back().name != *b) {
    d.description += "Column " + formula_columns.front() + ": the formula's value in that row; " +
                     std::to_string(k) + " of " + count + " rows make it true.";
  } else {
    if (!formula_columns.empty() && !map)
      d.description += "Columns " + join_texts(formula_columns, ", ") + ": each formula's value in that row; ";
    d.description += "column " + *b + " (" + lower_first_word(label_b) + "): the answer for that row's values alone; " +
                     std::to_string(k) + " of " + count + " rows give true.";
  }
  if (ring)
    d.description += " Ringed: " + ring->first + " (" +
                     join_texts(figures_assignment_texts(variables, figures_assignment_bits(ring->second, n)), ", ") + ").";
  return d;
}

}  // namespace

std::optional<FigureDrawing> figures_truth_table(SampleBudget& budget, const FigureContext& c) {
  std::optional<std::string> column;
  if (const FigureValue* p = figure_value_named(c.values, c.primary); p && usable(p->value)) column = c.primary;
  for (const FigureValue& v : c.values) {
    if (column) break;
    if (usable(figure_value_named(c.values, v.name)->value)) column = v.name;
  }
  if (!column) return std::nullopt;
  std::vector<TextInput> texts = figures_text_inputs(c);
  for (const TextInput& t : texts)
    if (std::optional<std::vector<LogicAssignment>> entries = logic_read_assignments(t.second))
      return assignment_table(budget, c, *column, figures_output_label(c.values, *column), t, *entries);
  return formula_table(budget, c, texts);
}

}  // namespace ko::figures
