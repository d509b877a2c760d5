// Building the sample axes of a request (see axis_ranking.h).
#include <algorithm>
#include <cmath>

#include "engine/coerce.h"
#include "figures/axis_ranking.h"
#include "figures/svg/logic_text.h"
#include "figures/svg/text.h"

namespace ko::figures {

namespace {

std::string display_label(const InputRecord& r) { return r.label.empty() ? r.symbol : r.label; }

std::optional<SampleAxis> number_axis(const std::string& name, const InputValue& value, const InputRecord& r) {
  std::optional<std::string> text = figures::input_value_text(value);
  if (!text) return std::nullopt;
  auto read = split_number_unit(*text);
  if (!read) return std::nullopt;
  SampleAxis a;
  a.name = name;
  a.value = read->first;
  a.written_unit = read->second;
  a.unit = read->second.empty() ? r.unit : read->second;
  a.label = display_label(r);
  a.min = r.min;
  a.max = r.max;
  return a;
}

std::optional<SampleAxis> integer_axis(const std::string& name, const InputValue& value, const InputRecord& r) {
  std::optional<std::string> text = figures::input_value_text(value);
  if (!text) return std::nullopt;
  auto read = split_number_unit(*text);
  if (!read || !read->second.empty()) return std::nullopt;
  double v = read->first;
  if (v != std::floor(v) || std::fabs(v) > 1e15) return std::nullopt;
  SampleAxis a;
  a.name = name;
  a.value = v;
  a.integer = true;
  a.label = display_label(r);
  a.min = r.min;
  a.max = r.max;
  return a;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Up to two whole numbers written inside a text ("x^3 - 2x" gives 3 and 2);
// numbers with a decimal point and runs of more than 6 digits are passed over.
void text_number_axes(const std::string& name, const InputValue& value, std::vector<SampleAxis>& out) {
  std::optional<std::string> text = figures::input_value_text(value);
  if (!text || text->size() > 400 || logic_text_readable(*text)) return;
  const std::string& t = *text;
  int made = 0;
  for (size_t i = 0; i < t.size() && made < 2;) {
    if (!is_digit(t[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    bool after_point = start > 0 && t[start - 1] == '.';
    bool before_fraction = i + 1 < t.size() && t[i] == '.' && is_digit(t[i + 1]);
    if (after_point || before_fraction || i - start > 6) continue;
    double v = std::stod(t.substr(start, i - start));
    SampleAxis a;
    a.name = name;
    a.value = v;
    a.integer = true;
    a.min = 0.0;
    a.text = t;
    a.number_start = start;
    a.number_end = i;
    a.label = "the number " + std::to_string(static_cast<int64_t>(v)) + " in " + name + " (" + truncate_chars(t, 24) + ")";
    out.push_back(std::move(a));
    ++made;
  }
}

SampleAxis entry_axis(const std::string& name, const InputRecord& r, const std::vector<double>& values, size_t i) {
  SampleAxis a;
  a.entry = true;
  a.name = name;
  a.index = i;
  a.values = values;
  a.value = values[i];
  a.unit = r.unit;
  return a;
}

void vector_axes(const std::string& name, const InputValue& value, const InputRecord& r,
                 std::vector<SampleAxis>& out) {
  if (!r.spec) return;
  auto typed = coerce_input(*r.spec, value);
  if (!typed.ok()) return;
  const auto* xs = std::get_if<std::vector<double>>(&typed->v);
  if (!xs || xs->empty() || xs->size() > 64) return;
  for (size_t i = 0; i < xs->size() && i < 6; ++i) {
    SampleAxis a = entry_axis(name, r, *xs, i);
    a.label = display_label(r) + ", entry " + std::to_string(i + 1);
    out.push_back(std::move(a));
  }
}

void matrix_axes(const std::string& name, const InputValue& value, const InputRecord& r,
                 std::vector<SampleAxis>& out) {
  if (!r.spec) return;
  auto typed = coerce_input(*r.spec, value);
  if (!typed.ok()) return;
  const auto* m = std::get_if<TypedInput::Matrix>(&typed->v);
  if (!m || m->empty() || m->front().empty()) return;
  size_t width = m->front().size();
  if (m->size() > 400 / width) return;
  std::vector<double> flat;
  for (const auto& row : *m) flat.insert(flat.end(), row.begin(), row.end());
  for (size_t i = 0; i < flat.size() && i < 4; ++i) {
    SampleAxis a = entry_axis(name, r, flat, i);
    a.matrix = true;
    a.row_width = width;
    a.label = display_label(r) + ", row " + std::to_string(i / width + 1) + " column " + std::to_string(i % width + 1);
    out.push_back(std::move(a));
  }
}

// The node names of the request's graph inputs: first 200 edges, each name once.
std::vector<std::string> graph_node_names(const FigureContext& c) {
  std::vector<std::string> names;
  auto add = [&](const std::string& n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  for (const auto& [name, value] : c.inputs) {
    const InputRecord* r = input_record_named(c, name);
    if (!r || r->type != "edges" || !r->spec) continue;
    auto typed = coerce_input(*r->spec, value);
    if (!typed.ok()) continue;
    const auto* edges = std::get_if<std::vector<Edge>>(&typed->v);
    if (!edges) continue;
    for (size_t i = 0; i < edges->size() && i < 200; ++i) {
      add((*edges)[i].u);
      add((*edges)[i].v);
    }
  }
  return names;
}

}  // namespace

std::vector<SampleAxis> build_sample_axes(const FigureContext& c) {
  // Numbers written inside a text (the digits of a formula) come after the
  // entries of vectors, so that a request's own numbers are varied first.
  std::vector<SampleAxis> plain, entries, in_text, matrix;
  for (const auto& [name, value] : c.inputs) {
    const InputRecord* r = input_record_named(c, name);
    if (!r) continue;
    if (r->type == "number") {
      if (auto a = number_axis(name, value, *r)) plain.push_back(std::move(*a));
    } else if (r->type == "integer") {
      if (auto a = integer_axis(name, value, *r)) plain.push_back(std::move(*a));
    } else if (r->type == "text") {
      text_number_axes(name, value, in_text);
    } else if (r->type == "vector") {
      vector_axes(name, value, *r, entries);
    } else if (r->type == "matrix") {
      matrix_axes(name, value, *r, matrix);
    }
  }
  std::vector<SampleAxis> inner = std::move(entries);
  for (SampleAxis& a : in_text) inner.push_back(std::move(a));
  size_t room = plain.size() >= 10 ? 0 : std::min<size_t>(8, 10 - plain.size());
  for (size_t i = 0; i < inner.size() && i < room; ++i) plain.push_back(std::move(inner[i]));
  std::vector<SampleAxis> axes = plain.empty() ? std::move(matrix) : std::move(plain);
  if (axes.size() > 10) axes.resize(10);

  std::vector<std::string> nodes = graph_node_names(c);
  if (nodes.empty()) return axes;
  std::vector<SampleAxis> kept;
  for (SampleAxis& a : axes)
    if (axis_value_allowed(nodes, c.input_records, a)) kept.push_back(std::move(a));
  return kept;
}

}  // namespace ko::figures
