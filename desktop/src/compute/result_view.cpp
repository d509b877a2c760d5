// Reading the JSON solve response into value rows, the name-and-equation
// line, the notes, the assumptions and the explanation.
#include "compute/result_view.h"

#include <algorithm>

#include "engine/explain.h"

namespace ko::desktop {

namespace {

struct RawRow {
  std::string name;
  JsonValue value;
  std::string unit;
  std::vector<std::string> notes;
};

std::string string_member(const JsonValue& response, std::string_view key) {
  const JsonValue* v = response.find(key);
  return v && v->is_string() ? v->text() : std::string();
}

// One raw row per element of `values`; else one for a `value` that is not null.
std::vector<RawRow> raw_rows(const JsonValue& response, const std::optional<std::string>& target) {
  std::vector<RawRow> rows;
  const JsonValue* values = response.find("values");
  if (values && values->is_array()) {
    for (const JsonValue& e : values->items()) {
      RawRow r;
      if (e.is_array()) {
        const auto& it = e.items();
        if (!it.empty() && it[0].is_string()) r.name = it[0].text();
        if (it.size() > 1) r.value = it[1];
        if (it.size() > 2 && it[2].is_string()) r.unit = it[2].text();
      }
      rows.push_back(std::move(r));
    }
  }
  const JsonValue* value = response.find("value");
  if (rows.empty() && value && !value->is_null()) {
    const JsonValue* t = response.find("target");
    std::string name = t && t->is_string() ? t->text() : target ? *target : "value";
    rows.push_back(RawRow{std::move(name), *value, string_member(response, "unit"), {}});
  }
  return rows;
}

std::string row_meaning(std::string_view name, const std::vector<FormRow>& form, const CapData* cap) {
  for (const FormRow& r : form)
    if (r.symbol == name) return r.meaning;
  if (cap)
    for (const Output& o : cap->outputs)
      if (o.symbol == name) return o.meaning;
  return {};
}

ValueRow value_row(const RawRow& raw, const std::vector<FormRow>& form, const CapData* cap) {
  ValueRow row;
  row.name = raw.name;
  row.meaning = row_meaning(raw.name, form, cap);
  if (raw.value.is_null())
    row.display = "none";
  else if (raw.value.is_bool())
    row.display = raw.value.as_bool() ? "true" : "false";
  else if (auto text = explain_value_text(raw.value))
    row.display = std::move(*text);
  else
    row.display = json_write(raw.value);
  row.full = raw.value.is_number() || raw.value.is_string() ? raw.value.text() : json_write(raw.value);
  row.unit = raw.unit == "1" ? std::string() : raw.unit;
  row.notes = raw.notes;
  return row;
}

std::string name_and_equation(const JsonValue& response) {
  std::string name = string_member(response, "name");
  std::string equation = string_member(response, "equation");
  return equation.empty() || equation == name ? name : name + ": " + equation;
}

std::optional<std::string> explanation(const Explain& templates, const std::vector<RawRow>& rows,
                                       const JsonValue& explain_inputs) {
  JsonValue::Object outputs;
  for (const RawRow& r : rows) {
    JsonValue::Array notes;
    for (const std::string& n : r.notes) notes.push_back(JsonValue::string(n));
    JsonValue entry = JsonValue::object(
        {{"value", r.value}, {"unit", JsonValue::string(r.unit)}, {"notes", JsonValue::array(std::move(notes))}});
    bool replaced = false;
    for (auto& [name, old] : outputs)
      if (name == r.name) {
        old = std::move(entry);
        replaced = true;
        break;
      }
    if (!replaced) outputs.emplace_back(r.name, std::move(entry));
  }
  JsonValue context =
      JsonValue::object({{"inputs", explain_inputs}, {"outputs", JsonValue::object(std::move(outputs))}});
  for (const auto* t : {&templates.standard, &templates.short_}) {
    if (!*t || (*t)->empty()) continue;
    if (auto text = render_explanation(**t, context)) return text;
  }
  return std::nullopt;
}

// The strings of an array member; other items and other members give none.
std::vector<std::string> texts_of(const JsonValue& response, std::string_view key) {
  std::vector<std::string> texts;
  if (const JsonValue* a = response.find(key); a && a->is_array())
    for (const JsonValue& s : a->items())
      if (s.is_string()) texts.push_back(s.text());
  return texts;
}

// Each note {"output", "text"} onto the first row of its output; the others
// (a note on no row shown, or a bare text) are the answer's own.
std::vector<std::string> notes_onto_rows(const JsonValue& response, std::vector<RawRow>& rows) {
  std::vector<std::string> loose;
  const JsonValue* notes = response.find("notes");
  if (!notes || !notes->is_array()) return loose;
  for (const JsonValue& n : notes->items()) {
    const JsonValue* output = n.find("output");
    const JsonValue* text = n.is_object() ? n.find("text") : &n;
    if (!text || !text->is_string()) continue;
    auto row = std::find_if(rows.begin(), rows.end(), [&](const RawRow& r) {
      return output && output->is_string() && r.name == output->text();
    });
    if (row == rows.end()) loose.push_back(text->text());
    else row->notes.push_back(text->text());
  }
  return loose;
}

}  // namespace

ResultView result_view_read(std::string_view response_text, double elapsed_ms, const ResponseContext& context) {
  auto parsed = json_parse(response_text);
  JsonValue response = parsed.ok() ? std::move(parsed).value() : JsonValue();
  ResultView view;
  const JsonValue* outcome = response.find("outcome");
  view.outcome = outcome && outcome->is_string() ? outcome->text() : "INTERNAL_ERROR";
  view.solved = view.outcome == "SOLVED";
  view.message = string_member(response, "message");
  view.elapsed_ms = elapsed_ms;
  if (!view.solved) return view;

  std::vector<RawRow> raw = raw_rows(response, *context.target);
  view.notes = notes_onto_rows(response, raw);
  for (const RawRow& r : raw) view.rows.push_back(value_row(r, *context.rows, context.cap));
  view.line = name_and_equation(response);
  view.assumptions = texts_of(response, "assumptions");
  if (context.templates) view.explanation = explanation(*context.templates, raw, *context.explain_inputs);
  return view;
}

}  // namespace ko::desktop
