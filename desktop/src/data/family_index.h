// The embedded index of the model family, of which the desktop keeps the
// records of the models it runs: its title, About counts, model tree and
// search-hit names and topics come from there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ko::desktop {

struct IndexCapability {
  std::string key;
  std::string name;
  std::string kind;  // "procedure" or "formula"
};

struct IndexTopic {
  std::string name;
  std::vector<IndexCapability> caps;
};

struct IndexModel {
  std::string id;
  std::string display;
  std::string field;
  std::string summary;
  std::string version;
  std::vector<IndexTopic> topics;
};

// Where a capability stands in the index; both point into the kept list.
struct IndexPlace {
  const IndexTopic* topic;
  const IndexCapability* capability;
};

// Reads an index text (a JSON array of model records) and keeps the records
// whose id is in the model table, in text order. A text that does not read
// throws std::logic_error "the bundled index is valid: {}".
std::vector<IndexModel> family_index_read(std::string_view text);

// The kept list of the embedded index, read on the first call (callers that
// arrive meanwhile wait; a read that throws leaves it for the next caller).
const std::vector<IndexModel>& data_family_index();

// The first kept model whose id equals `id` exactly, or nullptr.
const IndexModel* data_find_model(std::string_view id);
const IndexModel* index_find_model(const std::vector<IndexModel>& models, std::string_view id);

// The first capability of that model with exactly this key, walking topics
// and capabilities in order, with its topic.
std::optional<IndexPlace> data_index_capability(std::string_view model_id, std::string_view key);

// The number of capability entries over all topics of all kept models.
size_t data_index_capability_count();

}  // namespace ko::desktop
