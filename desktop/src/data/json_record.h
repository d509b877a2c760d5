// Reading a JSON object as a record with named fields, the way the embedded
// catalogue and family index are read: keys match field names exactly,
// unknown keys are skipped with their whole value, and a field given twice
// is a fault.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json.h"

namespace ko::desktop {

// Points slots[i] at the value of the member named names[i] (nullptr when
// the object has none). Nothing for a well-formed record; otherwise
// "duplicate field `{}`". The object must be a JSON object.
std::optional<std::string> record_fields(JsonValue& object, std::span<const std::string_view> names,
                                         std::span<JsonValue*> slots);

}  // namespace ko::desktop
