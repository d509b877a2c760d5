// Readers shared by the documented-question index and the question reader:
// the cut of courtesy phrases and end marks, the unit written after a
// number, and a list of numbers written in brackets.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ask/words/token.h"
#include "engine/inputs.h"
#include "engine/pack.h"
#include "engine/units.h"
#include "json/json.h"

namespace ko {

// The range [first, second) of `tokens` without the leading courtesy and
// command phrases ("please", "can you", "what is", "find", "the", ...) and
// the trailing ".", "?" and "!" marks. A phrase is cut only when a token
// remains after it.
std::pair<size_t, size_t> ask_trim_phrases(const std::vector<AskToken>& tokens);

// A copy of tokens [range.first, range.second).
std::vector<AskToken> ask_copy_tokens(const std::vector<AskToken>& tokens, std::pair<size_t, size_t> range);

// A Number token as an input value: its double, with the text it was
// written as, so that the decimal a question states is the number used;
// `percent` takes a hundredth of it (30 % is 0.3, written 30e-2).
InputValue ask_number_value(const AskToken& t, bool percent = false);

// Tokenize, trim and copy: how questions and documented questions are compared.
std::vector<AskToken> ask_trimmed_tokens(std::string_view text);

struct UnitReading {
  std::string text;  // the unit as written, pieces joined without blanks
  Unit unit;
  size_t count = 0;  // tokens it spans, right after the number
};

// The longest unit written right after the number token at `number_at`
// ("3 m/s^2" reads "m/s^2"), over at most 7 tokens; nothing when none reads.
std::optional<UnitReading> ask_unit_after(const std::vector<AskToken>& tokens, size_t number_at);

// The numbers of a group token's text or of a documented list text, as a
// JSON array: "(1, 2)" reads as "[1, 2]"; JSON first, then a lenient
// reading ("[1, 2,]", "[+5, .5]"). Nothing unless it is an array of numbers
// and such arrays, at most 3 levels deep and 2000 items per array.
std::optional<JsonValue> ask_group_values(std::string_view text);

// Units of the same eight dimension exponents (scale and offset aside).
inline bool unit_same_dimension(const Dims& a, const Dims& b) { return a == b; }
inline bool unit_is_dimensionless(const Dims& d) { return d == Dims{}; }

// The dimension of a quantity kind when the pack knows the kind and it is
// not a pure number; nothing otherwise.
const Dims* ask_dimensioned_kind(const ModelPack& pack, std::string_view kind);

// Numbers are equal when both are finite and |a - b| <= max(|a|, |b|,
// 1e-300) * 1e-9; arrays when their items are pairwise equal; nothing else
// is equal.
bool ask_numbers_equal(double a, double b);
bool ask_values_equal(const JsonValue& a, const JsonValue& b);

}  // namespace ko
