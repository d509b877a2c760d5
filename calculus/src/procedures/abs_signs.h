// Absolute values settled by the sign of their argument over a box: where
// balls show the argument of |u| positive all over the box, |u| is u there,
// and where they show it negative, -u. An integrand 0 on the box once they
// are (sqrt(x^2) - x over [0.5, 3.6], sqrt(x^2) is |x|) is then 0 as
// written, with no costlier road. A log of a product or a power hides the
// signs of its factors the same way: where each keeps its sign and their
// product is positive, log(f g) is log|f| + log|g| and log(u^p) is
// p log|u|, each |w| written as w or -w by its sign (log(x^2) - 2 log(x)
// over [0.4, 3.1] and log(2x) - log(2) - log(x) over [1, 2] are 0, and
// log(x y) is log(-x) + log(-y) where both are negative).
#pragma once

#include <gmpxx.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mp/ball.h"
#include "sym/expr.h"

namespace ko::calculus {

// e with each absolute value whose argument keeps one sign over the box
// (`sides`, one (lo, hi) per variable of `vars`, each widened outward by a
// double so that ends typed between doubles are inside) written without
// it; equal to e on the box. The sign is sought by balls over the box and,
// where one holds 0, over its halves in turn (16 cells at the most); an
// argument that changes sign there, or that balls do not take, keeps its
// absolute value. Logs of products and powers are settled the same way; a
// log whose argument is not shown positive stays as it is.
sym::Expr abs_signs_resolved(const sym::Expr& e, const std::vector<std::string>& vars,
                             const std::vector<std::pair<double, double>>& sides);

// The same over the half line [start, infinity) of var, the signs shown
// there by hw::sign_from (a polynomial's exactly, from its real roots;
// positive forms), a quotient of polynomials' by its numerator times its
// denominator: |x - 3| is x - 3 from 3 on, |1/x - 1/4| is 1/4 - 1/x from 4
// on, log(x^2) is 2 log(x) from 1 on. A zero of u is no matter where |u|
// becomes u or -u, and a log there has no value either way.
sym::Expr abs_signs_resolved_from(const sym::Expr& e, const std::string& var, const mpq_class& start);

// The sign balls show e of all over the box (`sides`, one (lo, hi) per
// variable of `vars`), its widest side halved while a ball holds 0 (16
// cells at the most): Positive or Negative where every cell shows that
// one, else Unknown.
BallSign sign_over_box(const sym::Expr& e, const std::vector<std::string>& vars,
                       const std::vector<std::pair<double, double>>& sides);

// Whether an absolute value or a log of a product or a power occurs in e: what
// abs_signs_resolved may settle.
bool has_sign_to_settle(const sym::Expr& e);

// The box that holds a domain whose variables' bounds are expressions of
// the variables before them (a region's y between g1(x) and g2(x)): each
// bound's ball over the box of those before it; nothing where a bound has
// no finite ball there.
std::optional<std::vector<std::pair<double, double>>> bounding_box(const std::vector<std::string>& vars,
                                                                   const std::vector<sym::Expr>& lo,
                                                                   const std::vector<sym::Expr>& hi);

}  // namespace ko::calculus
