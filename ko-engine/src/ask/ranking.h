// The orders in which scored records are ranked: readings of a question and
// scored capabilities (score descending, then key by bytes), and pairs
// counted by shared words (count descending, ties in collected order). All
// sorts are stable, so the result never depends on the sorting method.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ko {

// Whether (score_a, key_a) comes before (score_b, key_b): the greater score
// first, equal scores by key in byte order (a prefix first). A NaN score
// goes after every number.
inline bool ask_score_before(float score_a, std::string_view key_a, float score_b, std::string_view key_b) {
  bool nan_a = std::isnan(score_a), nan_b = std::isnan(score_b);
  if (nan_a != nan_b) return nan_b;
  if (!nan_a && score_a != score_b) return score_a > score_b;
  return key_a < key_b;
}

// Readings (fields `key`, `score`) best first; equal ones keep their order.
template <class Reading>
void ask_sort_readings(std::vector<Reading>& readings) {
  std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
    return ask_score_before(a.score, a.key, b.score, b.key);
  });
}

// Candidate or list-input pairs (field `shared`, an unsigned count) by count
// descending; equal counts keep the order they were collected in.
template <class Pair>
void ask_sort_by_shared(std::vector<Pair>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.shared > b.shared; });
}

// The single choice among sorted candidate pairs: the first, when its count
// is above zero and differs from the second's; else none.
template <class Pair>
const Pair* ask_single_candidate(const std::vector<Pair>& sorted) {
  if (sorted.empty() || sorted[0].shared == 0) return nullptr;
  if (sorted.size() > 1 && sorted[1].shared == sorted[0].shared) return nullptr;
  return &sorted[0];
}

}  // namespace ko
