// One capability found by words, as the desktop shows it: the engine's hit
// completed from the family index, so a capability carries the same name and
// topic in search results, question readings and the model tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace ko::desktop {

inline constexpr const char* kSearchModelId = "calculus";

struct SearchHit {
  std::string key;
  std::string name;
  std::string topic;          // may be empty
  std::string model_display;  // the index's display name, else the model id
  std::string model_id;
  float score = 0.0f;
};

// The hit for (model_id, key): name and topic from the first place the
// family index lists the key under that model, else `name` (the key when
// empty) and `topic` as given.
SearchHit search_hit_new(std::string_view model_id, std::string_view key, std::string_view name,
                         std::string_view topic, float score);

// A score member: a JSON number whose text reads as a finite double, in
// single precision; 0 for anything else, absent included.
float search_score(const JsonValue* member);

// The hits of the engine's search text, in its order: elements without a
// string "key" are skipped; text that is not a JSON array gives none.
std::vector<SearchHit> search_hits_from_json(std::string_view text);

// Stable: score descending, then model id, then key, texts by unsigned bytes.
void search_sort_hits(std::vector<SearchHit>& hits);

}  // namespace ko::desktop
