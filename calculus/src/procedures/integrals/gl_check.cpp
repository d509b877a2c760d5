// The check integral, and the measure of how many bits an integrand loses
// to cancellation on an interval.
#include "procedures/integrals/gl_check.h"

#include <algorithm>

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

// The bits lost at x, or nothing where e has no ball there (a pole, a value
// out of range) or none that settles within kMaxLostProbeBits.
constexpr uint64_t kMaxLostProbeBits = 4096;

std::optional<uint64_t> lost_bits_at(const sym::Expr& e, std::string_view var, double x) {
  for (uint64_t p = sym::kFirstBallBits; p <= kMaxLostProbeBits; p *= 2) {
    sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(e, sym::BallTaylorSeed{var, x}, 0, p);
    if (!jet.ok()) {
      if (jet.issue() == sym::BallIssue::Imprecise) continue;
      return std::nullopt;
    }
    std::optional<long> excess = ball_excess_bits(jet.value()[0], sym::kSettledBits, sym::kSettledFloorExp);
    if (!excess) return std::nullopt;
    // Fewer right bits than asked for: the ball says how many are missing.
    const long kept = sym::kSettledBits - *excess;
    if (kept <= 0) continue;
    return uint64_t(std::max(0L, long(p) - kept));
  }
  return std::nullopt;
}

// The precision, in bits, at which the integrand of a check keeps what a
// double would: 53 plus what cancellation takes plus a margin; nothing when
// doubles do.
std::optional<uint64_t> check_precision(const PyObj& e, const PyObj& names, const PyObj& a, const PyObj& b) {
  Result<PyObj> var = py_getitem(names, PyObj::integer(0));
  if (!var.ok()) return std::nullopt;
  Result<uint64_t> lost = cancelled_bits(e, *var, a, b);
  if (!lost.ok() || *lost <= kTolerableLostBits) return std::nullopt;
  return 53 + *lost + 16;
}

}  // namespace

Result<uint64_t> cancelled_bits(const PyObj& e, const PyObj& var, const PyObj& a, const PyObj& b) {
  KO_TRY(sym::Expr expr, hw::expr_from_value(e));
  KO_TRY(std::string name, hw::variable_from_value(var));
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  constexpr int kPieces = 16;
  uint64_t worst = 0;
  for (int i = 0; i <= kPieces; ++i) {
    const double x = i == kPieces ? hi : lo + (hi - lo) * i / kPieces;
    if (std::optional<uint64_t> lost = lost_bits_at(expr, name, x)) worst = std::max(worst, *lost);
  }
  return worst;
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
  MpPrecGuard prec;
  if (std::optional<uint64_t> bits = check_precision(e, names, a, b)) mp_set_prec(*bits);
  return gl_check_integral_of(e, a, b, names, post);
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
