// Writing Answers: refusals, answers of readings and ambiguous answers.
#include "ask/answer.h"

#include <algorithm>

#include "ask/doc_match.h"
#include "engine/result.h"
#include "engine/text.h"
#include "engine/solve.h"

namespace ko {

namespace {

JsonValue strings(const std::vector<std::string>& texts) {
  JsonValue::Array items;
  for (const std::string& t : texts) items.push_back(JsonValue::string(t));
  return JsonValue::array(std::move(items));
}


// The SolveResult as the JSON solve entry writes it, as a value.
JsonValue result_json(const SolveResult& result) {
  auto parsed = json_parse(solve_result_json(result));
  if (parsed.ok()) return std::move(parsed).value();
  return json_parse(solve_result_json(internal_error_result())).value();
}

// Steps shared by every answer of a reading: capability to alternatives.
JsonValue reading_head(const ModelPack& pack, const Reading& reading, std::string_view mode,
                       JsonValue alternatives, bool* formula) {
  auto [name, kind] = ask_capability_kind(pack, reading.key);
  *formula = kind == "formula";
  JsonValue inputs = JsonValue::object();
  for (const auto& [input, value] : reading.values) json_put(inputs, input, input_value_to_json(value));
  JsonValue target = reading.target ? JsonValue::string(*reading.target) : JsonValue::null();
  JsonValue request = JsonValue::object({{"key", JsonValue::string(reading.key)},
                                         {"inputs", inputs},
                                         {"target", *formula ? target : JsonValue::null()}});
  JsonValue answer = JsonValue::object({{"capability", JsonValue::string(reading.key)},
                                        {"name", JsonValue::string(std::move(name))},
                                        {"kind", JsonValue::string(std::move(kind))},
                                        {"inputs", std::move(inputs)},
                                        {"target", std::move(target)},
                                        {"request", std::move(request)},
                                        {"reading", JsonValue::string(std::string(mode))}});
  if (alternatives.is_array() && !alternatives.items().empty())
    answer.members().emplace_back("alternatives", std::move(alternatives));
  return answer;
}

// What keeps a reading from being solved, in words.
std::vector<std::string> missing_parts(const Reading& reading) {
  std::vector<std::string> parts;
  if (!reading.needs.empty()) parts.push_back("it needs: " + join_texts(reading.needs, ", "));
  if (reading.unplaced > 0) parts.push_back(std::to_string(reading.unplaced) + " stated value(s) could not be placed");
  parts.insert(parts.end(), reading.notes.begin(), reading.notes.end());
  return parts;
}

}  // namespace

void json_put(JsonValue& object, std::string_view key, JsonValue value) {
  for (auto& [k, v] : object.members()) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  object.members().emplace_back(std::string(key), std::move(value));
}

JsonValue ask_refusal(std::string_view outcome, std::string message) {
  return JsonValue::object({{"outcome", JsonValue::string(std::string(outcome))},
                            {"capability", JsonValue::null()},
                            {"inputs", JsonValue::object()},
                            {"target", JsonValue::null()},
                            {"message", JsonValue::string(std::move(message))}});
}

JsonValue ask_build_answer(const ModelPack& pack, const Reading& reading, std::string_view mode,
                           JsonValue alternatives) {
  bool formula = false;
  JsonValue answer = reading_head(pack, reading, mode, std::move(alternatives), &formula);
  auto& members = answer.members();
  if (!reading.complete()) {
    std::string name = members[1].second.text();
    members.emplace_back("outcome", JsonValue::string(std::string(kNeedsInput)));
    members.emplace_back("needs", strings(reading.needs));
    members.emplace_back("message", JsonValue::string("This looks like " + name +
                                                      ", but the question could not be read completely (" +
                                                      join_texts(missing_parts(reading), "; ") +
                                                      "). Check the inputs and solve it from the form."));
    return answer;
  }
  SolveResult result = solve(pack, reading.key, reading.values, formula ? reading.target : std::nullopt);
  std::string message = result.outcome == kSolved ? members[1].second.text() + "." : result.message;
  members.emplace_back("outcome", JsonValue::string(result.outcome));
  members.emplace_back("message", JsonValue::string(std::move(message)));
  members.emplace_back("answer", result_json(result));
  return answer;
}

JsonValue ask_ambiguous_answer(const ModelPack& pack, const Reading& reading, JsonValue alternatives,
                               std::string message) {
  bool formula = false;
  JsonValue answer = reading_head(pack, reading, kReadingReader, std::move(alternatives), &formula);
  auto& members = answer.members();
  members.emplace_back("outcome", JsonValue::string(std::string(kAmbiguous)));
  if (!reading.complete()) members.emplace_back("needs", strings(reading.needs));
  members.emplace_back("message", JsonValue::string(std::move(message)));
  return answer;
}

JsonValue ask_alternatives(const ModelPack& pack, const std::vector<std::string>& keys) {
  JsonValue::Array items;
  for (const std::string& key : keys)
    items.push_back(JsonValue::object({{"capability", JsonValue::string(key)},
                                       {"name", JsonValue::string(ask_capability_kind(pack, key).first)}}));
  return JsonValue::array(std::move(items));
}

std::pair<std::string, std::string> ask_capability_kind(const ModelPack& pack, std::string_view key) {
  for (const Relation& r : pack.relations)
    if (r.key == key) return {r.name, "formula"};
  if (const Procedure* p = find_procedure(pack.procedures, key)) return {p->name, "procedure"};
  return {};
}

}  // namespace ko
