// The routines of the hand-written module `calculus` and the operations they
// share with each other and with the other modules.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handwritten/calculus/calculus_quad.h"
#include "handwritten/registry.h"
#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/compile.h"
#include "sym/eval.h"
#include "sym/expr.h"
#include "sym/real_roots.h"

namespace ko::hw {

// ---- Shared operations --------------------------------------------------------------

// A names argument as a list of variable names: a Str gives its characters,
// a List, Tuple or Set its items, a Dict its keys; each item a Str or a
// symbol expression.
Result<std::vector<std::string>> names_from_value(const PyObj& names);
// Text (a Str) parsed with the given names (absent: just "x") into an
// expression value.
PyResult parse_with_names(const PyObj& text, const PyObj* names);
// The same, handing back the expression itself.
Result<sym::Expr> parse_expr_with_names(const PyObj& text, const PyObj* names);
// The point a fraction t of the way from lo to hi: lo + (hi - lo) t, or
// where hi - lo passes the largest double (from -1e308 to 1e308), the mean
// of the ends weighted by 1 - t and t, which cannot.
inline double interval_point(double lo, double hi, double t) {
  return std::isfinite(hi - lo) ? lo + (hi - lo) * t : lo * (1 - t) + hi * t;
}
// Float(x) when finite, else Value "{subject} is not finite".
PyResult finite_float_or_error(double x, std::string_view subject);
// The n-th derivative in `name` at a by Taylor jets in doubles, or the
// evaluation issue that stopped it.
sym::EvalResult<double> jet_derivative(const sym::Expr& e, std::string_view name, double a, uint64_t n);
// The n-th derivative at a where f is finite but not smooth, from the sides
// on which f is real: nothing when f is real on neither side next to a,
// err_unverified() when a side does not settle or the sides differ.
Result<std::optional<double>> one_sided_derivative(const sym::Expr& e, std::string_view name, double a, uint64_t n);
// Value "the expression is not defined there ({})" with the Python class
// name of the issue (ZeroDivisionError, OverflowError, ValueError; a value
// that is not real is a math domain error, ValueError), as a function
// compiled for doubles answers.
PyErr err_not_defined_there(sym::EvalIssue issue);

// The expression at the values (one per name) with 30 significant digits
// of working precision, as a finite Float.
PyResult eval_at_point(const sym::Expr& e, std::span<const std::string> names, PyArgs values);

// The real roots of p strictly inside (open) or within [a, b], the ends
// numbers as written (written_number_of): exact roots as rational
// expressions, irrational ones as Floats.
PyResult real_roots_in(const sym::Poly& p, const PyObj& a, const PyObj& b, bool open);

// The ratio-test residual for the inputs dict (its term "a") and the
// outputs dict ("ratio_limit", "verdict").
PyResult verify_ratio(const PyObj& inputs, const PyObj& outputs);
// The sum of the term text over n = start, start + 1, ... in doubles.
PyResult numeric_series_sum(const PyObj& text, const PyObj& start);
// {"integral": value} for the integral of f, the text in x or its
// expression, from a to infinity: a Float, or an mpf of a value past the
// largest double or below the smallest normal one. f is evaluated with `extra_bits` more bits than the
// quadrature's, where its parts cancel below them.
PyResult improper_integral_core(const PyObj& f, const PyObj& a, uint64_t extra_bits = 0);
// None where e (in x) is shown continuous and real on [A, infinity), else
// the improper integral's refusal: not continuous there, or convergence not
// established where that cannot be decided.
PyResult improper_domain(const sym::Expr& e, const mpq_class& A);
// The same of e cut at `cut` (a number value carrying its place; None: not
// cut) and equal past it to `settled`, where e's own test does not decide:
// continuous_on up to the cut, in the improper integral's words, and
// improper_domain of `settled` from `start`, the cut's place (A where
// there is no cut).
PyResult improper_domain_cut(const sym::Expr& e, const PyObj& a_in, const mpq_class& A, const PyObj& cut,
                             const mpq_class& start, const sym::Expr& settled);
// True where e (in x) is 0 as written from a on, its integral 0; false
// where it decays faster than 1/x^1.01; else the refusal, convergence not
// established or not shown.
Result<bool> zero_or_decaying(const sym::Expr& e, double a);
// {"integral": value} as improper_integral_core gives it, of e already
// shown continuous on [A, infinity) (a its double) and decaying there, plus
// `before`, the integral up to A of an integrand cut there, added before
// the sum is rounded once.
PyResult integral_from(const sym::Expr& e, double a, const mpq_class& A, const BigFloat& before,
                       uint64_t extra_bits);
// What is known of the sign of an expression on all of [A, infinity):
// polynomials decided exactly, positive constants, exp and cosh, even
// powers, powers of positive bases, and sums and products of these.
enum class HalfLineSign : uint8_t { Positive, NonNegative, Unknown };
HalfLineSign sign_from(const sym::Expr& g, std::string_view var, const mpq_class& A);

// The refusal of a check whose own reference cannot settle: the answer is
// withheld without being called wrong.
inline constexpr std::string_view kUnverifiedText = "the answer could not be verified";
PyErr err_unverified();
// The same where the reference is a value at one point that does not settle
// within the precision a check may spend on it.
inline constexpr std::string_view kUnverifiedAtPointText = "the value cannot be verified at this point";
PyErr err_unverified_at_point();
// The same where a sum's replays at sample points a rounding apart differ:
// the doubles place its points too coarsely for it (sin x near 1e300).
inline constexpr std::string_view kUnverifiedPlacementText =
    "the sum depends on how its sample points are rounded in double precision";
PyErr err_unverified_placement();
// The same where an iteration's steps, replayed from iterates a rounding
// apart, land apart: each step magnifies its start's rounding past the
// check (Newton's method on tan(x) - 1e10 from 1.5).
inline constexpr std::string_view kUnverifiedIteratesText =
    "the iterates depend on how each is rounded in double precision";
PyErr err_unverified_iterates();
// Any of these refusals; its message is the one to show.
bool is_unverified(const PyErr& e);
// The refusal of an integral below the smallest normal double, which a
// double would hold with only some of its digits or as 0.
PyErr err_integral_too_small();

// The reference integral in doubles: 32-point Gauss-Legendre panels on
// nodes graded toward both ends, split adaptively until the error estimate
// is at rounding level; err_unverified() when that cannot be reached.
PyResult gl32_integrate(const PyObj& f, double a, double b, uint64_t panels);
// The same reference for an integrand in doubles, which costs no value per
// point; f's errors pass through unchanged.
using RealFn = sym::FnRef<Result<double>(double)>;
Result<double> gl32_integrate_f64(RealFn f, double a, double b, uint64_t panels);
// The same sum beside the rule's integral of |f| (the sum of its terms'
// sizes): the scale to which a sum whose parts cancel is right.
struct GlIntegral {
  double sum, magnitude;
};
Result<GlIntegral> gl32_integrate_sized(RealFn f, double a, double b, uint64_t panels);
// The largest starting panel count: each starting panel costs 96 calls of
// the integrand.
constexpr uint64_t kMaxGlPanels = 1024;
// Splits of the worst panel allowed before the reference gives up: each costs
// 128 calls of the integrand, so about a quarter of a million calls at most,
// enough for some three thousand periods of a wave.
constexpr int kGlMaxSplits = 2048;

// The integral of f over [a, b] (the ends as typed, QuadEnd) through the
// break points (None: none) by tanh-sinh quadrature at rising degree, or piecewise in doubles when a
// point is infinite. A value below the normal doubles is refused as too
// small for them where a sampling of f agrees, and as unverified where the
// samples hold more than the nodes found.
PyResult quad_rising(const PyObj& f, QuadEnd a, QuadEnd b, const PyObj& points);
// quad_rising's road over [a, infinity) in doubles, its errors together
// within `floor` too: the part of a sum far smaller than the whole needs no
// more digits than the whole keeps.
PyResult quad_to_infinity_within(const PyObj& f, double a, const PyObj& points, double floor);
// The decimal digits at which quad_rising's tanh-sinh path works.
constexpr int64_t kQuadDigits = 20;
// The same value, and the value times `scale` rounded once from the
// summation's bits: a mean I / (b - a) or a volume pi I formed from the
// rounded I would round twice and may miss the nearest double. Each is a
// Float, or where it passes the largest double (e^x over [709, 711]) or
// lies below the smallest normal one (e^-x over [800, 801], where the
// samples agree), an mpf of its value, which a caller can still scale or
// word as too large or too small.
// `cancels` tells that the sums do not hold the value in its own digits
// because it lies far below the size their error is judged on
// (quad_value_cancels: x^3 + 1e-20 over [-1, 1] is 2e-20 beside parts of
// 0.5); a caller that passes `settled_later` then gets the value unjudged
// for its size, to settle it (quad_settled), and `magnitude`, the sums'
// integral of |f|, tells how far its parts cancel.
// `summed` is the value in the summation's bits where the sums gave it (not
// on the piecewise road in doubles): a caller adding several integrals adds
// these and rounds once, as the sum of their rounded values may miss the
// nearest double of the total.
struct ScaledQuad {
  PyObj value;
  PyObj scaled;
  bool cancels = false;
  double magnitude = 0;
  std::optional<BigFloat> summed = std::nullopt;
};
Result<ScaledQuad> quad_rising_scaled(const PyObj& f, QuadEnd a, QuadEnd b, const PyObj& points, const BigFloat& scale,
                                      bool settled_later = false);

// Whether a quadrature's value v holds its own digits: its error estimate
// and the rounding of terms summing to `magnitude` at `bits` bits both
// within 2^-kQuadSettledBits of |v|. A 0 never does: it may be all that
// cancelling parts left.
bool quad_value_resolved(const BigFloat& v, double error, double magnitude, uint64_t bits);
inline constexpr long kQuadSettledBits = 64;
// Whether v is not resolved and lies kCancelledBits or more below the size
// its sums' error is judged on (quad_error_unit of `magnitude`): its parts
// cancel, or it is smaller than that size's floor. A value near that size
// that is not resolved (an error estimate of 1e-13 of it) is the sums'
// own accuracy, which more bits do not change.
bool quad_value_cancels(const BigFloat& v, double error, double magnitude, uint64_t bits);
inline constexpr long kCancelledBits = 8;
// The most bits at which quad_settled sums.
inline constexpr uint64_t kQuadMaxSettleBits = 2048;

// The integral of f over [a, b] through the points (None: none), a, b and
// the points finite, whose parts cancel far below `magnitude`, their
// integral of |f| (the first sums' estimate), settled: summed again by
// tanh-sinh at rising working precision, the integrand made for each by
// integrand_at(bits) (its constants rounded at those bits) and scaled by
// a power of two to the value's size, so that the tolerance is relative to
// the value, until the value at two precisions agrees to 2^-kQuadSettledBits
// of it and each is resolved. An integral that the sums give as exactly 0 at
// every precision up to kQuadMaxSettleBits (the symmetric sums of an odd
// integrand) is 0; one that does not settle by then is refused
// (err_cancels_too_far), as is one whose settling passes a third of the
// work ceiling.
Result<BigFloat> quad_settled(const std::function<PyResult(uint64_t bits)>& integrand_at, QuadEnd a, QuadEnd b,
                              const PyObj& points, const BigFloat& first, double magnitude);
PyErr err_cancels_too_far();
// Value "the integral did not converge numerically": the sums' levels did
// not settle (an integrand that is 0 as written leaves them only the
// rounding of its parts).
PyErr err_not_converged();
// The same over finite a, b and points, the value at the summation's
// precision (90 bits), not yet rounded to a double and not judged for its
// size.
Result<BigFloat> quad_rising_big(const PyObj& f, QuadEnd a, QuadEnd b, const PyObj& points);
// The same value beside the quadrature's estimate of the integral of |f|,
// the size to which its rounding is relative: a value far below it is the
// rounding of parts that cancel. With the sums' error estimate and their
// working precision, which tell (quad_value_cancels) whether the value holds
// its own digits.
struct SizedQuad {
  BigFloat value;
  double magnitude;
  double error = 0;
  uint64_t bits = 0;
};
// With `terms`, all of it (value, error, magnitude) of f as they take it:
// the head of an integral far below the size of 1 (1e-300 e^(-(x - 50)^2))
// scaled near 1.
Result<SizedQuad> quad_rising_big_sized(const PyObj& f, QuadEnd a, QuadEnd b, const PyObj& points,
                                        SumTerms terms = {});

// ---- Where an integrand's mass lies --------------------------------------------------

// log2 |f(x)| of a function value f of one number (a compiled expression is
// evaluated in doubles directly); or of f of several numbers along one axis
// through a point, the other numbers held there (a peak of a box's
// integrand followed along x, then along y).
class LevelProbe {
 public:
  // With `extra_bits`, f's parts cancel below a double's bits: its doubles
  // hold only their rounding, and every level is taken in big floats of
  // that many more bits.
  explicit LevelProbe(PyObj f, uint64_t extra_bits = 0);
  LevelProbe(PyObj f, std::vector<double> point, size_t axis);
  // In doubles at 53 bits of working precision: nothing where they hold no
  // normal value; `overflowed` tells a value past the largest double (or an
  // overflow on the way) from one below the smallest.
  std::optional<double> in_doubles(double x, bool& overflowed) const;
  // The same at a whole point, each of f's numbers given (a grid's).
  std::optional<double> in_doubles_at(std::span<const double> point, bool& overflowed) const;
  // In big floats of 64 bits with the widest exponents the library has
  // (e^(-(x - c)^2/w^2) is 2^-(1.4e10) at 1e5 widths from its top, far past
  // both the doubles and the default range): -inf where f is 0 there or has
  // no real value.
  double in_big_floats(double x) const;
  // In doubles, else in big floats.
  double at(double x) const;
  // Whether f has a real value at x in those big floats, 0 and values past
  // them included: not where it fails (cos of an argument too large for
  // their bits to reduce).
  bool has_value(double x) const;
  // f(x) itself in doubles, its sign kept: nothing where they hold no
  // finite value.
  std::optional<double> value_in_doubles(double x) const;

 private:
  // f at the point in doubles: NaN where there is no value, with
  // `overflowed` set where it (or a step on the way) overflowed.
  double raw_in_doubles_at(std::span<const double> args, bool& overflowed) const;
  // The numbers f is called with: x alone, or the point with x on the axis.
  std::vector<double> args_at(double x) const;
  PyObj f_;
  std::optional<sym::CompiledF64> doubles_;
  std::vector<double> point_;
  size_t axis_ = 0;
  uint64_t extra_bits_ = 0;
};


// The additive parts of e in var whose peaks are looked for: the terms of a
// sum, the base of a positive power, the varying factor of a product with a
// constant, recursively; e itself when it is none of these or has more than
// a few parts. With `split_product`, a product e of several varying factors
// gives the parts of each factor: a narrow peak of one factor is one of the
// product wherever the others are not 0 (x/1000 times the speed of a curve
// with a narrow bump). Only on a finite interval: on [a, infinity) a growing
// factor (the x of x e^-x) would be taken for mass that never fades.
std::vector<sym::Expr> mass_parts(const sym::Expr& e, std::string_view var, bool split_product = false);
// The same parts grouped by the factor they come from where a product is
// split (one group otherwise): levels compare within a group, where they
// add up, not across the factors of a product, which multiply.
std::vector<std::vector<sym::Expr>> mass_part_groups(const sym::Expr& e, std::span<const std::string> vars,
                                                     bool split_product);
// Whether e holds any of vars.
bool varies_with(const sym::Expr& e, std::span<const std::string> vars);
// The same in several variables: a part varies with any of them.
std::vector<sym::Expr> mass_parts(const sym::Expr& e, std::span<const std::string> vars, bool split_product);
// Whether break points (or a break point and an end) at p and q make a
// piece worth its own rule: they are more than 2^-40 of their own size
// apart, as a peak's top is refined. Measured against the interval's width
// instead, the top of e^(-x^2) on [-1e25, 1e25] would merge with its fade
// points 1e7 away and the rule would step over it.
inline bool break_points_apart(double p, double q) {
  return std::fabs(q - p) > std::ldexp(std::max(std::fabs(p), std::fabs(q)), -40);
}
// Beside a narrow top of f (probed) at top_x with log2 |f| = top_level, on
// the way to `end` of a finite interval: break points where the level has
// dropped by 16 bits, by 32 and by 48, each only while the way on to `end`
// is more than 2^12 times as long. A quadrature's nodes stop 2^-80 of a
// piece's length short of its ends, which over [0, 1e10] leaves out the
// first 4e-15 of e^-x, and a rule graded toward the ends of a piece 1e8
// widths long steps over a valley beside the top.
// `long_bits` sets how many times as long the way on must be; a product
// rule's pieces, whose nodes do not crowd toward the ends as tanh-sinh's
// do, take break points closer to the end.
std::vector<double> fade_points(const LevelProbe& probe, double top_x, double top_level, double end,
                                int long_bits = 12);
// The highest point of the probe's level on [lo, hi] by golden sections, from
// x inside, whose level is known: (x, level) of that point, x itself where
// nothing higher is met.
std::pair<double, double> highest_level(const LevelProbe& probe, double lo, double hi, double x, double level);
struct MassLayout {
  // Break points strictly between a and b, ordered from a to b: the peaks of
  // the parts too narrow for a sampling of the whole interval, within 2^64
  // of the largest value found, and the kinks (kink_points).
  std::vector<double> points;
  // The places of those points that a double does not hold (a kink at 1/10):
  // (the point, its place).
  std::vector<std::pair<double, mpq_class>> places;
  // log2 of the largest |part| sampled or followed to a peak; -inf when none
  // has a value.
  double top_level = -INFINITY;
  // On [a, infinity): the first sample past every break point and past the
  // last sample x at which some part's |(x - a) part(x)| is within 2^40 of
  // its largest, so that the integral from there on is a small part of the
  // whole; NaN when the samples end first.
  double faded_at = NAN;
  // A significant top, at an end or inside, whose level drops by 2^-16
  // within a few doubles beside it: its mass lies in a layer the doubles do
  // not place (NaN where there is none).
  double thin_at = NAN;
};
// The refusal of an integral whose mass near x lies in such a layer.
PyErr err_mass_in_thin_layer(double x);
// log2 of the trapezoidal sum of |f| over the 257 samples of the finite
// [a, b] that mass_layout takes (in big floats where the doubles hold no
// value): the integral's size as far as samples tell, -inf when all are 0.
double sampled_log2_integral(const PyObj& f, double a, double b);
// log2 of the smallest normal double, and how far above it a sampled size
// may lie for a smaller quadrature to be believed.
constexpr double kSmallestNormalExp = -1022;
constexpr double kSampledSlackBits = 4;

// Where the mass of e (an expression in var) lies on [a, b], b possibly
// +infinity: sampled evenly on a finite interval and at a + S 2^(j/4) on
// [a, infinity), each part in doubles and, where they hold none of its
// values, in big floats; nothing found is no break point. With
// `extra_bits`, e's parts cancel below a double's bits, and each part is
// sampled in big floats of that many more (LevelProbe).
Result<MassLayout> mass_layout(const sym::Expr& e, std::string_view var, double a, double b,
                               uint64_t extra_bits = 0);
// The abscissae mass_layout samples on the finite [lo, hi], or from lo on
// where hi is infinite.
std::vector<double> sample_points(double lo, double hi);
// Beside those, on a finite [lo, hi] far longer than the size of an end
// (or of 0 inside it), the samples geometric toward that end, or about 0,
// each family ascending, with both ends: 1.5e-5 to 1e100 from 0 over
// [0, 1e100], where the even samples stand 3.9e97 apart. None on an
// interval of everyday length.
std::vector<std::vector<double>> far_sample_families(double lo, double hi);
// A top of |e| and the nearer of the distances at which it has dropped to
// half its height (to within a factor of two).
struct MassTop {
  double x, width;
};
// Every top strictly inside the finite [a, b] that the sampled maxima of
// e's parts (as mass_layout searches them; e as a whole where `whole`:
// 1 - tanh(x - c)^2 peaks where neither of its terms does) lead to, narrow
// or not, within 2^64 of the largest value found, with its width, in the
// order found.
Result<std::vector<MassTop>> tops_with_widths(const sym::Expr& e, std::string_view var, double a, double b,
                                              bool whole);
// The steps of e strictly inside the finite [a, b] that fall between two
// neighbouring samples (as tops_with_widths samples): e changes there by a
// large part of what it spans over the samples while the samples beside
// them stay level, and crosses its middle level continuously (not a jump
// nor a pole). Each is placed where e crosses that level, with the nearer
// of the distances at which e has gone half the way on to either sample
// (to within a factor of two): tanh(x - 1500) over [-1e5, 1e5], whose
// slope 1 - tanh^2 is 0 in doubles at every sample, steps at 1500 within
// about 0.55.
Result<std::vector<MassTop>> steps_with_widths(const sym::Expr& e, std::string_view var, double a, double b);

// The kinks of e (an expression in var) strictly inside (lo, hi), hi
// possibly +infinity, ascending: the zeros of the arguments of its roots,
// fractional powers and absolute values (not those positive by their form),
// where e may be continuous while its slope jumps or grows without bound
// (sqrt(9 x^4 + 4 x^2) at 0, sqrt(1 - cos x) at 0, (x^2)^(1/3) at 0). An
// argument that is a quotient of rational polynomials gives its zeros
// exactly, rounded to the nearest double; another is sampled at `samples`
// (ascending, from lo) and its zeros bisected to neighbouring doubles: a
// sign change, or a sampled minimum of its size placed by its derivative's
// sign change and 0 there to within 2^-40 of its sampled size. Empty where
// there are none, or more than a few dozen (on [a, infinity), the first 64).
// A kink's place goes with its double where the double is not the place:
// a rational zero (1/10), and an irrational one (sqrt(2)) to 2^-120 of
// itself where an end lies within 2^28 of the doubles' spacing about it.
struct KinkPoint {
  double x;
  std::optional<mpq_class> place;
};
Result<std::vector<KinkPoint>> kink_points(const sym::Expr& e, std::string_view var, double lo, double hi,
                                           std::span<const double> samples);
// The kinks among `points` beside which e (in var) stands within 2^-64 of
// its largest size at the samples (the larger at the two about the kink):
// past that it holds nothing a double holds of the integral, and on
// [a, infinity) a break point there only leaves a piece too long for its
// rule. Where e has no size at any sample, all of them, or none where not
// `kept_unsized`: there the samples see no mass beside a kink either.
Result<std::vector<KinkPoint>> significant_kinks(std::vector<KinkPoint> points, const sym::Expr& e,
                                                 std::string_view var, std::span<const double> samples,
                                                 bool kept_unsized = true);

// An irrational root's place to 2^-kPlaceBits of itself: the isolated root
// r of the square-free cs (x its double) narrowed by halving until its
// interval is that wide, and its middle; the root itself where exact. A
// kink placed so moves an integral across it by the square of that.
inline constexpr int kPlaceBits = 120;
Result<mpq_class> root_place(sym::RealRoot r, sym::QSpan cs, double x);

// ---- Integrals to infinity near the ends of the doubles -----------------------------

// Within 2^+-kOrdinarySizeExp of 1 an integral and its error estimate stay
// hundreds of binary orders away from where the doubles lose digits (the
// subnormals below 2^-1022, the quadrature's floor of 1e-300 on its error,
// the overflow past 2^1024); an integral farther from 1 is taken scaled by
// a power of two (shifted_and_scaled).
constexpr long kOrdinarySizeExp = 512;

// The change of variable x = a + stretch t and the factor 2^-exponent under
// which the integral of f from a to infinity keeps its digits in doubles:
// the integral is about 2^exponent (the largest |x f(x)| sampled near a).
struct TailScaling {
  // False where the integral can be taken as it is: its size within 2^+-512
  // of 1 and a within 2^53 of 0.
  bool needed = false;
  long exponent = 0;
  // A power of two: 1, or about |a| where f has not faded within 2^30 of a.
  double stretch = 1.0;
  // The offset t past which f is below 2^-40 of its size near a; NaN where
  // it has not faded within 2^30.
  double faded_at = NAN;
  // Whether a lies so far from 0 that x = a + t is formed in big floats
  // from the number typed for it (past 2^20 the doubles beside a are 2^-32
  // apart, which e^(c - x) takes as 2^-32 of its value).
  bool far_start = false;
};
// A peak_level (log2 of f's largest value found on [a, infinity), at the
// peaks mass_layout finds) far above what the samples near a see sets the
// size instead.
TailScaling tail_scaling(const PyObj& f, double a, double peak_level = -INFINITY);
// t -> f(shift + stretch t) stretch 2^k: shift + stretch t formed and f (a
// function value of one number) called with at least 64 bits of working
// precision, at which a compiled integrand computes in big floats whose
// exponents reach far beyond the doubles', and the factors applied before
// the value is rounded to a double (kept as a big float for a caller in big
// floats). A value that is not a real number comes back as f gave it. With
// typed_shift the shift is that number (a start typed as 1e8 + 0.1, not its
// double), taken at those bits. The bits are 64 more than the shift's size
// past the stretch's, so that t keeps 64 of them beside a far shift.
PyObj shifted_and_scaled(PyObj f, double shift, double stretch, long k, const mpq_class* typed_shift = nullptr);
// F evaluated with `extra` more bits than the precision it is called at, its
// value handed back at those bits: a quadrature's sums see the digits that
// a cancelling integrand keeps only there.
PyObj with_added_bits(PyObj F, uint64_t extra);

// ---- Continuity ------------------------------------------------------------------

enum class CondKind : uint8_t { NonZero = 0, Positive = 1, NonNegative = 2, InUnitRange = 3 };
struct DomainCondition {
  CondKind kind;
  sym::Expr g;
  // g's zeros can only be looked for by sampling (x - sin(x), 2 + sin(x) +
  // cos(x)): a failed test leaves continuity unknown rather than disproved.
  bool sampled_only = false;
};
struct DomainOutcome {
  enum class Kind : uint8_t { NotContinuous = 0, Undecided = 1, Decided = 2 };
  Kind kind = Kind::Decided;
  std::vector<DomainCondition> conditions;  // Decided only
};
// Where continuity or realness of e in `var` can break, as conditions.
DomainOutcome continuous_domain(const sym::Expr& e, std::string_view var);
// None when e is continuous and real on [min(a, b), max(a, b)], else a
// refusal; the ends are numbers as written (written_number_of), a double
// read as its shortest decimal.
PyResult continuous_on(const sym::Expr& e, std::string_view var, const PyObj& a, const PyObj& b);
PyResult continuous_on(const sym::Expr& e, std::string_view var, double a, double b);
// The sub-expressions that must not vanish where e is defined: the bases of
// negative powers, logarithm arguments, the cosine under tan and sec and the
// sine under csc and cot (each once per occurrence).
std::vector<sym::Expr> nonvanishing_factors(const sym::Expr& e);
// At most two coefficients in var, none holding var.
bool is_linear_in(const sym::Expr& u, std::string_view var);

// ---- Routines (one per row of the calculus table) ----------------------------------

PyResult hw_parse_expr(const HwCall& call, HwArgs args);
PyResult hw_fx(const HwCall& call, HwArgs args);
PyResult hw_number(const HwCall& call, HwArgs args);
PyResult hw_show(const HwCall& call, HwArgs args);
PyResult hw_compile(const HwCall& call, HwArgs args);
PyResult hw_at(const HwCall& call, HwArgs args);
PyResult hw_mp_diff(const HwCall& call, HwArgs args);
PyResult hw_poly_of(const HwCall& call, HwArgs args);
PyResult hw_real_roots_in(const HwCall& call, HwArgs args);
PyResult hw_continuous_on(const HwCall& call, HwArgs args);
PyResult hw_quad(const HwCall& call, HwArgs args);
PyResult hw_gl(const HwCall& call, HwArgs args);
PyResult hw_nsum(const HwCall& call, HwArgs args);
PyResult hw_verify_ratio(const HwCall& call, HwArgs args);
PyResult hw_improper_integral(const HwCall& call, HwArgs args);
PyResult hw_mass_points(const HwCall& call, HwArgs args);

}  // namespace ko::hw
