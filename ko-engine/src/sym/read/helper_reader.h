// The second reader of user expressions, used by the differential-equation
// routines. It reads the same language through its own pipeline: "ln" and
// "e" are rewritten in the text, sinh, cosh and tanh are read separately and
// put back through placeholder symbols, constant exponents are small
// rationals, division by zero makes the expression undefined, and most
// refusals name the typed text ("cannot read the expression {}: {}").
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "py/result.h"
#include "sym/expr.h"
#include "sym/read/grammar.h"

namespace ko::sym {

// Each text handed to the grammar is limited to this many code points; the
// typed text itself is not limited.
constexpr size_t kMaxHelperGrammarChars = 400;
constexpr uint64_t kMaxHelperTreeSize = 120;
// Constant exponents must be rationals of at most this absolute value.
constexpr long kMaxHelperExponent = 8;

Result<Expr> parse_helper_expr(std::string_view text, std::span<const std::string> names);

// The typed text (already trimmed) after the rewriting steps that come
// before the hyperbolic functions are read.
std::string normalise_helper_text(std::string_view trimmed, std::span<const std::string> names);

// The parse step of one grammar text: limits, grammar and conversion. Its
// refusals are the bare reasons that parse_helper_expr wraps.
Result<Expr> second_parse_core(std::string_view text, std::span<const std::string> names);
Result<Expr> second_tree_to_expr(const ParseTree& tree, std::span<const std::string> names);

// "cannot read the expression {}: {}" with the typed text's repr.
std::string read_error_text(std::string_view text, std::string_view message);

}  // namespace ko::sym
