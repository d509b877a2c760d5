// Hits from the engine's JSON, named from the family index and ordered.
#include "search/search_hit.h"

#include <algorithm>
#include <cmath>

#include "data/family_index.h"

namespace ko::desktop {

SearchHit search_hit_new(std::string_view model_id, std::string_view key, std::string_view name,
                         std::string_view topic, float score) {
  SearchHit hit;
  hit.key = key;
  hit.model_id = model_id;
  hit.score = score;
  if (std::optional<IndexPlace> place = data_index_capability(model_id, key)) {
    hit.name = place->capability->name;
    hit.topic = place->topic->name;
  } else {
    hit.name = name.empty() ? key : name;
    hit.topic = topic;
  }
  const IndexModel* model = data_find_model(model_id);
  hit.model_display = model ? model->display : std::string(model_id);
  return hit;
}

float search_score(const JsonValue* member) {
  if (!member || !member->is_number()) return 0.0f;
  double x = json_number_as_double(member->text());
  return std::isfinite(x) ? static_cast<float>(x) : 0.0f;
}

std::vector<SearchHit> search_hits_from_json(std::string_view text) {
  std::vector<SearchHit> hits;
  Result<JsonValue> list = json_parse(text);
  if (!list.ok() || !list.value().is_array()) return hits;
  hits.reserve(list.value().items().size());
  for (const JsonValue& element : list.value().items()) {
    const JsonValue* key = element.find("key");
    if (!key || !key->is_string()) continue;
    const JsonValue* name = element.find("name");
    const JsonValue* topic = element.find("topic");
    hits.push_back(search_hit_new(kSearchModelId, key->text(), name && name->is_string() ? name->text() : "",
                                  topic && topic->is_string() ? topic->text() : "",
                                  search_score(element.find("score"))));
  }
  return hits;
}

void search_sort_hits(std::vector<SearchHit>& hits) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned char. Scores that are not numbers fall through to the texts.
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
    if (a.score > b.score) return true;
    if (b.score > a.score) return false;
    if (int c = a.model_id.compare(b.model_id)) return c < 0;
    return a.key < b.key;
  });
}

}  // namespace ko::desktop
