// Placing stated values into the inputs they may fill, only where the
// placement is clear: a value goes to an input when its score there beats,
// by a margin, both its next-best input and the input's next-best value.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace ko {

// Rows (stated values) by columns (inputs); all rows of one length.
using ScoreMatrix = std::vector<std::vector<float>>;

struct Assignment {
  std::vector<std::pair<size_t, size_t>> pairs;  // (row, column), in the order accepted
  std::vector<size_t> open_rows;                 // rows never paired, ascending
  std::vector<size_t> open_columns;              // columns never paired, ascending
};

// Repeatedly takes the best positive cell among open rows and columns
// (the first in row-major order on ties) and pairs it when it is at least
// `margin` x the best other cell of its row and of its column (open or
// not; NaN ignored); otherwise the row, or failing that the column, drops
// out. At most rows + columns rounds.
Assignment ask_assign_unambiguous(const ScoreMatrix& scores, float margin);

}  // namespace ko
