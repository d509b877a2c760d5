// The test a multiple integral makes before any cubature: every factor of
// the integrand that must not vanish (a denominator, a logarithm's argument,
// the cosine under tan) keeps clear of zero on the whole closed domain.
// Product rules never place a node on the boundary or, for even orders, at
// the centre, so a singularity there goes unseen, and symmetric rules cancel
// it: 1/x over [-1, 1] x [0, 1] would "settle" on 0.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// Variables from outer to inner, each between two bounds that may depend on
// the variables before it (a region's curves in x).
struct IntegrationDomain {
  std::vector<std::string> vars;
  std::vector<sym::Expr> lo, hi;
};

// The box of the variables x, y[, z] between the numbers their bounds were
// written as (written_number_of: a typed decimal as typed; lo, hi pairs in
// that order).
Result<IntegrationDomain> box_domain(std::initializer_list<std::pair<PyObj, PyObj>> sides);
// The same of the variables named `vars`, between the doubles of `sides`.
Result<IntegrationDomain> box_domain(const std::vector<std::string>& vars,
                                     const std::vector<std::pair<double, double>>& sides);

// None when no must-not-vanish factor of the expression e vanishes, or is
// undefined, anywhere on the closed domain, or vanishes only where e is
// bounded and continuous (pole_points.h); else Value "the function is not
// continuous on the {where}", or hw::err_cancels_too_far where e's doubles
// near such a zero lose its value. One-variable factors are decided by the
// continuity test of one variable (exactly for polynomials); a factor linear
// in a variable is decided by its values on the two bounds of that variable;
// any other by a sampled grid with its edges, refined at local minima of
// its magnitude that its refinement cannot tell from 0 (a size small
// beside its largest is no zero); where that fails, the factor's zeros are
// located and e about them decides. `removable`, where given, tells whether
// some factor vanishes at such a removable point.
Status require_nonvanishing_factors(const PyObj& e, const IntegrationDomain& domain, std::string_view where,
                                    bool* removable = nullptr);

// Whether e is real and continuous on the closed domain, as an exact road
// (a value that a symmetry shows, an exact antiderivative) must know before
// it answers, where the rules would meet e's values: true where no factor
// that must not vanish vanishes (require_nonvanishing_factors, whose
// refusal passes on) and no root or other power of an exponent that is not
// an integer has a negative base, no logarithm a negative argument and no
// inverse sine or cosine one outside [-1, 1], each decided as the factors
// are; false where values too small for a double to hold their digits
// leave that untold. A value that is not real is refused in the words the
// rules in doubles give at such a point: "the expression is not defined
// there (ValueError)".
Result<bool> real_and_continuous(const PyObj& e, const IntegrationDomain& domain, std::string_view where);

// The second half of that test alone: whether no root or other power of an
// exponent that is not an integer has a negative base, no logarithm a
// negative argument and no inverse sine or cosine one outside [-1, 1] on the
// domain; false where that is not told, else its refusal.
Result<bool> arguments_in_range(const PyObj& e, const IntegrationDomain& domain);

// The same for a value that stands on e's form rather than its values (an
// integrand 0 as written, whose values are only the rounding of parts that
// cancel): e as written has no value where a factor that must not vanish
// reaches 0, whatever its values beside that point, and is refused there
// ("the function is not continuous on the {where}"), where
// real_and_continuous would take the point as removable.
Result<bool> real_and_defined(const PyObj& e, const IntegrationDomain& domain, std::string_view where);

}  // namespace ko::calculus
