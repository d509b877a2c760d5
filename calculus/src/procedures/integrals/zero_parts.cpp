// Terms of a sum that add up to 0 as written, found by their values and
// taken out (see zero_parts.h).
#include "procedures/integrals/zero_parts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "procedures/integrals/vanishing_integral.h"
#include "sym/bottom_up.h"
#include "sym/eval.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The most terms of one sum searched: every subset of them is summed.
constexpr size_t kMostSearchedTerms = 12;
// A subset cancels where its values sum to within this share of their
// sizes at each point: far below a chance near-cancellation, far above the
// rounding of a few doubles.
constexpr double kCancelShare = 0x1p-40;
// The most subsets that cancel which are then tested as written, the
// largest first.
constexpr size_t kMostTested = 4;
// The points past `from` at which the terms are valued: of no particular
// kind, so that terms that are not the same function seldom agree there.
constexpr double kPointOffsets[] = {1.3819660112501051, 3.6180339887498949};

// Each term's values at the points; nothing where one has no finite value.
std::optional<std::vector<std::vector<double>>> term_values(std::span<const Expr> terms, const std::string& var,
                                                            double from) {
  std::vector<std::vector<double>> values;
  for (const Expr& t : terms) {
    std::vector<double> at;
    for (double offset : kPointOffsets) {
      const double x = from + offset;
      auto lookup = [&](std::string_view name) -> std::optional<double> {
        if (name == var) return x;
        return std::nullopt;
      };
      sym::F64Eval v = sym::sym_eval_f64(t, lookup);
      if (!v.ok() || !std::isfinite(v.value())) return std::nullopt;
      at.push_back(v.value());
    }
    values.push_back(std::move(at));
  }
  return values;
}

// Whether the terms in `mask` cancel at every point.
bool cancels(const std::vector<std::vector<double>>& values, uint32_t mask) {
  for (size_t p = 0; p < std::size(kPointOffsets); ++p) {
    double sum = 0, size = 0;
    for (size_t i = 0; i < values.size(); ++i)
      if (mask & (uint32_t{1} << i)) {
        sum += values[i][p];
        size += std::fabs(values[i][p]);
      }
    if (!(size > 0) || !(std::fabs(sum) <= kCancelShare * size)) return false;
  }
  return true;
}

// The subsets of two terms or more that cancel, the largest first.
std::vector<uint32_t> cancelling_subsets(const std::vector<std::vector<double>>& values) {
  std::vector<uint32_t> found;
  const uint32_t all = (uint32_t{1} << values.size()) - 1;
  for (uint32_t mask = 1; mask <= all; ++mask)
    if (std::popcount(mask) >= 2 && cancels(values, mask)) found.push_back(mask);
  std::stable_sort(found.begin(), found.end(),
                   [](uint32_t p, uint32_t q) { return std::popcount(p) > std::popcount(q); });
  return found;
}

// The sum without its terms that add up to 0 as written; the sum as it is
// where none is found.
Result<Expr> sum_without_zero_part(const Expr& sum, const std::string& var, double from) {
  const std::span<const Expr> terms = sum.args();
  if (terms.size() > kMostSearchedTerms) return sum;
  std::optional<std::vector<std::vector<double>>> values = term_values(terms, var, from);
  if (!values) return sum;
  const std::vector<uint32_t> subsets = cancelling_subsets(*values);
  for (size_t k = 0; k < std::min(subsets.size(), kMostTested); ++k) {
    std::vector<Expr> part, rest;
    for (size_t i = 0; i < terms.size(); ++i) ((subsets[k] & (uint32_t{1} << i)) ? part : rest).push_back(terms[i]);
    KO_TRY(bool zero, vanishes_as_written(sym::sym_canonical_sum(std::move(part))));
    if (zero) return sym::sym_canonical_sum(std::move(rest));
  }
  return sum;
}

}  // namespace

Result<Expr> zero_parts_dropped(const Expr& e, const std::string& var, double from) {
  std::optional<PyErr> failure;
  sym::BottomUp rewrite(std::function<Expr(const Expr&, const Expr&)>([&](const Expr&, const Expr& rebuilt) {
    if (!rebuilt.is_add() || failure) return rebuilt;
    Result<Expr> out = sum_without_zero_part(rebuilt, var, from);
    if (!out.ok()) {
      failure = out.err();
      return rebuilt;
    }
    return std::move(out).value();
  }));
  Expr out = rewrite(e);
  if (failure) return *failure;
  return out;
}

}  // namespace ko::calculus
