// Logic written in text inputs: an assignment list such as "A=1, B=0" or a
// formula such as "(p -> q) and not r". The readers only decide whether a
// text has one of these forms and where its names and values stand, so that
// the truth-table figure can write the text again with other truth values;
// neither evaluates anything. Pure functions of their text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ko::figures {

// Logic texts longer than this are not read.
inline constexpr size_t kMaxLogicBytes = 400;
// The most variables (or assignments) a logic text may have.
inline constexpr size_t kMaxLogicVariables = 6;

// One "name = value" of an assignment list: the name as written and the
// byte span of the value word.
struct LogicAssignment {
  std::string name;
  size_t value_start = 0;
  size_t value_end = 0;
};

// One appearance of a variable in a formula: its byte span and name.
struct VariableOccurrence {
  size_t start = 0;
  size_t end = 0;
  std::string name;
};

struct LogicFormulaScan {
  std::vector<std::string> variables;  // distinct, sorted by bytes
  std::vector<VariableOccurrence> occurrences;  // in text order
};

// 1 to 6 assignments of true/false/1/0/t/f (any case) to distinct
// (case-sensitive) names, separated by blanks, "," or ";".
std::optional<std::vector<LogicAssignment>> logic_read_assignments(std::string_view text);

// A text made only of variables, the constants 0, 1, true and false,
// parentheses, white space and logic operators (symbols and the words and,
// or, not, xor, nand, nor, xnor, implies, iff), with at least one operator
// and 1 to 6 variables. Only the alphabet is checked, not the grammar.
std::optional<LogicFormulaScan> logic_scan_formula(std::string_view text);

// The truth of a value word of an assignment list ("true", "t", "1").
bool logic_value_word_true(std::string_view word);

// Whether a text input holds logic that one of the readers reads: such a
// text is not searched for numbers to vary.
bool logic_text_readable(std::string_view text);

}  // namespace ko::figures
