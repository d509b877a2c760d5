// Reading an answer's values and writing them as figure texts (see values.h).
#include "figures/values.h"

#include <cmath>

#include "figures/svg/text.h"
#include "py/num.h"
#include "py/repr.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

const OutputSpec* find_output_spec(const Procedure& procedure, std::string_view symbol) {
  for (const OutputSpec& o : procedure.outputs)
    if (o.symbol == symbol) return &o;
  return nullptr;
}

std::string relation_symbol_desc(const ModelPack& model, std::string_view key, std::string_view symbol) {
  for (const Relation& r : model.relations) {
    if (r.key != key) continue;
    for (const RelationSymbol& s : r.symbols)
      if (s.name == symbol) return s.desc;
    return {};
  }
  return {};
}

std::string unit_part(std::string_view unit) {
  if (unit.empty() || unit == "1") return {};
  return " " + std::string(unit);
}

}  // namespace

std::vector<FigureValue> figures_result_values(const ModelPack& model, std::string_view key,
                                               const SolveResult& result) {
  std::vector<FigureValue> out;
  if (const Procedure* p = find_procedure(model.procedures, key)) {
    out.reserve(result.values.size());
    for (const ValueEntry& e : result.values) {
      const OutputSpec* spec = find_output_spec(*p, e.name);
      out.push_back(FigureValue{e.name, e.unit, spec ? spec->meaning : std::string(), e.value});
    }
    return out;
  }
  if (!result.value) return out;
  std::string name = result.target.value_or("");
  std::string meaning = relation_symbol_desc(model, key, name);
  out.push_back(FigureValue{std::move(name), result.unit.value_or(""), std::move(meaning),
                            JsonValue::number(*result.value)});
  return out;
}

const FigureValue* figure_value_named(const std::vector<FigureValue>& values, std::string_view name) {
  for (const FigureValue& v : values)
    if (v.name == name) return &v;
  return nullptr;
}

std::optional<double> json_finite_number(const JsonValue& v) {
  if (!v.is_number()) return std::nullopt;
  double x = json_number_as_double(v.text());
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

std::optional<double> figures_value_number(const std::vector<FigureValue>& values, const OutputRef& ref) {
  const FigureValue* v = figure_value_named(values, ref.name);
  if (!v) return std::nullopt;
  if (!ref.index) return json_finite_number(v->value);
  if (!v->value.is_array() || v->value.items().size() <= *ref.index) return std::nullopt;
  return json_finite_number(v->value.items()[*ref.index]);
}

namespace {

// Whether x is, exactly in doubles, a - b for two other whole number
// outputs a and b whose larger size is more than 1e14 times |x|.
bool rounding_of_a_difference(const std::vector<FigureValue>& values, std::string_view name, double x) {
  std::vector<double> terms;
  for (const FigureValue& v : values)
    if (v.name != name)
      if (std::optional<double> t = json_finite_number(v.value)) terms.push_back(*t);
  for (double a : terms)
    for (double b : terms)
      if (a - b == x && std::fabs(x) <= 1e-14 * std::max(std::fabs(a), std::fabs(b))) return true;
  return false;
}

}  // namespace

std::optional<double> figures_plotted_number(const std::vector<FigureValue>& values, const OutputRef& ref) {
  std::optional<double> x = figures_value_number(values, ref);
  if (x && *x != 0 && !ref.index && rounding_of_a_difference(values, ref.name, *x)) return 0.0;
  return x;
}

std::optional<std::vector<double>> input_number_list(const JsonValue::Array& items) {
  std::vector<double> out;
  out.reserve(items.size());
  for (const JsonValue& item : items) {
    std::optional<double> x = json_finite_number(item);
    if (!x) return std::nullopt;
    out.push_back(*x);
  }
  return out;
}

std::optional<NumberRows> figures_json_matrix(const JsonValue& v) {
  constexpr size_t kMaxSide = 40;
  if (!v.is_array() || v.items().empty() || v.items().size() > kMaxSide) return std::nullopt;
  NumberRows rows;
  rows.reserve(v.items().size());
  for (const JsonValue& row : v.items()) {
    if (!row.is_array()) return std::nullopt;
    std::optional<std::vector<double>> xs = input_number_list(row.items());
    if (!xs || xs->empty() || xs->size() > kMaxSide) return std::nullopt;
    if (!rows.empty() && xs->size() != rows.front().size()) return std::nullopt;
    rows.push_back(std::move(*xs));
  }
  return rows;
}

std::optional<std::string> input_value_short_text(const JsonValue& v) {
  if (v.is_bool()) return std::string(v.as_bool() ? "yes" : "no");
  if (v.is_string() && !v.text().empty() && unicode::char_count(v.text()) <= 48) return v.text();
  return std::nullopt;
}

std::optional<std::string> input_value_short_text(const InputValue& v) {
  if (!v.is_json()) return std::nullopt;
  return input_value_short_text(v.as_json());
}

std::optional<std::string> input_value_text(const InputValue& v) {
  if (v.is_text()) return v.as_text();
  if (v.is_int()) return std::to_string(v.as_int());
  if (v.is_float()) return py_float_repr(v.as_float());
  const JsonValue& j = v.as_json();
  if (j.is_string()) return j.text();
  if (j.is_bool()) return std::string(j.as_bool() ? "true" : "false");
  return std::nullopt;
}

std::optional<std::string> figure_value_line(const FigureValue& v) {
  if (std::optional<double> x = json_finite_number(v.value))
    return v.name + " = " + figure_number(*x, 4) + unit_part(v.unit);
  if (auto c = figures_complex_value(v.value)) return v.name + " = " + figures_complex_text(c->first, c->second);
  if (v.value.is_array() && !v.value.items().empty() && v.value.items().size() <= 400) {
    if (auto xs = input_number_list(v.value.items())) {
      std::string joined;
      for (size_t i = 0; i < xs->size() && i < 4; ++i) {
        if (i) joined += ", ";
        joined += figure_number((*xs)[i], 4);
      }
      if (xs->size() >= 5) joined += ", ...";
      return v.name + " = [" + joined + "]" + unit_part(v.unit);
    }
  }
  if (auto s = input_value_short_text(v.value)) return v.name + " = " + *s;
  return std::nullopt;
}

std::string output_ref_label(const OutputRef& ref, const std::vector<FigureValue>& values) {
  const FigureValue* v = figure_value_named(values, ref.name);
  std::string base = v && !v->meaning.empty() ? v->meaning : ref.name;
  std::string out = truncate_chars(capitalize_first(base), 48);
  if (ref.index) out += ", entry " + std::to_string(*ref.index + 1);
  if (v && !v->unit.empty() && v->unit != "1") out += " (" + v->unit + ")";
  return out;
}

std::string figures_series_name(const OutputRef& ref) {
  if (!ref.index) return ref.name;
  return ref.name + "[" + std::to_string(*ref.index + 1) + "]";
}

std::string figures_output_label(const std::vector<FigureValue>& values, std::string_view name) {
  const FigureValue* v = figure_value_named(values, name);
  if (v && !v->meaning.empty()) return v->meaning;
  return std::string(name);
}

std::optional<std::pair<double, double>> figures_complex_value(const JsonValue& v) {
  if (std::optional<double> x = json_finite_number(v)) return std::make_pair(*x, 0.0);
  if (!v.is_object()) return std::nullopt;
  const JsonValue* re = v.find("re");
  const JsonValue* im = v.find("im");
  if (!re || !im) return std::nullopt;
  std::optional<double> a = json_finite_number(*re);
  std::optional<double> b = json_finite_number(*im);
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

std::string figures_complex_text(double re, double im) {
  if (im == 0) return figure_number(re, 4);
  return figure_number(re, 4) + (im < 0 ? " - " : " + ") + figure_number(std::fabs(im), 4) + "i";
}

std::vector<std::string> labelled_value_lines(const std::vector<std::string>& labels,
                                              const std::vector<std::optional<double>>& results) {
  std::vector<std::string> out;
  size_t n = std::min(labels.size(), results.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    out.push_back(labels[i] + ": " + (results[i] ? figure_number(*results[i], 4) : std::string("no answer")));
  return out;
}

}  // namespace ko::figures
