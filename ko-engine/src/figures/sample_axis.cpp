// Sample inputs and the names of an axis (see sample_axis.h).
#include "figures/sample_axis.h"

#include <cmath>

#include "figures/context.h"
#include "figures/svg/text.h"
#include "py/repr.h"

namespace ko::figures {

namespace {

std::string list_text(const SampleAxis& axis, double x) {
  std::vector<double> values = axis.values;
  if (axis.index < values.size()) values[axis.index] = x;
  std::string out;
  uint64_t width = axis.row_width == 0 ? 1 : axis.row_width;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += !axis.matrix ? ", " : (i % width == 0 ? "; " : " ");
    out += py_float_repr(values[i]);
  }
  return out;
}

std::string sample_text(const SampleAxis& axis, double x) {
  if (axis.text) {
    const std::string& t = *axis.text;
    size_t start = std::min<size_t>(axis.number_start, t.size());
    size_t end = std::min<size_t>(std::max(axis.number_end, axis.number_start), t.size());
    return t.substr(0, start) + std::to_string(round_to_i64(x)) + t.substr(end);
  }
  if (axis.entry) return list_text(axis, x);
  if (axis.integer) return std::to_string(round_to_i64(x));
  std::string out = py_float_repr(x);
  if (!axis.written_unit.empty()) out += " " + axis.written_unit;
  return out;
}

}  // namespace

int64_t round_to_i64(double x) {
  if (std::isnan(x)) return 0;
  double r = std::round(x);
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

InputList inputs_with_text(const InputList& inputs, std::string_view name, std::string_view text) {
  InputList out = inputs;
  for (auto& [n, v] : out)
    if (n == name) v = InputValue::text(std::string(text));
  return out;
}

InputList sample_inputs_at(const InputList& inputs, const SampleAxis& axis, double x) {
  return inputs_with_text(inputs, axis.name, sample_text(axis, x));
}

bool axis_value_allowed(const std::vector<std::string>& node_names, const std::vector<InputRecord>& records,
                        const SampleAxis& axis) {
  bool names_node = false;
  if (std::isfinite(axis.value) && axis.value == std::floor(axis.value)) {
    std::string t = std::to_string(round_to_i64(axis.value));
    for (const std::string& n : node_names)
      if (n == t) names_node = true;
  }
  for (const InputRecord& r : records) {
    if (r.symbol != axis.name) continue;
    return !(names_node && (r.type == "number" || r.type == "vector"));
  }
  return true;
}

std::string figures_input_name(const SampleAxis& axis) {
  if (axis.text) return "the number in " + axis.name;
  if (!axis.entry) return axis.name;
  if (!axis.matrix) return axis.name + "[" + std::to_string(axis.index + 1) + "]";
  uint64_t w = axis.row_width == 0 ? 1 : axis.row_width;
  return axis.name + "[" + std::to_string(axis.index / w + 1) + "," + std::to_string(axis.index % w + 1) + "]";
}

std::string figures_input_axis_title(const SampleAxis& axis) {
  std::string out = truncate_chars(label_as_title(axis.label), 52);
  if (!axis.unit.empty() && axis.unit != "1") out += " (" + axis.unit + ")";
  return out;
}

}  // namespace ko::figures
