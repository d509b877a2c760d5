// The independent re-integration that the integral checks share: the
// integrand text is read and compiled again and integrated by the composite
// Gauss-Legendre rule in double precision, a rule and a precision that the
// procedures' own tanh-sinh quadrature does not use. An integrand whose
// terms cancel (1/(1 - cos(x)) near 0) keeps too few digits in doubles; the
// checks that look for that evaluate it in big floats with as many more
// bits as the cancellation takes, so the reference is right where the
// answer is.
#pragma once

#include <cmath>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "py/value.h"

namespace ko::calculus {

// The integral of `text` over [a, b] (oriented: a > b gives the negated
// value). `names` lists the variable names of the text (a Tuple of Str);
// `post`, when true, is a function value post(F, x) whose result is
// integrated in place of F(x), F being the compiled integrand. Errors of any
// step come back unchanged.
PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post);

// The common case: the text in x, no post-processing.
PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b);

// The same integral of an expression already read in the variables `names`.
// Checks that combine several inputs read each text alone and combine the
// expressions, so no input can change the structure of another.
PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post);
PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b);

// gl_check_integral_of with the integrand first moved to 0 where the
// interval is too short for the doubles' nodes (moved_to_zero), and probed
// for cancellation on [a, b] (cancelled_bits in the first of `names`):
// where it loses more than
// kTolerableLostBits, it is evaluated with 53 + those bits + 16; and split at
// the peaks check_peaks finds, each piece integrated alone; each piece
// whose doubles do not hold its digits (rule_holds_its_digits) scaled to
// its size. The probes cost a few hundred work steps; the plain form above
// does without them.
PyResult gl_check_integral_in_own_digits(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& names,
                                         const PyObj& post);
PyResult gl_check_integral_in_own_digits(const PyObj& e, const PyObj& a, const PyObj& b);

// Whether [a, b] (finite) is shorter than kShortIntervalWidth of its ends'
// size: the doubles hold too few points of it to place a rule's nodes
// there to the rule's digits (nodes 0.03 apart over [1e15, 1e15 + 1] fall
// on its 9 doubles).
bool too_short_for_double_nodes(double a, double b);

// Over such an interval (too_short_for_double_nodes): e moved to start at 0,
// e(a + u) in u (var, a symbol or its name; a taken exactly), and the
// interval [0, b - a], which the difference of two doubles that close
// holds exactly. The sum a + u loses u's bits, which the probe of
// cancellation finds at its golden points and an evaluation then keeps.
// Nothing for any other interval; the substitution's error (its work).
struct MovedToZero {
  PyObj e, a, b;
};
std::optional<Result<MovedToZero>> moved_to_zero(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b);

// The integral of |e| (an expression in x) over [a, b] by the same rule, at
// the precision e needs and through the same peaks: the size to which a check's reference is right,
// for integral_residual; NaN where the rule gives nothing for |e|.
double gl_check_magnitude(const PyObj& e, const PyObj& a, const PyObj& b);

// Where the mass of e (an expression in var, a symbol or its name) lies on
// [a, b], b possibly +infinity, found by the checks' own road, apart from
// the procedures' break points: the tops of e's parts (hw::mass_parts) that
// stand 4 bits above the samples beside them, sampled at 202 points of
// [a, b] or geometrically from a, on a long [a, b] the tops of its own
// geometric samples toward its ends and about 0, and there the cuts on the
// way from each top to either end while the tail holds mass a double
// keeps, and e's kinks sought at the same samples (hw::kink_points);
// strictly inside, in order from a to b.
Result<std::vector<double>> check_peaks(const PyObj& e, const PyObj& var, double a, double b);

// The most bits that evaluating the expression e of one variable (a symbol
// or its name) loses to cancellation at 9 points evenly spread over
// [a, b], ends included, against the largest of its values there: about 0
// for an integrand that does not cancel, 41 for 1/(1 - cos(x)) at 1e-6.
// Points where e has no ball value are passed over. Within a
// DeepProbeScope, where no point tells a value other than 0, the points
// are probed again with balls of kDeepProbeBits: cos(1e-200 x) - 1 +
// (1e-200 x)^2/2 over [0, 1e-200] is 4e-1601 against terms of 1, which
// the first balls hold only as 0. Where those tell nothing either, or
// take more work than a probe may, the first balls' word stands.
// `saw_only_zero`, where given, tells that the balls saw nothing but 0 at
// every point as deep as they went (sin(x)^2 + cos(x)^2 - 1): a quadrature's
// sums of such an integrand hold only the rounding of its parts.
Result<uint64_t> cancelled_bits(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b,
                                bool* saw_only_zero = nullptr);
// Whether e's value in doubles can lose more than a few bits against its
// size on an interval, which only the probe can tell: through a sum of
// terms in var (1 - cos x near 0), a function whose condition has no bound
// (log near 1, asin and acos near +-1, tan near a pole) of anything but var
// itself, a power with var in its exponent, or a constant sum. Products,
// quotients, constant powers and the other functions of exact inputs keep
// their relative digits to a small factor, and need no probe.
bool may_cancel(const sym::Expr& e, std::string_view var);
// The bits a probe of cancellation reaches: its balls go up to as many,
// and a loss past them is told as that many.
constexpr uint64_t kProbeReachBits = 4096;
// The bits a probe reaches where its first balls (kProbeReachBits) saw no
// value but 0 at every point: cos(x y) - 1 + (x y)^2/2 over [0, 1e-200]^2
// is 1.4e-1607 at x y = 7.6e-402, some 5,340 bits below its terms. An
// integrand that is 0 without being 0 as written (sin(x)^2 + cos(x)^2 - 1)
// pays for these balls at a few points.
constexpr uint64_t kDeepProbeBits = 8192;

// Within its scope, on this thread, a probe whose first balls saw no value
// but 0 at every point goes on to kDeepProbeBits: the integral of cos(x y)
// - 1 + (x y)^2/2 over [0, 1e-200]^2, 1.7e-2003, is then told as too small
// for the doubles rather than refused as a cancellation. The double
// integrals take it: their rules in big floats at such bits stay within
// the work ceiling. So does Green's theorem, whose sides are integrals in
// one variable, and whose sides that cancel that far are not settled in
// their own digits: the double integral below the doubles gives their
// sum's size. So do the definite integral and the average value, whose
// quadrature in one variable takes such bits well within the ceiling. The
// boxes, whose rules take n^3 values, do not: the work ceiling would end
// them, later than the probe's refusal; nor do the rules and sums of one
// variable, which evaluate what they are given.
class DeepProbeScope {
 public:
  DeepProbeScope();
  ~DeepProbeScope();
  DeepProbeScope(const DeepProbeScope&) = delete;
  DeepProbeScope& operator=(const DeepProbeScope&) = delete;

 private:
  bool saved_;
  bool saved_spent_;
};
// Whether this thread is within a DeepProbeScope.
bool deep_probes_in_scope();

// The same for an expression in several variables, at `points`, each a
// value for every one of `names` (exp(x y) - 1 - x y near 0 loses 40 bits
// at x = y = 1e-6), with balls of up to `reach` bits. `out_of_reach`,
// where given, tells that no point told a value other than 0, and some did
// not tell theirs for a loss past what the probe's balls reach, or told it
// as 0 only within their radius: cos(x y) - 1 at x y = 1e-900 (5e-1801
// against terms of 1), or sin(x)^2 + cos(x)^2 - 1, which is 0. The bits
// are counted against the largest value met, or against 2^least_scale_log2
// where that is larger: the size the values are weighed by.
Result<uint64_t> cancelled_bits_at(const PyObj& e, const std::vector<std::string>& names,
                                   const std::vector<std::vector<double>>& points, bool* out_of_reach = nullptr,
                                   uint64_t reach = kProbeReachBits, double least_scale_log2 = -INFINITY);

// Bits lost beyond which an evaluation is given more precision; fewer
// leave a double reference well within what a check tells apart.
constexpr uint64_t kTolerableLostBits = 12;
// Bits beyond the loss that an evaluation which takes more is given.
constexpr uint64_t kLostBitsMargin = 16;
// Bits at which a big float holds what a double does, with room for the
// exponents that a double has not: the replays of sums and references whose
// doubles overflowed on the way.
constexpr uint64_t kBeyondDoublesBits = 64;

// The bits to add to evaluations of e (an expression in var) on [a, b]:
// what cancellation takes plus kLostBitsMargin where that is more than
// kTolerableLostBits, none otherwise; the probe's errors come back.
Result<std::optional<uint64_t>> cancellation_extra_bits(const PyObj& e, const PyObj& var, const PyObj& a,
                                                        const PyObj& b, bool* saw_only_zero = nullptr);

// The integral of F (a function of one number) over [lo, hi] by
// `integrate`, taken of F(x) 2^-k, k the exponent of the integral's size as
// F's samples tell (hw::sampled_log2_integral), and scaled back: for a rule
// that reads F's values as doubles where they pass the largest one (e^x
// near 710). Nothing where the samples tell no size; integrate's errors
// come back.
std::optional<PyResult> integral_scaled_to_its_size(const PyObj& F, double lo, double hi,
                                                    const std::function<PyResult(const PyObj&)>& integrate);

// Whether I, a check rule's integral of e in doubles, holds the digits of
// e's integral: not where it lies below the normal doubles and is not 0
// (1e-310 over [0, 1]: the rule's terms keep only some of their digits, or
// none), nor where e holds a constant below them, which a double keeps only
// in part (1e-320 over [0, 1e20] is 1e-300, which the double of 1e-320
// leaves 1e-5 off). The checks' integrals in their own digits take such an
// integral again scaled to its size (integral_scaled_to_its_size), with e
// evaluated in big floats.
bool rule_holds_its_digits(const PyObj& e, const PyObj& I);

// `rule`, the plain rule's integral of e (in x) over [a, b]
// (gl_check_integral_of), where it holds its digits; elsewhere the rule
// again of e evaluated in big floats with `extra` more bits (what its
// cancellation takes) and scaled to the integral's size, or `rule` where
// the samples tell no size. Errors of `rule` come back as they are.
PyResult gl_check_integral_in_its_digits(PyResult rule, const PyObj& e, const PyObj& a, const PyObj& b,
                                         std::optional<uint64_t> extra);

// The integral of e (an expression in x) over [a, b] by the rule taken of e
// scaled to the integral's size as e's samples tell, e evaluated in big
// floats with the bits its cancellation takes (cancellation_extra_bits), and the
// value a big float where it lies below the normal doubles: a reference
// that holds the digits of such an integral (a mean of -1.7e-321), which
// the plain rule in doubles rounds to some of them, or to none where its
// terms underflow. Value "the integral's size cannot be told" where the
// samples tell no size.
PyResult gl_check_integral_scaled_to_its_size(const PyObj& e, const PyObj& a, const PyObj& b);

// F evaluated with `extra` more bits than the precision it is called at.
using hw::with_added_bits;

}  // namespace ko::calculus
