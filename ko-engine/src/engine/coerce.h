// Input coercion: a given value (form text or JSON) turned into the typed
// input its spec declares ("text", "choice", "boolean", "integer", "vector",
// "matrix", "edges"), with the declared input's limits applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/inputs.h"
#include "engine/pack.h"
#include "py/result.h"

namespace ko {

// The typed input, or a Value error whose text is the sentence saying why
// (it begins with the symbol and ": "). An empty text is a failure without a
// message: the value was not list-like where a list was needed, and the
// caller words it.
Result<TypedInput> coerce_input(const InputSpec& spec, const InputValue& value);

// Shared steps, exposed for the callers that read typed values themselves.
Result<double> input_number(const InputValue& value, std::string_view name);
// The number input_number reads, exactly as it was typed (0.3 is 3/10);
// nothing where it was not typed as a decimal or an integer.
std::optional<mpq_class> input_number_exact(const InputValue& value);
// The refusal of a number typed past what is kept exact, with more
// significant digits (kExactDigitLimit) or a larger decimal exponent either
// way (kExactExponentLimit), beginning with the symbol and ": ": such a
// number is not computed with as its double. Nothing for any other value.
std::optional<std::string> input_number_past_exact(const InputValue& value, std::string_view name);
// The refusal of a number typed past the largest double, beginning with the
// symbol and ": ": an input carries the number typed only beside a finite
// double, and is never computed with as infinite.
std::string input_number_past_doubles(std::string_view name);
std::optional<std::vector<InputValue>> input_list_items(const InputValue& value);
std::vector<std::string> split_number_list(std::string_view text);
std::vector<std::string> split_matrix_rows(std::string_view text);
bool is_integer_text(std::string_view text);
std::string input_list_repr(const std::vector<InputValue>& items);

}  // namespace ko
