// What every capability's check has in common: the generic finisher that
// turns an implementation's result and its verification's residual into the
// engine's NativeOutcome, and the residual functions the verifications share.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/pack.h"
#include "engine/result.h"
#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko::calculus {

// A capability's own verification: (inputs dict, outputs dict) -> residual.
using VerifyFn = PyResult (*)(const PyObj& inputs, const PyObj& outputs);

// The relative error at which a check passes: the engine's threshold for
// every capability.
inline constexpr double kAcceptResidual = kCheckThreshold;

// The output an answer of the capability is asked for: its pack record's
// primary output, which the answer names as its target; empty for a key
// the pack lacks. The pack stands above the procedures, so this is defined
// where it is loaded (lib/calculus_model.cpp).
std::string_view asked_output(std::string_view capability);

// A Value error becomes the refusal; any other error, or a result that is not
// a Dict, an internal failure; a Dict becomes its (name, JSON) pairs as
// shown_outputs shows them for the capability and its asked output (a value
// beyond the doubles refused or noted in its words), with the guarded
// residual of `verify` judging the values shown.
NativeOutcome finish_with_check(std::string_view capability, const PyResult& result, const TypedInputMap& inputs,
                                VerifyFn verify);
// The same for a run that names no capability.
NativeOutcome finish_with_check(const PyResult& result, const TypedInputMap& inputs, VerifyFn verify);

// max(0, |got - expected| / max(1, |expected|) - tol) in complex arithmetic;
// values that are not numbers and NaN give 1.0.
PyResult rel_residual(const PyObj& got, const PyObj& expected, const PyObj& tol);
PyResult rel_residual(const PyObj& got, const PyObj& expected, double tol);
// The residual of a value computed as a sum whose parts are much larger than
// their total: max(0, |got - expected| / max(|expected|, 0.001 * scale,
// DBL_MIN) - tol), scale being the size of the parts (the sum of their
// absolute values); the double reference keeps the rounding of its parts,
// not of its total, and a small sum is judged on its own scale, not on 1.
// An exact 0 of parts of size 0 is judged against 1.
PyResult scaled_residual(const PyObj& got, const PyObj& expected, const PyObj& scale, double tol);
// The residual against a reference right in its own digits to well within
// tol (exact arithmetic, a ball settled far below the tolerance, or a double
// formed without cancellation), judged on the reference's own scale:
// max(0, |got - expected| / d - tol), d being max(|expected|, DBL_MIN) for
// a nonzero reference and 1e-3 for an exact 0, so a small value must be
// right in its own digits (1e-5 within 1e-9 of itself, not within 1e-9
// absolutely) and a zero within 1e-12. Below the smallest normal double,
// where a value holds fewer digits, that is the scale. Values that are not
// finite numbers give 1.0.
PyResult settled_residual(const PyObj& got, const PyObj& expected, double tol);
// The residual of a value below the normal doubles, shown as its nearest
// double (a subnormal, which holds only some of its digits), against a
// reference that holds its digits (a big float settled or scaled to its
// size, or a quotient of such): the value must lie within half the
// subnormals' spacing, 2^-1075, and tol of the reference's size of it,
// max(0, (|got - expected| - 2^-1075) / |expected| - tol), so that each
// digit it shows is right (-1.665e-321, not -1.67e-321, for -1.6667e-321),
// where settled_residual, on the scale of the smallest normal double,
// passes any subnormal near it. A reference of 0 passes only 0; values that
// are not finite numbers give 1.0.
PyResult subnormal_residual(const PyObj& got, const PyObj& expected, double tol);
// The residual of `got`, a value shown, against a reference that holds
// 2^-reference_bits of itself (a big float settled to that): 0 where got
// lies within half a unit of the last place of a double the size of the
// smaller of the two (half the subnormals' spacing below them; below a
// power of two the doubles lie half as far apart) and what the reference
// holds, so that every digit shown is right; beyond that, kAcceptResidual times
// the distance in those units, which fails the check (the double beside the
// nearest one fails, unless the value lies within what the reference holds
// of halfway between them). A reference of 0 passes only 0; values that are
// not finite numbers give 1.0.
PyResult last_digit_residual(const PyObj& got, const BigFloat& reference, long reference_bits);
// An integral against a reference right to about 1e-15 of `magnitude`, the
// integral of |f| (the reference's own size for an integrand of one sign;
// for a sum of parts, the sum of their sizes):
// max(0, |got - expected| / d - tol), d = min(max(1, |expected|),
// magnitude), floored at the smallest normal double. Where |expected| >= 1
// that is rel_residual's judgement; below 1 a small integral that does not
// cancel (e^(-50x) on [1, 2] is 3.9e-24) is judged in its own digits, one
// that cancels at the size of what cancels. A NaN magnitude (none known)
// gives d = max(1, |expected|). Values that are not finite numbers give 1.0.
PyResult integral_residual(const PyObj& got, const PyObj& expected, double magnitude, double tol);
// The same with the magnitude computed only where it decides anything: a
// value within tol of the reference's own size passes without it.
PyResult integral_residual(const PyObj& got, const PyObj& expected, const std::function<double()>& magnitude,
                           double tol);
// An integral of one sign (or a sum of such, a volume, an area) against its
// reference, which is then right in its own digits: integral_residual with
// the reference's own size as the magnitude.
PyResult one_sign_integral_residual(const PyObj& got, const PyObj& expected, double tol);
// The largest settled_residual of corresponding items; 1.0 for different
// lengths or items that cannot be read.
PyResult settled_vector_residual(const PyObj& got, const PyObj& expected, double tol);
// The largest rel_residual of corresponding items; 1.0 for different lengths.
PyResult vector_residual(const PyObj& got, const PyObj& expected, const PyObj& tol);
// The largest element, or 0.0 for an empty sequence.
PyResult max_or_zero(const PyObj& values);
// The value as a Float, or Value "{name} is not finite".
PyResult require_finite(const PyObj& value, const PyObj& name);
PyResult require_finite(const PyObj& value, const char* name);

// The diagnostic text of an error: Kind or Kind("message").
std::string pyerr_debug(const PyErr& e);
// A double in plain decimal with the fewest digits that read back: 1, 0.0000001, NaN, inf.
std::string plain_decimal(double x);

}  // namespace ko::calculus
