// Pieces of the continuity analysis that the improper-integral routine
// reuses on [a, infinity).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "sym/f64_program.h"

namespace ko::hw {

// Whether g is positive wherever it is defined by its form alone (exp,
// cosh, a sum of even powers and a positive constant outweighing its sines
// and cosines), nothing evaluated.
bool positive_by_form(const sym::Expr& g);
// Can the zeros of g be found exactly or by sampling?
bool is_root_tractable(const sym::Expr& g, std::string_view var);
// A polynomial-shaped expression (integer powers, any constant factors).
bool is_polynomial_in(const sym::Expr& g, std::string_view var);
// Does the condition hold at every point of [lo, hi] (lo <= hi)? Undecided
// where the values that would decide it are too small for their digits to
// be held (1 - cos(x) on [1e-300, 2e-300]).
enum class Verdict : uint8_t { Holds, Fails, Undecided };
Verdict condition_holds(const DomainCondition& c, std::string_view var, const mpq_class& lo, const mpq_class& hi);

// g in doubles, or nothing where it has no finite value: the expression is
// flattened once, since sampling evaluates it thousands of times, and each
// value counts the work of an evaluation, so that a search over many
// samples or minima stops at the work ceiling.
class DoubleValue {
 public:
  DoubleValue(const sym::Expr& g, std::string_view var)
      : names_{std::string(var)}, program_(g, names_, sym::F64Rules::Plain) {}
  std::optional<double> operator()(double x) const {
    sym::F64Eval r = program_.run_counted(std::span<const double>(&x, 1));
    if (!r.ok() || !std::isfinite(r.value())) return std::nullopt;
    return r.value();
  }

 private:
  std::string names_[1];
  sym::F64Program program_;
};

// The places where sampled values v_0..v_n may hide a near-zero minimum of
// |g| between samples: each k in 1..n-1 with |v_(k-1)| >= |v_k| <= |v_(k+1)|,
// consecutive such k of equal |v_k| taken together as one (a plateau of
// equal values, as on an interval only a few doubles wide, is one minimum,
// not thousands). Each is the range of samples [first, last] whose
// neighbours bracket it: the search runs from x_(first-1) to x_(last+1).
struct MinimumCandidate {
  int first, last;
};
std::vector<MinimumCandidate> minimum_candidates(std::span<const double> v);

// g at the middle of the bracket that 80 rounds of golden-section search for
// the smallest |g| leave of [lo, hi], g evaluated by `value` (nothing where g
// has no finite value, which ends the search with nothing). A round that
// leaves the bracket as it was ends the search, since every later round
// would repeat it: a bracket holding no double besides its ends costs one.
using PointValueFn = sym::FnRef<std::optional<double>(double)>;
std::optional<double> golden_minimum(PointValueFn value, double lo, double hi);

}  // namespace ko::hw
