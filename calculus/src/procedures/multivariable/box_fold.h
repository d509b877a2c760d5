// Integrals over a box or a rectangle whose parts cancel about its middle:
// x y z + 1 over [-1e100, 1e100]^3 is 8e300 beside parts near 1e400, which
// no rule in doubles resolves. Folded about the middle of each side, the
// integrand loses what cancels in the expression itself (it folds to a
// constant), and the value is computed and judged on that fold where the
// plain rules leave it unresolved. Ordinary integrals, which do not cancel,
// never reach it and pay nothing.
#pragma once

#include <gmpxx.h>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "mp/bigfloat.h"
#include "py/value.h"
#include "sym/eval.h"

namespace ko::calculus {

// The sides of a box, exactly, in the order of its variables.
using ExactSides = std::vector<std::pair<mpq_class, mpq_class>>;

// The sides between the bounds (lo, hi, lo, hi, ...) as typed: each bound's
// typed number where it carries one, else its double exactly
// (exact_number_of); nothing where a bound is not finite, which leaves no
// side to fold. [1.3, 1.5] is 13/10 to 3/2, not the doubles' 1.3000000000000000444.
std::optional<ExactSides> typed_sides_of(const std::vector<PyObj>& bounds);

// e folded about the middle of each side in turn (folded_about_middle), the
// sum of its 2^d mirror images times the half widths (the box's volume
// times their mean), multiplied out: an expression in the same variables
// whose integral over [0, 1]^d is e's over the box. What is odd about the
// middle along an axis cancels whatever its size: x y z + 1 over
// [-h, h]^3 folds to 8 h^3, the divergence 2x + 2 to 16 h^3, and x y z to
// an exact 0, found as soon as the images cancel. An exact 0 as well where
// e is odd under the swap of two variables whose sides are the same (the
// curl g'(x) - g'(y) over a square), whose integral its swap meets with its
// negative. Bounded attempts, so that a large product costs little: nothing
// where the fold runs out of its work or fails, which proves nothing either
// way. The images cancel whether or not e has a value: 1/x and log(x^2)
// fold to 0 about the middle of [-1, 1], where neither has an integral.
// So a fold is handed on only where e is known real and continuous on the
// box (real_and_continuous): its refusal where e has a pole there or is
// not real, in the words of `where` ("box"), and nothing where that is not
// told.
Result<std::optional<PyObj>> folded_over_box(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides,
                                             std::string_view where);

// Whether e is odd under the swap of two variables whose sides are the
// same, within a bounded work: its integral over the box is then exactly
// 0, which the procedures show and the checks pass before any rule runs
// (the probe of an integrand that is 0 on the diagonal is costly too). As
// the fold, only where e is known real and continuous on the box, which the
// swap does not see (sqrt(x - y) - sqrt(y - x) is odd under it): the
// refusal where it is not.
Result<bool> zero_by_swap(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides,
                          std::string_view where);

// Whether e's integral over the box is plainly no exact 0 by a swap or
// the fold: the fold's images plainly do not cancel (images_plainly_apart),
// nor does e beside its swap of any two variables whose sides are alike,
// at a few points inside. The swap and the fold, whose multiplying out
// may take much of their bounded work, then need not be tried.
bool plainly_no_exact_zero(const PyObj& e, const std::vector<PyObj>& vars, const ExactSides& sides);

// e, a sum, without those of its terms that are no polynomial and whose
// integrals over the box their swap or fold (folded_over_box) shows an
// exact 0: a layer's odd part, (x - y) sqrt((x - y)^2 + 1e-12) beside 1
// over a square, whose map would leave that 0 to the rules' rounding and
// cost many times the rest. Nothing where no term, or every term, is so
// dropped.
Result<std::optional<PyObj>> zero_terms_dropped(const PyObj& e, const std::vector<PyObj>& vars,
                                                const ExactSides& sides, std::string_view where);

// An integrand's value in doubles at a point of its box (one coordinate per
// side); nothing where it has none there.
using ValueAtPoint = sym::FnRef<std::optional<double>(const std::vector<double>&)>;

// Whether the 2^d mirror images about the middle of each side of the box,
// the terms of the fold, plainly do not cancel at one of a few points
// inside: their sum in doubles passes a thousandth of the sum of their
// sizes, far beyond what the rounding of the points and values leaves of
// images that do cancel. The fold is then no exact 0, and need not be
// multiplied out (which may take much of its bounded work) to tell so.
// False where a value is missing.
bool images_plainly_apart(ValueAtPoint at, const std::vector<std::pair<double, double>>& sides);

// The box [0, 1]^d that a folded integrand is integrated over, as the lows
// and highs of its sides, Floats.
std::vector<PyObj> unit_box_bounds(size_t dimensions);

// A check's verdict on a value by one road: its residual, and whether it
// judged the value on the scale of the integrand's parts rather than in its
// own digits (judged_on_parts).
struct Verdict {
  PyObj residual;
  bool on_parts = false;
  // Whether the doubles held the scale of the parts (parts_held): where
  // they did not, nothing tells how far below its parts the value lies.
  bool parts_held = true;
  // Whether the check's search met a narrow feature that no cut of its
  // rules resolves (a ridge across the axes): its rules tell nothing.
  bool unresolved = false;
};

// Whether `got` is judged on the scale of the parts, `scale` being the rule
// of |f| (a Float): it is 0, or lies below kCancelledPart of the scale,
// where a rule of f keeps only its rounding of parts that cancel. A scale
// the doubles do not hold tells nothing but a 0 that the rules cancelled to.
bool judged_on_parts(const PyObj& got, const PyObj& scale);
// Whether `scale`, the rule of |f|, is a finite double.
bool parts_held(const PyObj& scale);

// Whether a check's residual is a number the engine accepts.
bool residual_passes(const PyObj& residual);

// The verdict where the fold shows the integral exactly 0: `got` passes
// only as 0, judged in its own digits, not on the parts.
Verdict exact_zero_verdict(std::initializer_list<PyObj> got);

// A check's plain road: its verdict at its first order alone, or with its
// higher orders where that order does not resolve the integrand.
using PlainVerdict = sym::FnRef<Result<Verdict>(bool high_orders)>;
// The same check's verdict on the folded integrand with every order it
// has; nothing where the integrand does not fold.
using FoldedVerdict = sym::FnRef<std::optional<Result<Verdict>>()>;
// The same check's residual of the value against the integral settled in
// its own digits (settled_cubature.h), with rules of its own orders.
using OwnDigitsResidual = sym::FnRef<PyResult()>;

// The residual of a value judged on the plain road alone, its first order
// and then its higher orders, where the value lies well above the size of
// its parts' rounding (not judged_on_parts, of parts the doubles held): the
// plain rules hold its digits, and the fold and the settling are never paid
// for. Where the value is judged on the parts, or the doubles did not hold
// their size (x y z + 1 over [-1e100, 1e100]^3, parts near 1e400), on the
// folded road, whose rules resolve what the plain ones read as 0 (x y + 1
// over [-1e10, 1e10]^2 is 4e20, not 0); where the folded road has no
// verdict in the value's own digits either (sin(x) over [0, 2 pi as a
// double] is 3e-32 beside parts of 4, and folds to parts that cancel as
// far), in its own digits (`own`), never on the parts; where the plain road
// did not judge it on the parts and the folded road has no verdict, the
// plain road's higher orders. An error of the plain road's first order
// passes on. Where the plain road's rules cannot resolve the integrand
// (Verdict::unresolved), the folded road's verdict where it has one (a curl
// odd about the middle folds to an exact 0), else the refusal as
// unverified: the value was not judged wrong, only not judged.
PyResult plain_or_folded_residual(PlainVerdict plain, FoldedVerdict folded, OwnDigitsResidual own);

// The value shown where the plain rules gave `shown` and `cancelled` tells
// whether they cancelled (shown_integral): there the folded integrand's
// instead, 0.0 where it folds to 0, else `integrate` of it (its rules over
// [0, 1]^d, shown as shown_integral shows them, telling whether they
// cancelled too), or its refusal in words (a value past the largest
// double). Where the folded rules cancelled as well, do not settle or
// break, or the integrand does not fold, the integral settled in its own
// digits (`own`, settled_cubature.h), or its refusal. `shown` itself where
// the rules did not cancel. A refusal of the fold passes on.
PyResult shown_folded(PyResult shown, bool cancelled, sym::FnRef<Result<std::optional<PyObj>>()> fold,
                      sym::FnRef<PyResult(const PyObj&, bool* cancelled)> integrate,
                      sym::FnRef<Result<BigFloat>()> own);

}  // namespace ko::calculus
