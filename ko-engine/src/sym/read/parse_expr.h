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

// The text with every match of a fixed pattern replaced by the template
// ("\1", "\2" for groups). A failing substitution leaves the text as it is.
std::string regex_sub_fixed(std::string_view pattern, std::string_view replacement, std::string text);

// Byte spans of every non-overlapping match of a fixed pattern, left to
// right; nothing when the search fails (callers then keep their text).
std::optional<std::vector<std::pair<uint64_t, uint64_t>>> regex_spans_fixed(std::string_view pattern,
                                                                            std::string_view text);

// True when zoo or nan occurs anywhere in e.
bool sym_has_undefined(const Expr& e);

// True when e holds a number the runtime cannot keep: a power of a rational
// left unevaluated because its value would pass kMaxPowerBits, or a rational
// that already passes it. Readers refuse such input with kMsgNumbersTooLarge.
bool sym_has_oversized_number(const Expr& e);

// Every occurrence of `from` in s replaced by `to`, left to right.
void replace_every(std::string& s, std::string_view from, std::string_view to);

// True when `run` is one of the caller's names (byte for byte).
bool names_contain(std::span<const std::string> names, std::string_view run);

// Leading and trailing Unicode White_Space removed.
std::string_view trim_white_space(std::string_view text);

// Byte offset of the ")" that closes the "(" at `open`, or nothing when the
// text ends first.
std::optional<size_t> matching_paren(std::string_view text, size_t open);

// A Value error carrying a reader's refusal.
inline PyErr reader_refusal(std::string message) { return PyErr::value(std::move(message)); }

}  // namespace ko::sym
