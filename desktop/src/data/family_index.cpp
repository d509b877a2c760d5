// Reading the family index: strict records (every field required, no field
// twice, each of its JSON form), then only the models this program runs.
#include "data/family_index.h"

#include <array>
#include <mutex>
#include <stdexcept>

#include "data/embedded.h"
#include "data/json_record.h"
#include "data/model_table.h"
#include "json/json.h"

namespace ko::desktop {

namespace {

[[noreturn]] void index_fault(const std::string& what) {
  throw std::logic_error("the bundled index is valid: " + what);
}

template <size_t N>
std::array<JsonValue*, N> fields_of(JsonValue& v, const std::array<std::string_view, N>& names,
                                    std::string_view record) {
  if (!v.is_object()) index_fault("invalid type: expected struct " + std::string(record));
  std::array<JsonValue*, N> slots{};
  if (auto fault = record_fields(v, names, slots)) index_fault(*fault + " in struct " + std::string(record));
  for (size_t i = 0; i < N; ++i)
    if (!slots[i]) index_fault("missing field `" + std::string(names[i]) + "` in struct " + std::string(record));
  return slots;
}

std::string take_string(JsonValue* v, std::string_view field, std::string_view record) {
  if (!v->is_string())
    index_fault("invalid type: expected a string for field `" + std::string(field) + "` in struct " +
                std::string(record));
  return std::move(v->text());
}

JsonValue::Array& take_array(JsonValue* v, std::string_view field, std::string_view record) {
  if (!v->is_array())
    index_fault("invalid type: expected a sequence for field `" + std::string(field) + "` in struct " +
                std::string(record));
  return v->items();
}

IndexCapability read_capability(JsonValue& v) {
  if (!v.is_array() || v.items().size() != 3 || !v.items()[0].is_string() || !v.items()[1].is_string() ||
      !v.items()[2].is_string())
    index_fault("invalid value: expected an array of three strings (key, name, kind) in struct IndexTopic");
  auto& s = v.items();
  return IndexCapability{std::move(s[0].text()), std::move(s[1].text()), std::move(s[2].text())};
}

IndexTopic read_topic(JsonValue& v) {
  static constexpr std::array<std::string_view, 2> kNames = {"name", "caps"};
  auto f = fields_of(v, kNames, "IndexTopic");
  IndexTopic t;
  t.name = take_string(f[0], "name", "IndexTopic");
  for (JsonValue& c : take_array(f[1], "caps", "IndexTopic")) t.caps.push_back(read_capability(c));
  return t;
}

IndexModel read_model(JsonValue& v) {
  static constexpr std::array<std::string_view, 6> kNames = {"id", "display", "field", "summary", "version", "topics"};
  auto f = fields_of(v, kNames, "IndexModel");
  IndexModel m;
  m.id = take_string(f[0], "id", "IndexModel");
  m.display = take_string(f[1], "display", "IndexModel");
  m.field = take_string(f[2], "field", "IndexModel");
  m.summary = take_string(f[3], "summary", "IndexModel");
  m.version = take_string(f[4], "version", "IndexModel");
  for (JsonValue& t : take_array(f[5], "topics", "IndexModel")) m.topics.push_back(read_topic(t));
  return m;
}

}  // namespace

std::vector<IndexModel> family_index_read(std::string_view text) {
  auto parsed = json_parse(text);
  if (!parsed.ok()) index_fault(parsed.err().msg);
  JsonValue doc = std::move(parsed).value();
  if (!doc.is_array()) index_fault("invalid type: expected a sequence of struct IndexModel");
  std::vector<IndexModel> kept;
  for (JsonValue& v : doc.items()) {
    IndexModel m = read_model(v);  // every record must read, kept or not
    if (find_model_entry(m.id)) kept.push_back(std::move(m));
  }
  return kept;
}

const std::vector<IndexModel>& data_family_index() {
  static std::once_flag once;
  static std::vector<IndexModel> kept;
  std::call_once(once, [] { kept = family_index_read(embedded_family_index()); });
  return kept;
}

const IndexModel* index_find_model(const std::vector<IndexModel>& models, std::string_view id) {
  for (const IndexModel& m : models)
    if (m.id == id) return &m;
  return nullptr;
}

const IndexModel* data_find_model(std::string_view id) { return index_find_model(data_family_index(), id); }

std::optional<IndexPlace> data_index_capability(std::string_view model_id, std::string_view key) {
  const IndexModel* m = data_find_model(model_id);
  if (!m) return std::nullopt;
  for (const IndexTopic& t : m->topics)
    for (const IndexCapability& c : t.caps)
      if (c.key == key) return IndexPlace{&t, &c};
  return std::nullopt;
}

size_t data_index_capability_count() {
  size_t n = 0;
  for (const IndexModel& m : data_family_index())
    for (const IndexTopic& t : m.topics) n += t.caps.size();
  return n;
}

}  // namespace ko::desktop
