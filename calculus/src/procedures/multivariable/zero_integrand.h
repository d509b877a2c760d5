// Integrands that are 0 as written: (x + y)^2 - x^2 - 2 x y - y^2, the curl
// of the vortex field away from its pole, the divergence of a charge's
// field away from the charge. Their integral is exactly 0, where the rules
// in doubles or big floats sum nothing but the rounding of parts that
// cancel, and refuse them as unsettled. The test is symbolic (the sums
// multiplied out over their common denominators, sym/vanishes.h), and its 0
// stands only where the integrand has a real value everywhere on the
// domain as written: a factor 0 as written gives the product no value where
// another factor has none, and there the integral is refused in words.
#pragma once

#include <optional>
#include <string_view>

#include "procedures/multivariable/region_continuity.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// Whether e is 0 as written (vanishes_as_written, integrals/vanishing_integral.h:
// multiplied out over its denominators, the Pythagorean identities made
// cancellations), or once its roots are read as symbols of their own: each
// power of a base b to an exponent q that is not an integer written as
// t^r b^n, t a symbol standing for b^(1/D), D the least common denominator
// of b's exponents, q = n + r/D and 0 <= r < D, and once multiplied out,
// each t^k with k >= D as t^(k mod D) b^(k div D): r^(-3/2) and r^(-5/2)
// become t r^-2 and t r^-3, which cancel against each other once r is
// multiplied out. Exact wherever b >= 0, where b^q = (b^(1/D))^r b^n; a
// power of a negative base is not real there, and the callers ask only of
// integrands known real. Within a bounded work: false where the test runs
// out of it, which proves nothing, and false says nothing of an identity
// neither form shows (log(x y) - log(x) - log(y)). A ball value away from 0
// at one point spares an everyday integrand the expansion.
Result<bool> vanishes_with_roots(const PyObj& e);
Result<bool> vanishes_with_roots(const sym::Expr& e);

// Whether e is 0 as written on the domain (vanishes_with_roots, once each
// absolute value whose argument keeps one sign over the box that holds the
// domain is written without it: abs_signs_resolved) and has a real value
// everywhere there (real_and_defined), so that its integral there is an
// exact 0. A factor 0 as written does not give the product a value where
// another factor has none: (sin(x)^2 + cos(x)^2 - 1) sqrt(-y) is refused in
// the words of real_and_defined, not 0. False where either is not shown.
Result<bool> zero_as_written(const PyObj& e, const IntegrationDomain& domain, std::string_view where);

// Refused where e has no real value somewhere on the domain, for a value
// that does not meet e's own (a region of no width, a surface's area
// element, which holds only f's partials, a field's divergence or curl):
// as written where e is 0 as written (real_and_defined), else where it is
// not real and continuous there (real_and_continuous); nothing where it is
// or that is not told.
Status require_real_as_written(const PyObj& e, const IntegrationDomain& domain, std::string_view where);

// The same for a road that meets e's poles in what it integrates (a
// surface's area element, whose partials hold them), where only e's values
// that are not real may hide: a root of a negative, whose square in the
// area element is real (sqrt(-y - 1)). e's factors that must not vanish
// are tested only where e is 0 as written, whose partials' values are its
// rounding.
Status require_real_values(const PyObj& e, const IntegrationDomain& domain, std::string_view where);

// e with each sum whose terms in the domain's variables add up, as written
// (vanishes_with_roots), to a rational of small denominator written as that
// rational beside its constant terms: (sqrt(4x) - 2 sqrt(x) + 1e-300) e^x
// is 1e-300 e^x, (sin(y)^2 + cos(y)^2 - 1 + 1e-20) is 1e-20. Its values are
// then the constant's, at a double's cost, where e's own are the rounding
// of parts that cancel a thousand bits below their terms, which only the
// costliest roads resolve. Equal to e wherever e is defined, and taken only
// where e is real and continuous on the domain (real_and_continuous, whose
// refusal passes on). Nothing where no sum is such a constant, or that is
// not told.
Result<std::optional<PyObj>> constant_sums_settled(const PyObj& e, const IntegrationDomain& domain,
                                                   std::string_view where);

// A check's witness to an integral 0 as written, from two orders of a rule
// of it, `coarse` and `fine`, and the size of its parts (the coarse rule
// of |f|): the residual min(|coarse|, |fine|) / size where either cancels
// to 1e-9 of the size, which passes; |fine| / size where they agree with
// each other to 1e-6 of the finer on more, which fails (a field with a pole
// inside the domain); nothing where they neither cancel nor agree, too
// wavy for the rule or holding only the rounding of parts that cancel, and
// there the 0 stands on the expression.
std::optional<double> zero_witness(double coarse, double fine, double size);

}  // namespace ko::calculus
