// A capability's form: one row per input of the capability, in the model
// pack's order, prefilled with the catalogue's worked example, and the
// symbol the request solves for. Plain data owned by the page that edits it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/catalogue.h"
#include "engine/pack.h"

namespace ko::desktop {

struct FormRow {
  std::string symbol;
  std::string meaning;
  std::string kind_display_unit;  // "1" for a pure number
  std::string type;               // "number", "integer", "boolean", "choice", "text", "vector", "matrix" or "edges"
  std::vector<std::string> choices;
  std::string value;
  std::string unit;
  std::string example_value;
  std::string example_unit;
  bool required = true;
};

struct CapabilityForm {
  std::string key;
  std::vector<FormRow> inputs;
  std::optional<std::string> target;  // absent for a procedure
  std::optional<std::string> example_target;
  std::string model;
  bool target_choosable = false;  // a formula capability
};

// The form of a Calculus capability, or nothing when the pack has no
// capability with exactly this key. Builds the model and parses the
// catalogue on first use.
std::optional<CapabilityForm> data_capability_form(std::string_view key);

// The form of `key` in `pack`, prefilled from `cap` (may be null).
std::optional<CapabilityForm> form_build(const ModelPack& pack, const CapData* cap, std::string_view key,
                                         std::string_view model_id);

// The display unit of the named kind, or empty when the pack has no such kind.
std::string form_kind_unit(const std::unordered_map<std::string, pack::Kind>& kinds, std::string_view kind);

}  // namespace ko::desktop
