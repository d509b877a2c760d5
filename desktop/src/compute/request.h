// Writing a form as the engine's JSON solve request, and the inputs of the
// explanation context that go with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/form.h"
#include "json/json.h"

namespace ko::desktop {

struct ComputeRequest {
  std::string text;          // {"key", "inputs", "target"}, compact
  JsonValue explain_inputs;  // symbol -> {"value": typed value, "unit": text}
};

// Every row but the target's and those with a blank value, trimmed; the
// unit is sent after a blank unless the kind is a pure number ("1" or "").
ComputeRequest compute_request(std::string_view key, const std::vector<FormRow>& rows,
                               const std::optional<std::string>& target);

// A value text as the explanation context holds it: a boolean (boolean
// inputs only), an integer of any length, a finite number, or the text.
JsonValue compute_typed_value(std::string_view text, std::string_view type);

}  // namespace ko::desktop
