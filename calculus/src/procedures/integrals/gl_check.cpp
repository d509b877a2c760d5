// The check integral, and the measure of how many bits an integrand loses
// to cancellation on an interval.
#include "procedures/integrals/gl_check.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "handwritten/sym_access.h"
#include "mp/mpf.h"
#include "procedures/helpers.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/numeric.h"
#include "sym/ball_jets.h"

namespace ko::calculus {

using namespace steps;

namespace {

// The error that one rounding unit of the working precision grows to in
// the value of e at x (log2, relative to 1), and that value; nothing where
// e has no ball there (a pole, a value out of range) or none that holds any
// of its own bits within kMaxLostProbeBits.
constexpr uint64_t kMaxLostProbeBits = 4096;

struct Growth {
  double log2_growth;
  double value;
};

std::optional<Growth> rounding_growth_at(const sym::Expr& e, std::string_view var, double x) {
  for (uint64_t p = sym::kFirstBallBits; p <= kMaxLostProbeBits; p *= 2) {
    sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(e, sym::BallTaylorSeed{var, x}, 0, p);
    if (!jet.ok()) {
      if (jet.issue() == sym::BallIssue::Imprecise) continue;
      return std::nullopt;
    }
    const Ball& ball = jet.value()[0];
    std::optional<long> excess = ball_excess_bits(ball, sym::kSettledBits, sym::kSettledFloorExp);
    if (!excess) return std::nullopt;
    // A ball wider than its value (1 - cos(1e-30) at 128 bits) says too
    // little: more bits.
    if (*excess >= sym::kSettledBits) continue;
    const double value = mpfr_get_d(ball.mid.get(), MPFR_RNDN);
    if (mpfr_zero_p(ball.rad.get())) return Growth{-INFINITY, value};
    long rad_exp = 0;
    const double rad_mant = mpfr_get_d_2exp(&rad_exp, ball.rad.get(), MPFR_RNDU);
    return Growth{std::log2(rad_mant) + double(rad_exp) + double(p), value};
  }
  return std::nullopt;
}

// Whether e's value in doubles can lose more than a few bits against its
// size on an interval, which only the probe below can tell: through a sum
// of terms in var (1 - cos x near 0), a function whose condition has no
// bound (log near 1, asin and acos near +-1, tan near a pole) of anything
// but var itself, or a power with var in its exponent. Products, quotients,
// constant powers and the other functions of exact inputs keep their
// relative digits to a small factor, and need no probe.
bool may_cancel(const sym::Expr& e, std::string_view var) {
  if (!sym::sym_has_symbol(e, var)) return false;
  switch (e.kind()) {
    case sym::ExprKind::Add:
      return true;
    case sym::ExprKind::Mul:
      for (const sym::Expr& factor : e.args())
        if (may_cancel(factor, var)) return true;
      return false;
    case sym::ExprKind::Pow:
      return sym::sym_has_symbol(e.exponent(), var) || may_cancel(e.base(), var);
    case sym::ExprKind::Func:
      switch (e.func()) {
        case sym::FuncKind::Log:
        case sym::FuncKind::Asin:
        case sym::FuncKind::Acos:
        case sym::FuncKind::Tan:
        case sym::FuncKind::Sec:
        case sym::FuncKind::Csc:
        case sym::FuncKind::Cot:
          if (!e.arg().is_symbol()) return true;
          break;
        default:
          break;
      }
      return may_cancel(e.arg(), var);
    default:
      return false;
  }
}

// The precision, in bits, at which the integrand of a check keeps what a
// double would: 53 plus what cancellation takes plus a margin; nothing when
// doubles do.
std::optional<uint64_t> check_precision(const PyObj& e, const PyObj& names, const PyObj& a, const PyObj& b) {
  Result<PyObj> var = py_getitem(names, PyObj::integer(0));
  if (!var.ok()) return std::nullopt;
  Result<std::optional<uint64_t>> extra = cancellation_extra_bits(e, *var, a, b);
  if (!extra.ok() || !*extra) return std::nullopt;
  return 53 + **extra;
}

// Bits at which a big float holds what a double does, with room for
// exponents that a double has not.
constexpr uint64_t kBeyondDoublesBits = 64;

// gl_check_integral_of the integrand at the precision that `probed` needs
// (check_precision). Where the doubles overflowed on the way (the sticky
// overflow flag tells), the integral is taken again in big floats: the
// overflow either failed it (log(e^(2x) + e^x) at 400 takes e^800) or,
// worse, left a value without its digits (1/(1 + e^x) is 0 past 709.8).
PyResult gl_check_integral_at_own_precision(const PyObj& integrand, const PyObj& probed, const PyObj& a,
                                            const PyObj& b, const PyObj& names, const PyObj& post) {
  MpPrecGuard prec;
  if (std::optional<uint64_t> bits = check_precision(probed, names, a, b)) {
    mp_set_prec(*bits);
    return gl_check_integral_of(integrand, a, b, names, post);
  }
  std::feclearexcept(FE_OVERFLOW);
  PyResult r = gl_check_integral_of(integrand, a, b, names, post);
  if (!std::fetestexcept(FE_OVERFLOW)) return r;
  mp_set_prec(kBeyondDoublesBits);
  return gl_check_integral_of(integrand, a, b, names, post);
}

}  // namespace

Result<uint64_t> cancelled_bits(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  KO_TRY(std::string name, hw::variable_from_value(var));
  if (!may_cancel(expr, name)) return uint64_t{0};
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  constexpr int kPieces = 8;
  double worst_growth = -INFINITY, scale = 0;
  for (int i = 0; i <= kPieces; ++i) {
    const double x = i == kPieces ? hi : lo + (hi - lo) * i / kPieces;
    if (std::optional<Growth> g = rounding_growth_at(expr, name, x)) {
      worst_growth = std::max(worst_growth, g->log2_growth);
      scale = std::max(scale, std::fabs(g->value));
    }
  }
  // What matters is the error against the integrand's size over the whole
  // interval: (1 + cos(t))^2 near pi loses its own digits, not the area's.
  if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(worst_growth)) return uint64_t{0};
  const double lost = std::ceil(worst_growth - std::log2(scale));
  return lost > 0 ? uint64_t(std::min(lost, double(kMaxLostProbeBits))) : uint64_t{0};
}

Result<std::optional<uint64_t>> cancellation_extra_bits(const PyObj& e, const PyObj& var, const PyObj& a,
                                                        const PyObj& b) {
  KO_TRY(uint64_t lost, cancelled_bits(e, var, a, b));
  if (lost <= kTolerableLostBits) return std::optional<uint64_t>{};
  return std::optional<uint64_t>{lost + kLostBitsMargin};
}

double gl_check_magnitude(const PyObj& e, const PyObj& a, const PyObj& b) {
  PyResult abs_e = sympy("Abs", {e});
  if (!abs_e.ok()) return NAN;
  // |e| loses the bits e loses, and overflows where e does: e's probes set
  // the precision for both.
  PyResult magnitude = gl_check_integral_at_own_precision(*abs_e, e, a, b, names_of({"x"}), PyObj::none());
  if (!magnitude.ok()) return NAN;
  Result<double> m = py_to_float(*magnitude);
  return m.ok() ? std::fabs(*m) : NAN;
}

PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post) {
  KO_TRY(PyObj e, parse(text, names));
  return gl_check_integral_of(e, a, b, names, post);
}

PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& names, const PyObj& post) {
  KO_TRY(PyObj compiled, hw("calculus:_compile", {e, names}));
  PyObj integrand = py_truth(post) ? apply_post_fn(post, std::move(compiled)) : std::move(compiled);
  return hw("calculus:_gl", {integrand, a, b});
}

PyResult gl_check_integral_in_own_digits(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& names,
                                         const PyObj& post) {
  // The compiled integrand computes in big floats above 53 bits.
  return gl_check_integral_at_own_precision(e, e, a, b, names, post);
}

PyResult gl_check_integral_in_own_digits(const PyObj& e, const PyObj& a, const PyObj& b) {
  return gl_check_integral_in_own_digits(e, a, b, names_of({"x"}), PyObj::none());
}

PyResult gl_check_integral(const PyObj& text, const PyObj& a, const PyObj& b) {
  return gl_check_integral(text, a, b, names_of({"x"}), PyObj::none());
}

PyResult gl_check_integral_of(const PyObj& e, const PyObj& a, const PyObj& b) {
  return gl_check_integral_of(e, a, b, names_of({"x"}), PyObj::none());
}

}  // namespace ko::calculus
