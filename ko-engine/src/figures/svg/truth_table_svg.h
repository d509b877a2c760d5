// Drawing truth tables and Karnaugh maps, and the small operations the
// truth-table figure uses to write an assignment into a formula and to
// label it. Assignment r of n variables gives variable i bit n - 1 - i of r:
// the first variable is the most significant bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/svg/logic_text.h"

namespace ko::figures {

// One column of a table: a value per assignment (none: not answered). A
// value counts as true unless it is 0.
struct TruthColumn {
  std::string name;
  std::vector<std::optional<double>> values;
};

// The table of 1 to 4 variables: a row per assignment with its bits and
// one cell per column; the ringed row framed.
void figures_truth_table_svg(std::string& out, const std::vector<std::string>& variables,
                             const std::vector<TruthColumn>& columns, std::optional<size_t> ringed,
                             std::string_view heading);

// The Karnaugh map of 5 or 6 variables: the first half of the variables
// index the rows, the rest the columns, both in Gray-code order.
void figures_karnaugh_svg(std::string& out, const std::vector<std::string>& variables,
                          const std::vector<std::optional<double>>& values, std::optional<size_t> ringed,
                          std::string_view heading);

// The n lowest bits of value, most significant first ("010").
std::string figures_bit_text(uint64_t value, size_t n);

// The n bits of assignment r, the first variable's first.
std::vector<bool> figures_assignment_bits(uint64_t r, size_t n);

// "A = 1" per variable.
std::vector<std::string> figures_assignment_texts(const std::vector<std::string>& variables,
                                                  const std::vector<bool>& bits);

// The bit of the first variable with this name; false when none has it.
bool figures_variable_value(const std::vector<std::string>& variables, const std::vector<bool>& bits,
                            std::string_view name);

// The formula with each occurrence replaced by the spelling of its
// variable's bit; everything between occurrences copied unchanged.
std::string figures_substitute_formula(std::string_view text, const std::vector<VariableOccurrence>& occurrences,
                                       const std::function<bool(std::string_view)>& bit_of,
                                       std::string_view true_text, std::string_view false_text);

// True when no column has two or more values.
bool figures_columns_sparse(const std::vector<TruthColumn>& columns);

}  // namespace ko::figures
