// A model's display catalogue: for every capability the texts and formulas
// the screens show (name, purpose, equation, conditions, outputs, a worked
// question and example) and the explanation templates the result view
// fills. The catalogue drives display; the engine's pack drives computation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/json.h"

namespace ko::desktop {

// Hash maps keyed by text that are searched with a string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// One run of the plain-text equation.
struct EqRun {
  std::string text;
  uint8_t placement = 0;  // 0 on the baseline, 1 raised, 2 lowered
};

struct Output {
  std::string symbol;
  std::string meaning;
  std::string unit;  // empty when the output has no unit
};

// Explanation templates, tried in this order.
struct Explain {
  std::optional<std::string> standard;
  std::optional<std::string> short_;  // the catalogue's "short"
};

struct CapData {
  std::string name;
  std::string kind;
  std::string purpose;
  std::vector<EqRun> eq;
  std::optional<JsonValue> math;  // a formula tree, held as read
  std::vector<JsonValue> conditions;
  std::vector<std::optional<JsonValue>> cond_math;  // by position of the condition
  std::vector<Output> outputs;
  std::string question;
  std::optional<std::string> target;
  TextMap<std::pair<std::string, std::string>> example;  // symbol -> (value text, unit text)
};

struct Catalogue {
  std::string id;
  std::string dist;
  std::string display;
  std::string version;
  TextMap<CapData> caps;
  TextMap<Explain> explain;
};

// Reads a catalogue text; nothing when it does not read (not one JSON
// object, a required field missing, a field twice, a value of the wrong form).
std::optional<Catalogue> catalogue_read(std::string_view text);

// The model's catalogue, parsed from its model-table entry on the first
// call; an entry whose text does not read gives an empty catalogue. Nullptr
// for a model id the table does not list (nothing is parsed then).
const Catalogue* data_model_catalogue(std::string_view model_id);

// The capability's record or explanation templates, or nullptr.
const CapData* data_capability(std::string_view model_id, std::string_view key);
const Explain* data_explain(std::string_view model_id, std::string_view key);

}  // namespace ko::desktop
