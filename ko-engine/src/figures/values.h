// An answer as the figures read it: its outputs as named values, references
// to a plotted value, and the texts that show a value in a caption, a label
// or a legend. Pure functions; a value that cannot be shown gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/inputs.h"
#include "engine/pack.h"
#include "engine/result.h"
#include "json/json.h"

namespace ko::figures {

// One output of an answer: its name, unit ("" for none), the meaning its
// capability declares ("" for none) and its value as the answer wrote it.
struct FigureValue {
  std::string name;
  std::string unit;
  std::string meaning;
  JsonValue value;
};

// A plotted value: a whole output, or entry `index` (from 0) of a list output.
struct OutputRef {
  std::string name;
  std::optional<uint64_t> index;
  bool operator==(const OutputRef&) const = default;
};

// The answer's outputs in its order: for a procedure its values with their
// declared meanings; for a formula relation (or an unknown key) the one
// solved value under the result's target, none when it has no value.
std::vector<FigureValue> figures_result_values(const ModelPack& model, std::string_view key,
                                               const SolveResult& result);

// The first value named `name`, or nullptr.
const FigureValue* figure_value_named(const std::vector<FigureValue>& values, std::string_view name);

// The finite number `ref` points at: a JSON number output, or a JSON number
// item of a list output.
std::optional<double> figures_value_number(const std::vector<FigureValue>& values, const OutputRef& ref);

// The number as a figure draws and ranks it: figures_value_number, read as
// it is beside outputs of other meanings (P = 3e-15 beside Q = 1 is
// 3e-15). Only a whole output that is exactly, in doubles, the difference
// of two other number outputs of the answer and within 1e-14 of the larger
// of those terms is 0: a difference that rounding alone kept from 0 (S_n -
// exact of Simpson's rule on a cubic, -8.9e-16 beside 3.999999999999999
// and 4), which a sweep would draw as a zig-zag.
std::optional<double> figures_plotted_number(const std::vector<FigureValue>& values, const OutputRef& ref);

// The finite double of a JSON number; nothing for anything else.
std::optional<double> json_finite_number(const JsonValue& v);

// The finite numbers of a JSON list's items, all of them JSON numbers.
std::optional<std::vector<double>> input_number_list(const JsonValue::Array& items);

// Rows of numbers: a JSON list of 1 to 40 rows, each a list of 1 to 40
// finite JSON numbers, all rows of one length.
using NumberRows = std::vector<std::vector<double>>;
std::optional<NumberRows> figures_json_matrix(const JsonValue& v);

// "yes"/"no" for a boolean, a JSON string of 1 to 48 characters itself.
std::optional<std::string> input_value_short_text(const JsonValue& v);
std::optional<std::string> input_value_short_text(const InputValue& v);

// The text an input was given as: texts and strings themselves, integers in
// decimal, floats as their repr, booleans "true"/"false" (lower case, unlike
// the engine's messages); nothing for null, numbers, lists and objects.
// Call it qualified: argument lookup also finds ko::input_value_text.
std::optional<std::string> input_value_text(const InputValue& v);

// "{name} = {value}{ unit}" for a caption: numbers to 4 significant digits,
// complex numbers, up to 4 items of a list of numbers, or a short text.
std::optional<std::string> figure_value_line(const FigureValue& v);

// An axis or legend label: the output's meaning (else its name), capitalised
// and cut to 48 characters, then ", entry {i+1}" and " ({unit})".
std::string output_ref_label(const OutputRef& ref, const std::vector<FigureValue>& values);

// The name of a plotted value: "v", or "v[2]" for entry 1 of a list.
std::string figures_series_name(const OutputRef& ref);

// The meaning of the first value named `name`, else that name.
std::string figures_output_label(const std::vector<FigureValue>& values, std::string_view name);

// A complex number from a JSON number (imaginary part 0) or an object with
// numbers under "re" and "im"; both parts finite.
std::optional<std::pair<double, double>> figures_complex_value(const JsonValue& v);

// "1.5" when im is 0, else "1.5 + 2i" / "1.5 - 2i", 4 significant digits.
std::string figures_complex_text(double re, double im);

// "{label}: {value}" per pair (4 significant digits, "no answer" for none).
std::vector<std::string> labelled_value_lines(const std::vector<std::string>& labels,
                                              const std::vector<std::optional<double>>& results);

}  // namespace ko::figures
