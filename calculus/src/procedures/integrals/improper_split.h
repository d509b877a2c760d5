// An integrand on [a, infinity) cut at the last kink of its absolute values
// and written on the tail past it as it is there: |u| as u or -u by the
// sign u keeps, logs of products split by their factors' signs, and parts
// 0 as written dropped. sqrt(x^2) - x + e^-x from -1 is its integral over
// [-1, 0] plus that of e^-x from 0; the typed form leaves the decay test a
// limit it cannot take and the quadrature parts that cancel in every digit
// it has, with the kink between its nodes.
#pragma once

#include <gmpxx.h>

#include <optional>

#include "py/result.h"
#include "py/value.h"
#include "sym/expr.h"

namespace ko::calculus {

// Where a stretch up to a kink ends and the tail past it starts: the
// kink's own place where that is a rational number the signs settle from
// (1/10, 1e-10000, 4 for 1/x - 1/4), else the least double past the zero
// (sqrt(2)); `x`, its nearest double.
struct Cut {
  double x;
  mpq_class place;
};

struct ImproperSplit {
  // Where the tail starts: the last zero inside (a, infinity) of an
  // absolute value's argument that is a quotient of rational polynomials
  // beside which the integrand has not faded (hw::significant_kinks: past
  // that the improper road's layout takes no break point either, and the
  // integrand as typed goes that road); nothing where the tail starts at a.
  std::optional<Cut> cut;
  // e on the tail with its absolute values and logs settled by the signs
  // they keep there (abs_signs_resolved_from): equal to e there, what its
  // domain is tested on.
  sym::Expr settled;
  // `settled` with its parts 0 as written dropped (zero_parts_dropped): the
  // tail's integrand.
  sym::Expr tail;
};

// The split of e (in x) from A, the start as typed (a its double); nothing
// where e has no kink to cut at, no sign to settle and no part to drop
// there, which an everyday integrand learns at the cost of a few values in
// doubles.
Result<std::optional<ImproperSplit>> improper_split(const sym::Expr& e, double a, const mpq_class& A);

// The tail's start: the cut, or a where there is none; and as typed.
double tail_start(const ImproperSplit& split, double a);
mpq_class tail_start_typed(const ImproperSplit& split, const mpq_class& A);

// The cut as a number value: its double carrying its place, the end up to
// which the stretch before it is integrated.
PyObj cut_value(const Cut& cut);

}  // namespace ko::calculus
