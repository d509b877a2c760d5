// The heat map: a matrix of numbers as a grid of square cells, positive
// and negative values in two colour classes whose strength grows with the
// magnitude, the values written in the cells of a small matrix, and row and
// column labels along the left and bottom edges. No frame, axis or legend.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ko::figures {

// The body for `rows` (at least one; a row may differ in length from the
// first, whose length sets the grid's width). A cell that is not finite is
// an empty outline.
std::string figures_heat_map(const std::vector<std::vector<double>>& rows, const std::vector<std::string>& row_labels,
                             const std::vector<std::string>& column_labels, std::string_view heading);

}  // namespace ko::figures
