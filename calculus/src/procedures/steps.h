// The vocabulary the Calculus procedures of every group are written in: the
// hand-written, sympy-named and mpmath-named routines called by name,
// methods of expressions, Dict access and building by key text, Tuples of
// variable names, and the small runtime steps (unpacking, calling a
// function value, mpf) that the groups share.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/value.h"

namespace ko::calculus::steps {

using Kwargs = std::initializer_list<std::pair<std::string, PyObj>>;

// A hand-written routine "module:name" called with positional arguments
// and keyword=value pairs; the second form for arguments built at run time.
PyResult hw(std::string_view key, std::initializer_list<PyObj> args, Kwargs kwargs = {});
PyResult hw(std::string_view key, PyArgs args);

// sympy.<name>(args...) and mpmath.<name>(args..., keyword=value...).
PyResult sympy(std::string_view name, std::initializer_list<PyObj> args);
PyResult mpmath(std::string_view name, std::initializer_list<PyObj> args, Kwargs kwargs = {});

// receiver.name(args...) for an Expr or a Poly.
PyResult method(const PyObj& receiver, std::string_view name, std::initializer_list<PyObj> args = {});

// "calculus:parse_expr"(text) in x, or with the given names.
PyResult parse(const PyObj& text);
PyResult parse(const PyObj& text, const PyObj& names);

// "calculus:at"(e, (var,), value): e at one point as a finite Float.
PyResult at(const PyObj& e, const PyObj& var, const PyObj& value);

// at(e, var, value), with the digits settled in ball arithmetic where the
// 30 digits of "calculus:at" cannot hold them (a derivative of (1 -
// cos(x))/x^2 at 1e-6, sin(10^300)); the 30-digit value where the balls
// do not settle. The errors are those of at(). A value below the normal
// doubles comes back as its double (0 for e^x at -800), for what only
// feeds a later step.
PyResult at_settled(const PyObj& e, const PyObj& var, const PyObj& value);
// at_settled for a value that is an output: where it lies beyond the
// doubles, past the largest (e^x/x at 756 is 2.8e325) or below the smallest
// normal one and not 0 (e^x at -740 is a subnormal with a few of its
// digits, at -800 it would read 0), its value settled in balls as an mpf
// (output_value), for the answer to refuse or show with a note in the words
// of the output; a 0 that is 0 stays 0. An overflow the balls cannot decide
// is err_intermediate_too_large; the other errors those of at().
PyResult at_shown(const PyObj& e, const PyObj& var, const PyObj& value);

// "calculus:at"(e, names, c1, ..., ck): e at a point of several variables as
// a finite Float, at 30 digits.
PyResult at_point_30_digits(const PyObj& e, const PyObj& names, const PyObj& point);
// "calculus:at"(e, names, c1, ..., ck) for several variables, with the digits
// settled in balls as at_settled does: the 30-digit value where the balls
// do not settle; the errors those of "calculus:at".
PyResult at_point_settled(const PyObj& e, const PyObj& names, const PyObj& point);
// at_shown at a point of several variables.
PyResult at_point_shown(const PyObj& e, const PyObj& names, const PyObj& point);
// e at the exact point (each coordinate the exact rational of its double)
// as sympy evaluates it: cos(pi*x) at 0.5 is 0, exp(x) - e at 1 is 0.
PyResult exact_at_point(const PyObj& e, const PyObj& names, const PyObj& point);
// Whether that value is 0: false where it is not or cannot be formed.
bool exactly_zero_at(const PyObj& e, const PyObj& names, const PyObj& point);
// v, the Float value of e at the point, as shown: unchanged where it is a
// normal double, 0 or beyond the doubles; where it is not 0 but lies below
// the normal doubles, its value as an mpf (output_value). A double of 0 is
// told from a true 0 by e's balls at the point and its exact value there
// (shown_float), or where the balls cannot take e (a power of a negative
// base) by its 30-digit value, whose exponent has room below the doubles.
PyResult shown_at_point(const PyObj& v, const PyObj& e, const PyObj& names, const PyObj& point);
// e settled in balls at the point (one number per name), where that settles
// to a finite double; nothing where it does not or the point is not numbers.
std::optional<double> settled_value_at(const PyObj& e, const PyObj& names, const PyObj& point);
// The same, except that a value the balls settle beyond the doubles comes
// back infinite, of its sign: finite, but too large for a double. Where the
// balls give no value, `undecided` tells that they could not decide one (a
// value beyond even their exponent range, such as exp(1e154), among the
// reasons) rather than met a pole, a value that is not real or none.
struct SettledAtPoint {
  std::optional<double> value;
  bool undecided = false;
};
SettledAtPoint settled_or_beyond_at(const PyObj& e, const PyObj& names, const PyObj& point);
// The derivative of the given order along the axis of names[axis] at the
// point, from e's Taylor jet in balls (no symbolic derivative taken),
// where that settles to a finite double; nothing otherwise.
std::optional<double> settled_partial_at(const PyObj& e, const PyObj& names, const PyObj& point, size_t axis,
                                         uint64_t order);

// A Tuple of Str variable names, such as ("x",).
PyObj names_of(std::initializer_list<std::string_view> names);
// The one-element Tuple (x,) holding the thread's symbol x.
PyResult names_x();

// d[key] for a key text.
PyResult item(const PyObj& d, std::string_view key);

// A Dict from (key text, value) pairs, in order.
PyObj dict(std::initializer_list<std::pair<const char*, PyObj>> pairs);

// The items of v when there are exactly `count` of them, else Value "unpack";
// a value that cannot be iterated gives the runtime's Type error.
Result<std::vector<PyObj>> unpack(const PyObj& v, size_t count);

// mpmath.mpf(v) at the working precision.
PyResult mpf(const PyObj& v);

// fn(arg) for a Function value.
PyResult call1(const PyObj& fn, const PyObj& arg);

}  // namespace ko::calculus::steps
