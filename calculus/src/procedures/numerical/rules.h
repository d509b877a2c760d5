// What the rule capabilities (Riemann sums, the composite midpoint,
// trapezoid and Simpson rules, Gauss-Legendre) and their checks share: the
// input check and parse, the composite nodes and weights, the integrand at
// the nodes in multiprecision, the reference integral, and the weighted sum
// in doubles that the checks recompute with.
#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "py/value.h"

namespace ko::calculus::numerical {

// The composite rules by their kind word.
enum class RuleKind { Midpoint, Trapezoid, Simpson };

struct RuleSetup {
  PyObj expr;  // the integrand parsed in x, its squares read
  PyObj h;     // (b - a) / n, a Float
  PyObj n;     // int(n)
};

// Refuses, in this order, an n that is not a whole number from 1 to 100000
// and an interval without a < b, then parses f with its squares read
// (square_bases.h; a refusal passes on), then an interval whose length
// b - a overflows the doubles.
Result<RuleSetup> rule_setup(const PyObj& f, const PyObj& a, const PyObj& b, const PyObj& n);

struct NodesWeights {
  std::vector<double> xs;
  std::vector<double> ws;
};

// The nodes and weights of the composite rule on n equal subintervals, in
// double arithmetic in a fixed order of operations, so that a procedure and
// its check build the same numbers to the last bit: a + (k * h) (midpoint
// a + ((k + 0.5) * h)), the last b itself, and Simpson weights (h / 3) * c. a and b are read as
// doubles (the engine hands them over as Floats), n as a count.
Result<NodesWeights> composite_rule(const PyObj& a, const PyObj& b, const PyObj& n, RuleKind kind);

// The integrand of a rule at the ends of [a, b] as their numbers were
// typed: a node that is the double a or b takes the number written there
// (written_number_of the end's value: the number typed for it, or the
// rational of a plain double's shortest decimal), substituted into f exactly, so
// that the end and the same number typed inside f are one number wherever
// f is evaluated at the end: acos(x/0.37) at 0.37 is acos(1) = 0, where
// the double nearest 0.37 would give 1.5e-8 (and the double nearest 4.2
// an acos of more than 1); (13.1 - x)^(1/3) at 13.1 is 0, not a cube root
// of 3.6e-16; sqrt(11.211 - x) there is 0, not the root of a negative
// number. Each such end's f is a constant expression, or where that is no
// number (log(x - 0.7) at 0.7), f's error at the end; elsewhere the node
// is the double, as every other node is.
struct TypedEnds {
  double a = NAN, b = NAN;  // no ends: every node is the double it is
  // None where the double is the typed number itself.
  PyResult at_a = PyObj::none(), at_b = PyObj::none();
};
Result<TypedEnds> typed_ends(const PyObj& expr, const PyObj& a, const PyObj& b);

// The bits that evaluations of expr (in x) on [a, b] lose to cancellation
// beyond what a precision keeps ((1 - cos x)/x^2 near 1e-5 loses 34):
// cancellation_extra_bits, 0 where they lose little.
// `saw_only_zero`, where given, tells that the probe saw nothing but 0 at
// every point (cancelled_bits): an integrand 0 as written, whose values
// at any bits are the rounding of its parts.
Result<uint64_t> cancelled_between(const PyObj& expr, const PyObj& a, const PyObj& b, bool* saw_only_zero = nullptr);

// The integrand compiled in x in its multiprecision mode and evaluated at
// mpf(x_i) for each node at 20 digits, with `extra` bits more (those its
// cancellation between the nodes takes, cancelled_between), a node at an
// end of [a, b] as `ends` says; each value times its weight w_i (no
// weights: the values alone) rounded to that precision, 70 bits where
// nothing is added, and the terms summed as mpmath.fsum sums them: an mpf
// at that precision. The first node where f fails, or is not a finite big
// float, gives its error (err_not_finite_at). The working precision found
// on entry is back on every path.
PyResult mp_sum_at(const PyObj& expr, std::span<const double> xs, std::span<const double> ws, const TypedEnds& ends,
                   uint64_t extra = 0);
// The same sum with the sizes of its terms added up (each |w_i f(x_i)|, or
// |f(x_i)| without weights), in doubles: how far the sum cancels.
struct SizedSum {
  PyObj value;
  double size;
};
Result<SizedSum> mp_sized_sum_at(const PyObj& expr, std::span<const double> xs, std::span<const double> ws,
                                 const TypedEnds& ends, uint64_t extra = 0);

// A rule's sum `sum` (its 20 digits, the weights applied) as shown: where
// its terms, whose sizes add up to `size`, cancel past what those digits
// keep of a double (x over [-0.7, 0.7] in 7 steps sums to -1.1e-17 from
// terms of 0.1, and its 20 digits hold 6 of those 17), the sum of w_i f(x_i)
// settled in balls at the exact nodes and weights (the ends as typed), so
// that every digit shown is right; Value "the sum cannot be computed
// reliably" where the balls do not settle, or cannot take f.
PyResult settled_where_cancelled(const PyObj& expr, std::span<const double> xs, std::span<const double> ws,
                                 const TypedEnds& ends, const PyObj& sum, double size);

// A rule's sum as shown: the sum of w_i f(x_i) at 20 digits with `extra`
// bits more (mp_sized_sum_at), or with `step` the sum of f(x_i) times
// step at the caller's precision. Where its terms cancel past those digits,
// it is taken at the bits that the rounding scales of its nodes in doubles
// (rounding_scale_at) ask for its digits to hold, planned from its sum in
// doubles (cos x at 1001 nodes over [0, 6.28318] sums to -5.3e-6 from terms
// of 4 and takes about 100 bits), or, where that cancels past the doubles
// too, from a guess below them and then from what the sum itself tells; a
// node without a scale (sin 3x at the double nearest pi) has its term taken
// in balls, and a sum that no rounding scale holds is settled in balls
// (settled_where_cancelled).
PyResult shown_rule_sum(const PyObj& expr, std::span<const double> xs, std::span<const double> ws,
                        const TypedEnds& ends, uint64_t extra, const std::optional<PyObj>& step = std::nullopt);

// The rule's exact integral: continuity on [a, b] first, then the integral
// as the definite integral takes it (integral_of): between the ends as
// typed, 0 where the integrand's parts cancel to 0 (x - 0.5 over [0, 1]),
// settled in its own digits where they cancel to a small value. Refusals of
// either pass on; a value beyond the doubles comes as an output value in
// big floats, for the check finisher to word.
PyResult exact_integral_quad(const PyObj& expr, const PyObj& a, const PyObj& b);

// math.fsum of w * f(x) over the pairs of weights and nodes (as long as the
// shorter list), f the integrand's text (its squares read) or its
// expression in x, a node at the end a or b of the rule's interval taken
// as typed (typed_ends), with f compiled for evaluation in doubles, or,
// with `probe_cancellation`, where it cancels between the nodes in big floats
// with the bits that takes, each value rounded once to a double; and where
// the doubles overflow at a node (e^x past 709.78), in big floats too. With
// the sum of the products' sizes, to which the total is right (each product
// carries its own rounding); the unverified refusal when f fails at a node
// or the sum overflows.
struct WeightedSum {
  double total;
  double size;
};
Result<WeightedSum> float_weighted_sum(const PyObj& text, std::span<const double> xs, std::span<const double> ws,
                                       const PyObj& a, const PyObj& b, bool probe_cancellation = true);

// Value "the interval needs a < b".
PyErr err_interval();

// Why expr has no finite big-float value at a node: the evaluation's own
// error where it is not defined there or truly infinite (log x at 0, "the
// result is not finite"); where it is finite but past even the big floats'
// exponents (e^x at 5e299), err_intermediate_too_large.
PyErr err_not_finite_at(const PyObj& expr, const PyObj& node);

}  // namespace ko::calculus::numerical
