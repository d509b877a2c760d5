// Values at a point that a double cannot hold although they are finite:
// exp(710) sin(1) is about 1.9e308, past the largest double, yet the
// divergence of (e^x sin y, e^x cos y, z) there is 1. The 30-digit
// evaluation rounds such a value to an infinite double and calls it "not
// finite"; these helpers ask the balls (whose exponent range is far wider)
// only then, so an ordinary point pays nothing, and let the capability go on
// with what the value is needed for. At the other end, a value below the
// smallest normal double (e^-800) would be shown with only some of its
// digits or as 0: the balls tell such a value from a true 0.
//
// An output that a double cannot hold is handed to the check finisher as an
// mpf of its settled value, and shown_outputs, the one place that words
// such values, decides: a true infinity is "not finite", a value past the
// largest double refuses the answer as too large, one that a double holds
// in part (a subnormal) is shown as its nearest double with a note of its
// size, and one whose nearest double is 0 is shown as 0 with that note
// beside the output asked for, but refuses the answer where it is that
// output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pack.h"
#include "mp/ball.h"
#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

// Whether an error is the 30-digit evaluation's "the result is not finite":
// a value that overflowed the doubles, or one that is truly infinite.
bool is_not_finite_error(const PyErr& e);

// Value "{subject} is too large for double precision": a finite value,
// settled in balls or big floats, beyond the largest double.
PyErr err_too_large(std::string_view subject = "the result");
// Value "{subject} is about 2.6e-393, too small for double precision": a
// value of that size, not 0, whose nearest double is 0.
PyErr err_too_small(std::string_view subject, const BigFloat& size);
// The same for a positive value known by its natural logarithm, which lies
// below even the big floats' range (B(1e9, 1e9) is about 5.3e-602059996);
// where the exponent passes a long, the exponent itself is given to two
// digits (Q of e^-1e300 is about 10^(-4.3e299)).
PyErr err_too_small_by_log(std::string_view subject, const BigFloat& log_size);
// Value "{subject} is too small for double precision", where the size of
// such a value is not known.
PyErr err_too_small(std::string_view subject);
// "2.6e-393": the size of a value in a note or a refusal, to two digits.
std::string size_text(const BigFloat& v);

// The sign of the value of an attempt in balls: at sym::kFirstBallBits and
// then at four times as many bits while its ball holds 0 and other values,
// up to sym::kMaxBallBits or the work limit; Unknown where none decides,
// nothing where no precision gives a ball (e^(-1e308) is beyond the big
// floats' exponents). e^-1490 (a Hessian's D at x = -745) is Negative at
// the first bits, although its double is 0.
std::optional<BallSign> settled_sign(sym::BallAttempt attempt);

// Whether a value is 0 in exact arithmetic, where that tells it at once:
// e - e * 1, cos(pi/2) at the exact point are 0 to sympy, whose balls hold
// 0 at every precision. False says only that it did not tell.
using ExactZero = sym::FnRef<bool()>;
// A value v settled from `attempt` (within 2^-64 of its size, or of
// 2^-1100 below that) as an output value: v where it is a normal double or
// beyond the doubles; below the smallest normal double the mpf of its value
// settled in its own digits (output_value), but 0.0 where the balls show the
// value is 0 or cannot tell it from 0 at any precision, and the refusal
// that it cannot be verified where they give no value. A 0 whose ball holds
// 0 and other values at the first bits is asked of `exact_zero` before the
// balls climb: a textbook 0 of pi or e is then shown at once.
PyResult shown_float(double v, sym::BallAttempt attempt, ExactZero exact_zero);
PyResult shown_float(double v, sym::BallAttempt attempt);
// The value of a ball settled from `attempt` (settled_ball) as an output:
// its nearest double where that is a normal double, the mpf of its midpoint
// past the largest double, and below the smallest normal one as shown_float
// shows it (a 0 that is 0 stays 0).
PyResult shown_settled(const Ball& settled, sym::BallAttempt attempt, ExactZero exact_zero);
// An exact number v (a Rational, a root, a sum of them) as an output, from
// `shown`, its value as the capability rounds it: that value where it is a
// normal double, or 0 where v is 0 itself; otherwise (the rounding
// overflowed, or lies below the normal doubles) v itself in big floats, a
// Rational exactly and anything else settled in balls (output_value). The
// rounding's error where v cannot be taken so.
PyResult exact_output(PyResult shown, const PyObj& v);
// An output value as a double for the arithmetic that follows it: an mpf's
// nearest double (infinite past the doubles, a subnormal or 0 below them).
Result<double> output_double(const PyObj& v);

// ---- Outputs beyond the doubles ----------------------------------------------

// v as an output value: its Float where v rounds to a normal double or is 0,
// otherwise an mpf that holds v as it is (a value beyond the doubles, or a
// true infinity), for shown_outputs to word.
PyObj output_value(const BigFloat& v);
// Whether an output value is such an mpf.
bool is_beyond_doubles(const PyObj& v);
// An output value past even the big floats' range, known to be finite (e^x
// at x = 2.65e39), of the given sign: the largest big float, which
// shown_outputs words as too large.
PyObj output_past_range(bool negative);
// |v| and -v for an output value, an mpf kept as one.
PyResult output_abs(const PyObj& v);
PyResult output_neg(const PyObj& v);
// v rounded once to the nearest double, a subnormal or 0 below the normal
// doubles and infinite past the largest.
double nearest_double(const BigFloat& v);
// Whether every number the ball holds has one sign and one nearest double
// (an infinity past the largest double, a 0 below the smallest subnormal):
// its midpoint then rounds once to the value's double. A ball that holds 0
// has no such double, nor one that straddles the halfway point between two.
bool ball_has_one_nearest_double(const Ball& b);
// Whether every number the ball holds lies within 2^-1075, half the
// smallest subnormal, of 0: each rounds to 0.0, the value's correctly
// rounded double whether or not it is 0 itself.
bool ball_rounds_to_zero(const Ball& b);
// Whether output_value of the ball's midpoint is right in all it shows: the
// ball has one nearest double, and where that is not a normal double, it
// lies within 2^-64 of its own size as well (the digits of its words).
bool ball_settles_output(const Ball& b);

// The ball of an attempt settled as sym::sym_settle settles it (within
// 2^-64 of its size, or of 2^-1100 below that) and, where it lies below the
// normal doubles and has left 0 behind, until it is within 2^-64 of its own
// size where the bits allow: its midpoint is the value, kept with its
// exponent, which may be far beyond the doubles' (shown_settled shows it).
// The attempt's issue where it has none; Imprecise where the balls do not
// settle.
sym::BallValue settled_ball(sym::BallAttempt attempt);

// The outputs as they are shown, and what is said beside each.
struct ShownOutputs {
  PyObj outputs;
  std::vector<ResultNote> notes;
};
// Every mpf number of `outputs` (a Dict; its values, and the items of a List
// or Tuple value, are looked at) made a Float, by one rule for every output:
// - a NaN or an infinity refuses the answer as "the result is not finite";
//   a value past the largest double as err_too_large, the first such output
//   named (output_words, output_item_words of a list's item);
// - a value a double holds in part, a subnormal, becomes its nearest double
//   with the note "erfc(x) is about 5.2e-319, below the smallest normal
//   double" (so does a subnormal Float a procedure hands over);
// - a value whose nearest double is 0 becomes 0 with the note "Q is about
//   2.9e-345, below the smallest double", except in `asked`, the output the
//   answer is for: where that is such a value (or a list of nothing else)
//   the answer is refused as err_too_small of it (of the list's first item).
// A 0 is shown as 0, never -0; other values are kept as they are.
Result<ShownOutputs> shown_outputs(std::string_view capability, std::string_view asked, const PyObj& outputs);
// The words of an output of a capability in a sentence ("the intercept",
// "erfc(x)"), and of its item i (from 0) where the output is a list ("the
// second component of the curl", "x_3"); the output's own name where no
// words are kept for it.
std::string output_words(std::string_view capability, std::string_view output);
std::string output_item_words(std::string_view capability, std::string_view output, size_t i);

// A quadrature's value as it came, but its "the integral is not finite" (a
// sum past the doubles of an integrand continuous on a bounded interval,
// whose integral is finite) refuses the answer as err_too_large in the
// words of the capability's output.
PyResult quad_within_doubles(PyResult quad, std::string_view capability, std::string_view output);

// "calculus:quad" of the compiled f over [a, b] through the break points
// `points`, where f is continuous on the closed interval: its Float, or
// where the value lies beyond the doubles (past the largest double, or below
// the smallest normal one where f's samples agree) that value in big floats
// as an output value (output_value). Other refusals pass on.
PyResult quad_beyond_doubles(const PyObj& fn, const PyObj& a, const PyObj& b, const PyObj& points);

// Value "an intermediate value is too large for the arithmetic used": a
// value on the way to the result that overflows the doubles and that the
// balls cannot settle either (exp(1e154) is beyond their exponent range).
PyErr err_intermediate_too_large();

// "calculus:at"(e, names, c1, ..., ck) as a test that e is defined (and
// real) at the point: where its value is finite but beyond the doubles
// (the balls settle it), e is defined there; where the balls cannot decide,
// err_intermediate_too_large; every other error of the evaluation passes on,
// "the result is not finite" of a true infinity (log at 0) among them.
Status defined_at_point(const PyObj& e, const PyObj& names, const PyObj& point);
// The same at one point of the variable var (a symbol).
Status defined_at(const PyObj& e, const PyObj& var, const PyObj& value);

// at_point_settled, except that a value the balls settle beyond the doubles
// comes back as an infinite Float of its sign, to be tested against 0 or
// combined in balls (quotient_at_point settles the quotient then). Where
// the balls give nothing, the 30-digit value or its error, but
// err_intermediate_too_large for an overflow the balls cannot decide.
PyResult at_point_settled_or_beyond(const PyObj& e, const PyObj& names, const PyObj& point);

// The 30-digit evaluation's error where the balls gave no value: its "not
// finite" of a value they could not decide is err_intermediate_too_large.
PyErr unsettled_error(PyErr evaluation, bool undecided);

// e at the point with 30 significant digits, as "calculus:at" evaluates it
// (and with its errors, err_intermediate_too_large for an overflow the balls
// cannot decide), but kept as an mpf, whose exponent range has room for
// values beyond the doubles: for comparisons of such values, made at a
// working precision above 53 bits (below it mpf arithmetic gives doubles).
PyResult at_point_mpf(const PyObj& e, const PyObj& names, const PyObj& point);

}  // namespace ko::calculus
