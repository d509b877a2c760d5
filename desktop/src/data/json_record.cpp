// Matching an object's members to a record's field names.
#include "data/json_record.h"

#include <algorithm>

namespace ko::desktop {

std::optional<std::string> record_fields(JsonValue& object, std::span<const std::string_view> names,
                                         std::span<JsonValue*> slots) {
  std::fill(slots.begin(), slots.end(), nullptr);
  for (auto& [key, value] : object.members()) {
    auto it = std::find(names.begin(), names.end(), key);
    if (it == names.end()) continue;
    JsonValue*& slot = slots[static_cast<size_t>(it - names.begin())];
    if (slot) return "duplicate field `" + key + "`";
    slot = &value;
  }
  return std::nullopt;
}

}  // namespace ko::desktop
