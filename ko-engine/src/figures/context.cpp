// Building the figure context (see context.h).
#include "figures/context.h"

#include <cmath>

#include "figures/svg/text.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

std::string primary_of(const ModelPack& model, std::string_view key, const SolveResult& answer) {
  if (const Procedure* p = find_procedure(model.procedures, key)) return p->primary;
  return answer.target.value_or("");
}

// The outputs plotted together: the primary number and up to two more of
// the same unit and a comparable size, or up to four entries of a short list.
std::vector<OutputRef> answer_group(const std::vector<FigureValue>& values, std::string_view primary) {
  std::vector<std::pair<const FigureValue*, double>> numbers;
  for (const FigureValue& v : values)
    if (auto x = json_finite_number(v.value)) numbers.emplace_back(&v, *x);
  std::vector<OutputRef> group;
  if (!numbers.empty()) {
    auto p = numbers.front();
    for (const auto& n : numbers)
      if (n.first->name == primary) {
        p = n;
        break;
      }
    group.push_back(OutputRef{p.first->name, std::nullopt});
    const std::string& unit = p.first->unit;
    if (unit.empty() || unit == "1") return group;
    for (const auto& [v, x] : numbers) {
      if (group.size() >= 3) break;
      double a = std::fabs(p.second), b = std::fabs(x);
      if (v->name == p.first->name || v->unit != unit || !(a > 0) || !(b > 0)) continue;
      if (std::max(a / b, b / a) <= 30) group.push_back(OutputRef{v->name, std::nullopt});
    }
    return group;
  }
  std::vector<const FigureValue*> order;
  for (const FigureValue& v : values)
    if (v.name == primary) order.push_back(&v);
  for (const FigureValue& v : values)
    if (v.name != primary) order.push_back(&v);
  for (const FigureValue* v : order) {
    if (!v->value.is_array() || v->value.items().empty() || v->value.items().size() > 400) continue;
    auto xs = input_number_list(v->value.items());
    if (!xs || xs->empty() || xs->size() > 6) continue;
    for (uint64_t i = 0; i < std::min<size_t>(xs->size(), 4); ++i) group.push_back(OutputRef{v->name, i});
    return group;
  }
  return group;
}

std::string joined_line(const std::string& a, const std::string& b) { return a + ";  " + b; }

// A one-line summary: the primary value's line, joined with another
// value's line when both fit.
std::string answer_line_of(const std::vector<FigureValue>& values, std::string_view primary) {
  const FigureValue* a = figure_value_named(values, primary);
  if (!a) a = &values.front();
  std::string l = figure_value_line(*a).value_or("");
  size_t l_chars = unicode::char_count(l);
  std::string line = l;
  if (!json_finite_number(a->value)) {
    for (const FigureValue& v : values) {
      if (v.name == a->name || !json_finite_number(v.value)) continue;
      std::string o = figure_value_line(v).value_or("");
      line = l_chars + unicode::char_count(o) <= 60 ? joined_line(l, o) : joined_line(o, l);
      return truncate_chars(line, 64);
    }
  }
  if (l_chars <= 34) {
    for (const FigureValue& v : values) {
      if (&v == a) continue;
      std::optional<std::string> o = figure_value_line(v);
      if (!o) continue;
      if (l_chars + unicode::char_count(*o) <= 55) line = joined_line(l, *o);
      break;
    }
  }
  return truncate_chars(line, 64);
}

std::optional<std::string> verdict_of(const std::vector<FigureValue>& values) {
  for (const FigureValue& v : values)
    if (figures_is_category(v)) return v.name;
  return std::nullopt;
}

InputRecord record_of(const ModelPack& model, const InputSpec& spec) {
  InputRecord r;
  if (spec.min) r.min = spec.min->value;
  if (spec.max) r.max = spec.max->value;
  r.spec = spec;
  r.symbol = spec.symbol;
  r.label = spec.meaning;
  r.type = spec.type.empty() ? "number" : spec.type;
  r.unit = kind_unit(model, spec.kind);
  r.choices = r.type == "boolean" ? std::vector<std::string>{"true", "false"} : spec.choices;
  return r;
}

InputRecord record_of(const ModelPack& model, const RelationSymbol& symbol) {
  InputRecord r;
  if (symbol.sign == "positive" || symbol.sign == "nonnegative") r.min = 0.0;
  r.symbol = symbol.name;
  r.label = symbol.desc;
  r.type = "number";
  r.unit = kind_unit(model, symbol.kind);
  return r;
}

}  // namespace

bool figures_writes_formula(std::string_view name) {
  for (std::string_view formula : {"form", "expression", "equation"})
    if (name.find(formula) != std::string_view::npos) return true;
  return false;
}

bool figures_is_category(const FigureValue& v) {
  if (v.name.ends_with("_exact") || figures_writes_formula(v.name)) return false;
  return input_value_short_text(v.value).has_value();
}

std::vector<InputRecord> input_records_of(const ModelPack& model, std::string_view key) {
  std::vector<InputRecord> out;
  if (const Procedure* p = find_procedure(model.procedures, key)) {
    for (const InputSpec& s : p->inputs) out.push_back(record_of(model, s));
    return out;
  }
  for (const Relation& r : model.relations) {
    if (r.key != key) continue;
    for (const RelationSymbol& s : r.symbols) out.push_back(record_of(model, s));
    break;
  }
  return out;
}

const InputRecord* input_record_named(const FigureContext& c, std::string_view symbol) {
  for (const InputRecord& r : c.input_records)
    if (r.symbol == symbol) return &r;
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> figures_text_inputs(const FigureContext& c) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : c.inputs) {
    const InputRecord* r = input_record_named(c, name);
    if (!r || r->type != "text") continue;
    if (std::optional<std::string> text = figures::input_value_text(value)) out.emplace_back(name, *text);
  }
  return out;
}

std::string inputs_note(const InputList& inputs) {
  if (inputs.empty()) return {};
  std::string out = " Your inputs: ";
  for (size_t i = 0; i < inputs.size() && i < 8; ++i) {
    if (i) out += ", ";
    out += inputs[i].first + " = " + truncate_chars(figures::input_value_text(inputs[i].second).value_or("(list)"), 28);
  }
  out += ".";
  return out;
}

std::optional<FigureContext> figure_context_build(const ModelPack& model, std::string_view key,
                                                  const InputList& inputs, const SolveResult& answer) {
  FigureContext c;
  c.values = figures_result_values(model, key, answer);
  if (c.values.empty()) return std::nullopt;
  c.primary = primary_of(model, key, answer);
  c.output_refs = answer_group(c.values, c.primary);
  c.answer_line = answer_line_of(c.values, c.primary);
  c.verdict_output = verdict_of(c.values);
  c.input_records = input_records_of(model, key);
  c.inputs = inputs;
  return c;
}

}  // namespace ko::figures
