// The integral capabilities of the Calculus model: each implementation takes
// its inputs in the registry row's order and returns a Dict of outputs or a
// Value error that refuses; each residual_<key> is the verification that the
// capability's check hands to finish_with_check.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mp/bigfloat.h"
#include "procedures/integrals/vanishing_integral.h"
#include "py/value.h"

namespace ko::calculus {

// Definite integral and average value.
PyResult definite_integral(PyArgs args);
PyResult average_value(PyArgs args);
PyResult residual_definite_integral(const PyObj& inputs, const PyObj& outputs);
PyResult residual_average_value(const PyObj& inputs, const PyObj& outputs);

// Volumes and areas of squared integrands.
PyResult disk_volume(PyArgs args);
PyResult polar_area(PyArgs args);
PyResult residual_disk_volume(const PyObj& inputs, const PyObj& outputs);
PyResult residual_polar_area(const PyObj& inputs, const PyObj& outputs);

PyResult arc_length(PyArgs args);
PyResult residual_arc_length(const PyObj& inputs, const PyObj& outputs);

PyResult improper_integral(PyArgs args);
PyResult residual_improper_integral(const PyObj& inputs, const PyObj& outputs);

// The compiled integrand (an expression in var) for the quadrature on
// [a, b]: as it is, or, where its terms cancel there, evaluated with the
// bits the cancellation takes added.
PyResult quad_integrand(const PyObj& integrand, const PyObj& var, const PyObj& a, const PyObj& b);
// The same with its constants rounded at `bits` (0: the quadrature's own
// 20 digits) and evaluated with `extra` more bits (cancellation_extra_bits).
PyResult quad_integrand_at(const PyObj& integrand, const PyObj& var, std::optional<uint64_t> extra, uint64_t bits);
// The 20-digit quadrature of the compiled F from a to b (either order)
// through `points` (a list ordered from a to b, or None), as an output: its
// nearest double, or a value past the largest double in big floats, which
// shown_outputs words as too large in the output's own words.
PyResult quad_output(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& points);
// The same of F, the compiled `integrand` (an expression in var), and where
// its sums leave the value unresolved beside its parts (x + y + 1 along
// (t, t) over [-1e300, 1e300] is 2.8e300 beside parts of 1e600, which the
// sums read as 0), that value settled as the definite integral's is
// (cancelled_integral); where they do not resolve it at all, by
// unresolved_integral, which does not run again what the road before the
// sums (`road`) ran.
PyResult quad_output_settled(const PyObj& integrand, const PyObj& var, const PyObj& F, const PyObj& a,
                             const PyObj& b, const PyObj& points, const EarlyRoad& road = {});
// The integral of `integrand` (an expression in var) from a to b as the
// definite integral takes it, once the integrand is shown continuous there:
// between the ends as typed, through the peaks too narrow for nodes spread
// over the whole interval, parts that cancel settled in the value's own
// digits (cancelled_integral), and one the sums cannot resolve taken by
// unresolved_integral (0 where the integrand is 0 as written). An output
// value: a value beyond the doubles in big floats, for shown_outputs to word.
PyResult integral_of(const PyObj& integrand, const PyObj& var, const PyObj& a, const PyObj& b);
// The same value in the quadrature's sums' bits where its sums gave it,
// else as integral_of rounds it: a caller adding it to another integral
// rounds the total once, where the sum of the rounded parts may miss the
// nearest double of the total.
Result<BigFloat> integral_summed(const PyObj& integrand, const PyObj& var, const PyObj& a, const PyObj& b);

// None where the curve e (in var) is real at the middle of [a, b], whose
// derivative the caller has shown real and continuous there (a length or
// surface takes only that): such a derivative keeps e real all over [a, b]
// once it is real at one point, since a root, log or inverse sine whose
// argument leaves its range leaves a pole or a value that is not real in
// it. Else the refusal of the continuity test of e: log(x - 5) over [0, 1]
// has the derivative 1/(x - 5) and no real value.
PyResult real_beside_its_derivative(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b);
// s I for s > 1 (a volume pi I, a surface 2 pi I) where the quadrature of
// the compiled F over [lo, hi] through `points` refused I as too small for
// the doubles: I taken of F 2^-k, k the exponent of its size, so that its
// error is judged against that size, and s I scaled back exactly. A Float
// where s I is a normal double (e^-x over [709, 710]: I is 7.7e-309, the
// surface 2 pi I 4.8e-308); nothing where it lies below them too, or the
// samples tell no size.
std::optional<PyResult> scaled_beside_tiny_integral(const PyObj& F, double lo, double hi, const PyObj& points,
                                                    const BigFloat& s);

PyResult surface_area_revolution(PyArgs args);
PyResult residual_surface_area_revolution(const PyObj& inputs, const PyObj& outputs);
// The break points in (a, b) where F is exactly 0 at a sample or changes sign
// between samples (refined by bisection), over n equal sampling intervals.
PyResult sign_change_points(const PyObj& F, double a, double b, int64_t n);
// The same for an expression e in x, evaluated in doubles, as sorted
// doubles; none (no break points) where e cannot be evaluated at a sample
// (it overflows or leaves its domain there).
Result<std::vector<double>> sign_changes_of(const PyObj& e, const PyObj& x, double a, double b, int64_t n);
// The doubles as Float values.
std::vector<PyObj> float_values(const std::vector<double>& xs);
// The break points `points` and `more` (number values), in increasing
// order, each double once: of two at one double, the one that carries its
// exact place (a kink's, as a typed number carries it) is kept.
Result<std::vector<PyObj>> merged_points(std::vector<PyObj> points, const std::vector<PyObj>& more);
// The break points of a quadrature of g (an expression in x) over (a, b)
// for the peaks too narrow for nodes spread over the whole interval and the
// kinks (calculus:mass_points, each kink with its exact place where a double
// does not hold it), with the turns beside each point where one of `slopes`
// (expressions in x) changes sign: a bump of a curve adds length over a
// width the nodes step over, and its speed dips to a narrow valley at the
// bump's top, where its slope passes 0. Sorted; empty when there are no
// such points.
Result<std::vector<PyObj>> bump_break_points(const std::vector<PyObj>& slopes, const PyObj& g, const PyObj& x,
                                             const PyObj& a, const PyObj& b);
// The break points of the quadrature of a length element g (sqrt(1 + d^2)
// of a graph, the speed of a curve) on (a, b), a < b, sorted: where one of
// the slopes changes sign, since g has a narrow valley there when the slope
// is steep around it (e^x sin x far out: about e^-x wide), which the
// quadrature resolves only with a break point at its bottom; and the points
// of bump_break_points.
Result<std::vector<PyObj>> slope_break_points(const std::vector<PyObj>& slopes, const PyObj& g, const PyObj& x,
                                              const PyObj& a, const PyObj& b);

// Exact areas, volumes and centroid of polynomial regions.
PyResult area_between_curves(PyArgs args);
PyResult residual_area_between_curves(const PyObj& inputs, const PyObj& outputs);
PyResult area_enclosed_curves(PyArgs args);
PyResult residual_area_enclosed_curves(const PyObj& inputs, const PyObj& outputs);
PyResult washer_volume(PyArgs args);
PyResult residual_washer_volume(const PyObj& inputs, const PyObj& outputs);
PyResult shell_volume(PyArgs args);
PyResult residual_shell_volume(const PyObj& inputs, const PyObj& outputs);
PyResult centroid_region(PyArgs args);
PyResult residual_centroid_region(const PyObj& inputs, const PyObj& outputs);
// True (a Bool) when the rational polynomial F is >= 0 on all of [a, b].
PyResult nonneg_on_interval(const PyObj& F, const PyObj& a, const PyObj& b);
// The real roots strictly between a and b of the polynomial with these
// numeric coefficients (highest degree first), found at 30 digits, ascending.
PyResult mp_real_poly_roots(const PyObj& coeffs, const PyObj& a, const PyObj& b);

// Parametric curves and line integrals.
// The Tuple (X, Y) of the two component texts read in t.
PyResult parse_curve(const PyObj& xt, const PyObj& yt);
// The integral over t of an expression from t0 to t1 after the continuity
// test (0.0 for equal ends), through the bumps of `curve` (the Tuple of
// parse_curve) too narrow for nodes spread over [t0, t1].
PyResult curve_quad(const PyObj& integrand, const PyObj& curve, const PyObj& t0, const PyObj& t1);
PyResult parametric_arc_length(PyArgs args);
PyResult residual_parametric_arc_length(const PyObj& inputs, const PyObj& outputs);
PyResult line_integral_scalar(PyArgs args);
PyResult residual_line_integral_scalar(const PyObj& inputs, const PyObj& outputs);
PyResult line_integral_vector(PyArgs args);
PyResult residual_line_integral_vector(const PyObj& inputs, const PyObj& outputs);
PyResult parametric_slope(PyArgs args);
PyResult residual_parametric_slope(const PyObj& inputs, const PyObj& outputs);

}  // namespace ko::calculus
