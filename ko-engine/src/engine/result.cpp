#include "engine/result.h"

#include <cmath>

namespace ko {

SolveResult solve_result_new(std::string_view outcome, std::string message) {
  SolveResult r;
  r.outcome = outcome;
  r.message = std::move(message);
  return r;
}

SolveResult procedure_error_result(const Procedure& procedure, const SiList& si, std::string_view sentence) {
  std::string message = procedure.name;
  message += ": ";
  message += sentence;
  message += '.';
  SolveResult r = solve_result_new(kInvalidInput, std::move(message));
  r.solved_for = procedure.primary;
  r.si = si;
  return r;
}

SolveResult internal_error_result() { return solve_result_new(kInternalError, std::string(kInternalErrorMessage)); }

std::string kind_unit(const ModelPack& model, std::string_view kind) {
  if (kind == "number") return {};
  auto it = model.kinds.find(std::string(kind));
  return it == model.kinds.end() ? std::string() : it->second.unit;
}

namespace {

const OutputSpec* find_output(const Procedure& procedure, std::string_view symbol) {
  for (const OutputSpec& o : procedure.outputs)
    if (o.symbol == symbol) return &o;
  return nullptr;
}

// The value of the first entry named `name` when it is a JSON number that
// reads as a finite double.
std::optional<double> primary_value(const std::vector<ValueEntry>& values, std::string_view name) {
  for (const ValueEntry& e : values) {
    if (e.name != name) continue;
    if (!e.value.is_number()) return std::nullopt;
    double x = json_number_as_double(e.value.text());
    if (!std::isfinite(x)) return std::nullopt;
    return x;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ValueEntry> native_values_to_result(const Procedure& procedure, const ModelPack& model,
                                                std::vector<std::pair<std::string, JsonValue>> values) {
  std::vector<ValueEntry> out;
  out.reserve(values.size());
  for (auto& [name, value] : values) {
    const OutputSpec* spec = find_output(procedure, name);
    std::string unit = spec ? kind_unit(model, spec->kind) : std::string();
    out.push_back(ValueEntry{std::move(name), std::move(value), std::move(unit)});
  }
  return out;
}

SolveResult finish_result(const Procedure& procedure, std::vector<ValueEntry> values, double check, SiList si,
                          const ModelPack& model, std::vector<ResultNote> notes) {
  const OutputSpec* primary = find_output(procedure, procedure.primary);
  SolveResult r;
  // A NaN check number fails this comparison, as it must.
  if (check <= kCheckThreshold) {
    r.outcome = kSolved;
    r.value = primary_value(values, procedure.primary);
    r.values = std::move(values);
    r.notes = std::move(notes);
  } else {
    r.outcome = kInternalError;
    r.message = kCheckFailedMessage;
  }
  r.unit = kind_unit(model, primary ? std::string_view(primary->kind) : std::string_view());
  r.solved_for = procedure.primary;
  r.target = procedure.primary;
  r.si = std::move(si);
  if (!procedure.outputs.empty()) r.phrase = procedure.outputs.front().meaning;
  r.name = procedure.name;
  r.equation = procedure.method;
  r.assumptions = procedure.assumptions;
  return r;
}

// ---- JSON -------------------------------------------------------------------------

namespace {

void write_number(std::string& out, double x) {
  if (std::isfinite(x)) out += json_number_text(x);
  else out += "null";
}

void write_key(std::string& out, std::string_view key) {
  out += ',';
  json_write_string(out, key);
  out += ':';
}

// ,"key":["text",...] for a list that is not empty.
void write_texts(std::string& out, std::string_view key, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  write_key(out, key);
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    json_write_string(out, texts[i]);
  }
  out += ']';
}

// ,"notes":[{"output":"erfc","text":"..."},...] for a list that is not empty.
void write_notes(std::string& out, const std::vector<ResultNote>& notes) {
  if (notes.empty()) return;
  write_key(out, "notes");
  out += '[';
  for (size_t i = 0; i < notes.size(); ++i) {
    if (i) out += ',';
    out += "{\"output\":";
    json_write_string(out, notes[i].output);
    out += ",\"text\":";
    json_write_string(out, notes[i].text);
    out += '}';
  }
  out += ']';
}

}  // namespace

void solve_result_write(std::string& out, const SolveResult& r) {
  out += "{\"outcome\":";
  json_write_string(out, r.outcome);
  write_key(out, "message");
  json_write_string(out, r.message);
  write_key(out, "value");
  if (r.value) write_number(out, *r.value);
  else out += "null";
  write_key(out, "unit");
  if (r.unit) json_write_string(out, *r.unit);
  else out += "null";
  if (r.solved_for) {
    write_key(out, "solved_for");
    json_write_string(out, *r.solved_for);
  }
  if (!r.si.empty()) {
    write_key(out, "si");
    out += '[';
    for (size_t i = 0; i < r.si.size(); ++i) {
      if (i) out += ',';
      out += '[';
      json_write_string(out, r.si[i].first);
      out += ',';
      write_number(out, r.si[i].second);
      out += ']';
    }
    out += ']';
  }
  if (!r.values.empty()) {
    write_key(out, "values");
    out += '[';
    for (size_t i = 0; i < r.values.size(); ++i) {
      if (i) out += ',';
      out += '[';
      json_write_string(out, r.values[i].name);
      out += ',';
      json_write_to(out, r.values[i].value);
      out += ',';
      json_write_string(out, r.values[i].unit);
      out += ']';
    }
    out += ']';
  }
  if (r.target) {
    write_key(out, "target");
    json_write_string(out, *r.target);
  }
  if (!r.phrase.empty()) {
    write_key(out, "phrase");
    json_write_string(out, r.phrase);
  }
  write_texts(out, "assumptions", r.assumptions);
  write_notes(out, r.notes);
  if (!r.name.empty()) {
    write_key(out, "name");
    json_write_string(out, r.name);
  }
  if (!r.equation.empty()) {
    write_key(out, "equation");
    json_write_string(out, r.equation);
  }
  out += '}';
}

std::string solve_result_json(const SolveResult& r) {
  std::string out;
  out.reserve(256);
  solve_result_write(out, r);
  return out;
}

}  // namespace ko
