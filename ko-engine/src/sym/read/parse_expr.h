// Reading the expressions that users type ("x^2", "sin(3x)", "2π·t",
// "e^(−t)", "sin^2(x)") into canonical expressions.
//
// The reader normalises the typed text into the grammar's language (Unicode
// operators, brackets, "^", powers written after a function name, implicit
// multiplication), parses it, bounds the tree, converts it and refuses what
// has no value. A refusal is a Value error whose text the callers pass on
// unchanged; nothing else can go wrong.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/result.h"
#include "sym/expr.h"
#include "sym/read/grammar.h"
#include "sym/read/reader_steps.h"

namespace ko::sym {

// Typed texts longer than this many code points are refused before any work.
constexpr size_t kMaxTypedChars = 300;
// Parse trees of this size or more are refused before conversion.
constexpr uint64_t kMaxReaderTreeSize = 160;
// Constant exponents are limited to this absolute value.
constexpr double kMaxReaderExponent = 64;

// The expression a user typed, over the caller's variable names (matched
// byte for byte; their order is the order the unknown-name message lists).
Result<Expr> parse_expr(std::string_view text, std::span<const std::string> names);

// The typed text (already trimmed) rewritten into the grammar's language.
std::string normalise_expr_text(std::string_view trimmed, std::span<const std::string> names);

// The conversion of a parse tree of the normalised text. `text` is the
// caller's text as typed, quoted in the messages.
Result<Expr> tree_to_expr(const ParseTree& tree, std::string_view text, std::span<const std::string> names);

// |value| of a constant exponent: nothing when e holds a symbol or has no
// real value. A constant too large for a double gives infinity.
std::optional<double> exponent_magnitude(const Expr& e);

}  // namespace ko::sym
