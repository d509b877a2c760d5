// An integrand that bends within a layer far thinner than its domain:
// sqrt(1 + x^2 + y^2) between y = x and y = x^2 over [1e6, 1e6 + 1] is |y|
// but within some 1e6 of y = 0, beside a side 1e12 long. The rules' nodes,
// their check's, and every search of them step over the bend, and agree on
// a value wrong from its 12th digit (5.000010000052397e+23 for
// 5.0000100000735654e+23); sqrt(1 + y^2) over [0, 1] x [0, 1e6] alike. Such
// an integrand holds a root (a power that is no integer) or a log of a Q
// quadratic in one variable t, Q = A t^2 + B t + C, whose complex roots
// t0 +- i c lie far closer to t's side than its length: Q is
// A ((t - t0)^2 + c^2), near 0 within c of t0 and a square far from it.
// Written t = t0 + c sinh(s), Q is A c^2 cosh(s)^2 and dt = c cosh(s) ds:
// the bend is gone, and the side in s, some 2 log(length / c) long, holds
// a function that grows smoothly toward its ends, which the rules resolve;
// under a log or a root other than an odd power of sqrt, cosh(s) keeps a
// zero pi / 2 off the real s, and the side in s is taken in pieces a few
// units long. A layer so thin that f departs from its limit to a digit
// only over a core about its middle is taken as the limit, cut at the
// middle, and the departure mapped over the core alone. A layer along a
// line across the axes of a rectangle or a box ((x - y)^2 + c^2) is cut
// along its line, each piece taking the layer on a face.
#pragma once

#include <optional>

#include "procedures/multivariable/region_continuity.h"
#include "py/result.h"
#include "py/value.h"

namespace ko::calculus {

// How close to its side, against the side's length, the roots of a
// quadratic under a root or a log lie where the integrand bends within a
// layer the rules may step over: the product rules over a side resolve a
// bend a few hundredths of it wide, and one a ten-thousandth wide keeps
// them from settling; thinner ones they step over.
inline constexpr double kThinLayer = 1e-3;

// The integrand over [0, 1]^d, in the domain's variables, whose integral
// there is e's over `domain` (each variable between bounds in the
// variables before it: a rectangle's or a box's numbers, a region's curves
// in x): each variable along which e bends within a thin layer (a root or
// a log of a quadratic in it whose roots lie within `thinner_than` of its
// side's length from the side, at every point of the other variables the
// layer's place and width depend on, over a grid of them) written through
// its layer, t = t0 + c sinh(s), and every side moved onto [0, 1], as
// typed; a layer whose core alone departs from its limit to a digit, as
// that limit and the departure; over a box, the pieces of the box cut
// along a layer's line across the axes (one a tenth of the box thick or
// thinner), each so written along it, summed.
// Nothing where e bends within no such layer, nor where the only layers
// lie under odd powers of sqrt and are so thin that no double keeps their
// effect, at or beyond an end of their side (sqrt(1 + y^2) over
// [0, 1e100]: the rules as typed take their smooth limit) or inside it
// thinner than some 1e-50 of the side (over [-1e150, 1e150], whose kink
// the roads as typed cut or fold). Refused in words where e bends within
// one, but the layer cannot be so written:
// balls do not show its width above 0, nor its middle on one side of each
// end of its side, over the whole domain, or two layers along one
// variable differ, or its side in s would take more than a bounded
// number of pieces, or a layer's place depends on a variable whose own
// map depends on it.
Result<std::optional<PyObj>> mapped_through_thin_layers(const PyObj& e, const IntegrationDomain& domain,
                                                        double thinner_than = kThinLayer);

// Whether a layer of thinness r (its distance over the side's length)
// moves the integral by less than 2^-70 of its parts, the integral of |f|,
// which no value the rules show beside them keeps: the bend changes f
// within some r of the side, by r^e of f's size there against the side's,
// e = 2 p + 1 under a power p (2 for sqrt(c^2 + t^2), beside |t|, with a
// log more) and 1 under a log; about a point of d axes, e = d + 2 p.
// sqrt(1 + y^2) over [0, 1] x [0, 1e100] is 5e199 to every digit. A power
// p <= -1/2 is a peak the layer holds all of.
bool negligible_layer(double r, double e);

// The refusal of a bend within a layer the rules step over and no map
// takes away.
PyErr err_unmapped_layer();

// The refusal of a layer mapped away whose last digit the pass to the
// nearest double left open: the rules close in on its map too slowly (the
// area element of 5.5 sqrt(1e-12 + x^2) (x^2 + y^3) over [-2, 2]^2, which
// turns within a fraction of the layer, showed a value 12 units off).
PyErr err_layer_left_open();

// e's limit as the width of its one thin layer goes to 0, where the layer
// no other variable moves is so thin inside its side that the limit holds
// to every digit but over a core about its middle, and is one smooth
// function through it (the area element of sqrt(1e-30 + x^2) (x^2 + y^2),
// whose limit is that of |x| (x^2 + y^2), smooth through x = 0 as its
// slope's square is): the limit over the domain as typed, which the rules
// take as any smooth integrand, and e's departure from it over [0, 1]^d,
// mapped through the layer over the core, which no rule over the domain
// sees and which moves the integral by some c of its size. e's integral is
// the limit's and the departure's. Nothing for any other e.
struct LimitBesideLayer {
  PyObj limit, departure;
};
Result<std::optional<LimitBesideLayer>> limit_beside_thin_layer(const PyObj& e, const IntegrationDomain& domain);

// Whether e bends within such a layer over `domain`, mapped or not.
bool bends_within_thin_layer(const PyObj& e, const IntegrationDomain& domain);

}  // namespace ko::calculus
