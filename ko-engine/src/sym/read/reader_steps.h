// The steps both readers of typed expressions share (parse_expr and the
// differential-equation routines' helper reader): text rewriting with fixed
// patterns, the implicit-multiplication splitter of letter runs, the
// conversion of number leaves and arithmetic nodes, and the final checks.
// Each reader keeps its own rules, limits and messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/result.h"
#include "py/value.h"
#include "sym/eval.h"
#include "sym/expr.h"
#include "sym/read/grammar.h"

namespace ko::sym {

// A compiled fixed pattern from this thread's cache; the readers' patterns
// always compile (nothing otherwise).
std::optional<PyObj> fixed_pattern(std::string_view pattern);

// The text with every match of a fixed pattern replaced by the template
// ("\1", "\2" for groups). A failing substitution leaves the text as it is.
std::string regex_sub_fixed(std::string_view pattern, std::string_view replacement, std::string text);

// Byte spans of every non-overlapping match of a fixed pattern, left to
// right; nothing when the search fails (callers then keep their text).
std::optional<std::vector<std::pair<uint64_t, uint64_t>>> regex_spans_fixed(std::string_view pattern,
                                                                            std::string_view text);

// Every occurrence of `from` in s replaced by `to`, left to right.
void replace_every(std::string& s, std::string_view from, std::string_view to);

// True when `run` is one of the caller's names (byte for byte).
bool names_contain(std::span<const std::string> names, std::string_view run);

// Byte offset of the ")" that closes the "(" at `open`, or nothing when the
// text ends first.
std::optional<size_t> matching_paren(std::string_view text, size_t open);

// How the implicit-multiplication splitter writes back one run of letters.
enum class RunWriting : uint8_t {
  Keep,     // as it is, or as the choice's replacement text
  Operand,  // as it is, with "*" before a "(" that follows: a name
  Product,  // its letters joined by "*", with "*" before a following "("
};
struct RunChoice {
  RunWriting how = RunWriting::Keep;
  std::string_view replacement = {};  // for Keep; empty keeps the run
};
// Every match of run_pattern (a run of ASCII letters and "_") in s written
// back as `choose` decides for it.
void split_letter_runs(std::string& s, std::string_view run_pattern, FnRef<RunChoice(std::string_view)> choose);
// Whether every letter of the run is one of the names (or "e", when
// e_is_named): such a run is a product of one-letter names.
bool letters_all_named(std::string_view run, std::span<const std::string> names, bool e_is_named);

// The value of a number leaf (an Int or a Float): the rational its literal
// writes, or the refusal of a literal past what is kept exact
// (decimal_literal_past_exact: "the number 1e-10001 has the decimal
// exponent -10001; ...").
Result<Expr> number_leaf(const ParseTree& t);
// a op b for op '+', '-' or '*'.
Expr arith_node(char op, Expr a, Expr b);

// True when zoo or nan occurs anywhere in e.
bool sym_has_undefined(const Expr& e);

// True when e holds a number the runtime cannot keep: a power of a rational
// left unevaluated because its value would pass kMaxPowerBits, or a rational
// that already passes it. Readers refuse such input with kMsgNumbersTooLarge.
bool sym_has_oversized_number(const Expr& e);

// A Value error carrying a reader's refusal.
inline PyErr reader_refusal(std::string message) { return PyErr::value(std::move(message)); }

}  // namespace ko::sym
