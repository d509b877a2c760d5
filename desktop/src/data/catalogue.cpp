// Reading a catalogue text into records, and the one-time catalogue cells
// of the model table. Every fault makes the whole read fail; the reader
// never reports why, since an embedded text either reads or is a build fault
// that the tests catch.
#include "data/catalogue.h"

#include <array>
#include <memory>
#include <mutex>

#include "data/json_record.h"
#include "data/model_table.h"

namespace ko::desktop {

namespace {

template <size_t N>
bool fields_of(JsonValue& v, const std::array<std::string_view, N>& names, std::array<JsonValue*, N>& slots) {
  return v.is_object() && !record_fields(v, names, slots);
}

// A text field: absent gives the default, anything but a string fails.
bool read_text(JsonValue* v, std::string& out) {
  if (!v) return true;
  if (!v->is_string()) return false;
  out = std::move(v->text());
  return true;
}

// An optional text field: null and absent both mean absent.
bool read_optional_text(JsonValue* v, std::optional<std::string>& out) {
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = std::move(v->text());
  return true;
}

bool read_placement(const JsonValue& v, uint8_t& out) {
  int64_t n;
  if (!v.is_number() || !json_number_as_i64(v.text(), &n) || n < 0 || n > 255) return false;
  out = static_cast<uint8_t>(n);
  return true;
}

bool read_eq(JsonValue* v, std::vector<EqRun>& out) {
  if (!v) return true;
  if (!v->is_array()) return false;
  for (JsonValue& run : v->items()) {
    if (!run.is_array() || run.items().size() != 2 || !run.items()[0].is_string()) return false;
    EqRun r;
    if (!read_placement(run.items()[1], r.placement)) return false;
    r.text = std::move(run.items()[0].text());
    out.push_back(std::move(r));
  }
  return true;
}

bool read_output(JsonValue& v, Output& out) {
  static constexpr std::array<std::string_view, 3> kNames = {"symbol", "meaning", "unit"};
  std::array<JsonValue*, 3> f;
  return fields_of(v, kNames, f) && read_text(f[0], out.symbol) && read_text(f[1], out.meaning) &&
         read_text(f[2], out.unit);
}

bool read_outputs(JsonValue* v, std::vector<Output>& out) {
  if (!v) return true;
  if (!v->is_array()) return false;
  out.resize(v->items().size());
  for (size_t i = 0; i < out.size(); ++i)
    if (!read_output(v->items()[i], out[i])) return false;
  return true;
}

bool read_values(JsonValue* v, std::vector<JsonValue>& out) {
  if (!v) return true;
  if (!v->is_array()) return false;
  out = std::move(v->items());
  return true;
}

bool read_cond_math(JsonValue* v, std::vector<std::optional<JsonValue>>& out) {
  if (!v) return true;
  if (!v->is_array()) return false;
  for (JsonValue& tree : v->items()) {
    if (tree.is_null())
      out.emplace_back();
    else
      out.emplace_back(std::move(tree));
  }
  return true;
}

// symbol -> [value text, unit text]; a symbol given twice keeps the later pair.
bool read_example(JsonValue* v, TextMap<std::pair<std::string, std::string>>& out) {
  if (!v) return true;
  if (!v->is_object()) return false;
  for (auto& [symbol, pair] : v->members()) {
    if (!pair.is_array() || pair.items().size() != 2 || !pair.items()[0].is_string() || !pair.items()[1].is_string())
      return false;
    out.insert_or_assign(symbol, std::pair(std::move(pair.items()[0].text()), std::move(pair.items()[1].text())));
  }
  return true;
}

bool read_cap(JsonValue& v, CapData& out) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "name", "kind", "purpose", "eq", "math", "conditions", "cond_math", "outputs", "question", "target", "example"};
  std::array<JsonValue*, 11> f;
  if (!fields_of(v, kNames, f) || !f[0]) return false;
  if (f[4] && !f[4]->is_null()) out.math = std::move(*f[4]);
  return read_text(f[0], out.name) && read_text(f[1], out.kind) && read_text(f[2], out.purpose) &&
         read_eq(f[3], out.eq) && read_values(f[5], out.conditions) && read_cond_math(f[6], out.cond_math) &&
         read_outputs(f[7], out.outputs) && read_text(f[8], out.question) && read_optional_text(f[9], out.target) &&
         read_example(f[10], out.example);
}

bool read_explain(JsonValue& v, Explain& out) {
  static constexpr std::array<std::string_view, 2> kNames = {"standard", "short"};
  std::array<JsonValue*, 2> f;
  return fields_of(v, kNames, f) && read_optional_text(f[0], out.standard) && read_optional_text(f[1], out.short_);
}

template <class T, class ReadOne>
bool read_map(JsonValue* v, TextMap<T>& out, ReadOne read_one) {
  if (!v) return true;
  if (!v->is_object()) return false;
  out.reserve(v->members().size());
  for (auto& [key, record] : v->members()) {
    T item;
    if (!read_one(record, item)) return false;
    out.insert_or_assign(key, std::move(item));
  }
  return true;
}

struct CatalogueCell {
  std::once_flag once;
  Catalogue catalogue;
};

const Catalogue* cell_catalogue(size_t index) {
  static const std::unique_ptr<CatalogueCell[]> cells(new CatalogueCell[model_table().size()]);
  CatalogueCell& cell = cells[index];
  std::call_once(cell.once, [&cell, index] {
    cell.catalogue = catalogue_read(model_table()[index].catalogue).value_or(Catalogue{});
  });
  return &cell.catalogue;
}

}  // namespace

std::optional<Catalogue> catalogue_read(std::string_view text) {
  auto parsed = json_parse(text);
  if (!parsed.ok()) return std::nullopt;
  JsonValue doc = std::move(parsed).value();
  static constexpr std::array<std::string_view, 6> kNames = {"id", "dist", "display", "version", "caps", "explain"};
  std::array<JsonValue*, 6> f;
  if (!fields_of(doc, kNames, f) || !f[0] || !f[2] || !f[4]) return std::nullopt;
  Catalogue c;
  if (!read_text(f[0], c.id) || !read_text(f[1], c.dist) || !read_text(f[2], c.display) ||
      !read_text(f[3], c.version) || !read_map(f[4], c.caps, read_cap) || !read_map(f[5], c.explain, read_explain))
    return std::nullopt;
  return c;
}

const Catalogue* data_model_catalogue(std::string_view model_id) {
  auto table = model_table();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].id == model_id) return cell_catalogue(i);
  return nullptr;
}

const CapData* data_capability(std::string_view model_id, std::string_view key) {
  const Catalogue* c = data_model_catalogue(model_id);
  if (!c) return nullptr;
  auto it = c->caps.find(key);
  return it == c->caps.end() ? nullptr : &it->second;
}

const Explain* data_explain(std::string_view model_id, std::string_view key) {
  const Catalogue* c = data_model_catalogue(model_id);
  if (!c) return nullptr;
  auto it = c->explain.find(key);
  return it == c->explain.end() ? nullptr : &it->second;
}

}  // namespace ko::desktop
