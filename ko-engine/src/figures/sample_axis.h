// A sample axis: one input of a request, or one number inside a vector,
// matrix or text input, that the figures vary; and the request inputs of a
// sample solve, written as the text a user would type so that the engine
// reads and checks a sample exactly like a typed value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/solve.h"
#include "figures/values.h"

namespace ko::figures {

struct InputRecord;

struct SampleAxis {
  bool entry = false;          // one number of a vector or matrix input
  uint64_t index = 0;          // entry: position in the flattened values
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> step;  // the step of the stepped probe that ranked the axis
  bool matrix = false;
  uint64_t row_width = 0;      // matrix entry: length of the first row
  std::string name;            // the request input's name
  std::string written_unit;    // the unit written after a number input's value
  std::string label;
  std::string unit;            // the unit shown with the value
  std::vector<double> values;  // entry: every number of the vector or matrix
  std::vector<OutputRef> outputs;      // what a sweep of the axis plots
  std::optional<std::string> text;     // a number inside this text input
  uint64_t number_start = 0;           // its byte span in `text`
  uint64_t number_end = 0;
  std::optional<std::string> label_output;         // a text or yes/no output to show
  std::optional<std::vector<double>> sample_values;  // explicit sweep values
  double value = 0;            // the value in the request
  bool integer = false;
  bool wide = false;           // swept over v +- 2|v|
  bool multiplicative = false;  // swept over v / 10 .. 10 v
  bool neighbourhood = false;   // swept in whole steps around v
};

// The request inputs with the axis's input set to x: the number in a text
// rounded half away from zero, a vector ("1.0, 2.5") or matrix ("1.0 2.5;
// 3.0 4.0") rewritten, an integer rounded, else the float's repr and the
// written unit ("0.1 m").
InputList sample_inputs_at(const InputList& inputs, const SampleAxis& axis, double x);

// The request inputs with every input named `name` set to `text`.
InputList inputs_with_text(const InputList& inputs, std::string_view name, std::string_view text);

// False for an axis whose whole value names a node of the request's graph
// and whose input is declared "number" or "vector": varying it would name
// another node.
bool axis_value_allowed(const std::vector<std::string>& node_names, const std::vector<InputRecord>& records,
                        const SampleAxis& axis);

// The axis as a formula names it: "a", "v[2]", "M[1,2]", "the number in f".
std::string figures_input_name(const SampleAxis& axis);

// The x-axis title: the label as a title (label_as_title) cut to 52
// characters, then " ({unit})" unless the unit is empty or "1".
std::string figures_input_axis_title(const SampleAxis& axis);

// x rounded half away from zero to a signed 64-bit integer, saturating at
// the ends; NaN gives 0.
int64_t round_to_i64(double x);

}  // namespace ko::figures
