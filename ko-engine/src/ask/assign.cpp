// The unambiguous assignment of rows to columns.
#include "ask/assign.h"

#include <cmath>
#include <cstdint>

namespace ko {

namespace {

// The highest score of row r over the columns other than c (0 when none).
float row_runner_up(const ScoreMatrix& s, size_t r, size_t c) {
  float best = 0;
  for (size_t j = 0; j < s[r].size(); ++j)
    if (j != c && !std::isnan(s[r][j]) && s[r][j] > best) best = s[r][j];
  return best;
}

float column_runner_up(const ScoreMatrix& s, size_t r, size_t c) {
  float best = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (i != r && !std::isnan(s[i][c]) && s[i][c] > best) best = s[i][c];
  return best;
}

}  // namespace

Assignment ask_assign_unambiguous(const ScoreMatrix& scores, float margin) {
  Assignment out;
  size_t rows = scores.size(), columns = rows ? scores[0].size() : 0;
  // 0 open, 1 paired, 2 rejected.
  std::vector<uint8_t> row_state(rows, 0), column_state(columns, 0);
  for (size_t pass = 0; pass < rows + columns && columns; ++pass) {
    size_t best_r = 0, best_c = 0;
    float best = 0;
    bool found = false;
    for (size_t i = 0; i < rows; ++i) {
      if (row_state[i]) continue;
      for (size_t j = 0; j < columns; ++j)
        if (!column_state[j] && scores[i][j] > best) best = scores[i][j], best_r = i, best_c = j, found = true;
    }
    if (!found) break;
    if (best < margin * row_runner_up(scores, best_r, best_c)) {
      row_state[best_r] = 2;
    } else if (best < margin * column_runner_up(scores, best_r, best_c)) {
      column_state[best_c] = 2;
    } else {
      out.pairs.emplace_back(best_r, best_c);
      row_state[best_r] = column_state[best_c] = 1;
    }
  }
  for (size_t i = 0; i < rows; ++i)
    if (row_state[i] != 1) out.open_rows.push_back(i);
  for (size_t j = 0; j < columns; ++j)
    if (column_state[j] != 1) out.open_columns.push_back(j);
  return out;
}

}  // namespace ko
