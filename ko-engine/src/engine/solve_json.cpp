#include "engine/solve_json.h"

#include "engine/sample_solve.h"
#include "py/work_budget.h"

namespace ko {

namespace {

InputList inputs_from_json(const JsonValue* inputs) {
  InputList out;
  if (!inputs) return out;
  if (inputs->is_object()) {
    out.reserve(inputs->members().size());
    for (const auto& [name, value] : inputs->members()) out.emplace_back(name, input_from_json(value));
  } else if (inputs->is_array()) {
    out.reserve(inputs->items().size());
    static const JsonValue kNull;
    for (const JsonValue& pair : inputs->items()) {
      std::string name;
      const JsonValue* value = &kNull;
      if (pair.is_array()) {
        const auto& items = pair.items();
        if (!items.empty() && items[0].is_string()) name = items[0].text();
        if (items.size() >= 2) value = &items[1];
      }
      out.emplace_back(std::move(name), input_from_json(*value));
    }
  }
  return out;
}

std::string unrecognized_format_json(std::string_view fault) {
  std::string out = "{\"outcome\":\"UNRECOGNIZED_FORMAT\",\"message\":";
  json_write_string(out, "not a JSON request: " + std::string(fault));
  out += '}';
  return out;
}

const std::string& internal_error_json() {
  static const std::string text = solve_result_json(internal_error_result());
  return text;
}

}  // namespace

std::optional<LastSolve>& last_solve() {
  static thread_local std::optional<LastSolve> slot;
  return slot;
}

std::string request_cache_key(const JsonValue& request) {
  static const JsonValue kNull;
  std::string out = "[";
  const char* names[] = {"key", "inputs", "target"};
  for (int i = 0; i < 3; ++i) {
    if (i) out += ',';
    const JsonValue* member = request.find(names[i]);
    json_write_to(out, member ? *member : kNull);
  }
  out += ']';
  return out;
}

SolveRequest solve_request_from_json(const JsonValue& request) {
  SolveRequest r;
  if (const JsonValue* key = request.find("key"); key && key->is_string()) r.key = key->text();
  r.inputs = inputs_from_json(request.find("inputs"));
  if (const JsonValue* target = request.find("target"); target && target->is_string()) r.target = target->text();
  return r;
}

std::string solve_json(const ModelPack& model, std::string_view request) {
  const std::string& fallback = internal_error_json();
  try {
    auto parsed = json_parse(request);
    if (!parsed.ok()) return unrecognized_format_json(parsed.err().msg);
    const JsonValue& value = *parsed;
    SolveRequest req = solve_request_from_json(value);

    // The steps a sample solve of this request would repeat: the figures
    // size their samples' budget by them.
    uint64_t before = work_budget().counter - last_digits_steps();
    SolveResult result = solve(model, req);
    uint64_t after = work_budget().counter - last_digits_steps();

    std::optional<LastSolve>& slot = last_solve();
    if (result.outcome == kSolved) {
      std::string json = solve_result_json(result);
      slot = LastSolve{std::move(result), request_cache_key(value), after - before};
      return json;
    }
    slot.reset();
    return solve_result_json(result);
  } catch (...) {
    // Only resource exhaustion gets here (solve catches the rest); what was
    // being recorded is not trustworthy.
    last_solve().reset();
    return fallback;
  }
}

}  // namespace ko
