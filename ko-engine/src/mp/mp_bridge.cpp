// The runtime's questions about Mpf values, answered with big floats.
#include "py/mp_bridge.h"

#include "mp/mpf.h"

namespace ko {

bool mpf_value_is_zero(const PyObj& m) { return mpf_of(m).is_zero(); }

double mpf_to_f64(const PyObj& m) { return mpf_to_f64(mpf_of(m)); }

std::optional<int> mpf_compare(const PyObj& a, const PyObj& b) {
  BigFloatArg x(a);
  BigFloatArg y(b);
  if (!x || !y || x->is_nan() || y->is_nan()) return std::nullopt;
  int c = mpfr_cmp(x->get(), y->get());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

PyObj mpf_value_neg(const PyObj& m) {
  const BigFloat& x = mpf_of(m);
  BigFloat r(static_cast<uint64_t>(x.prec()));
  mpfr_neg(r.get(), x.get(), MPFR_RNDN);
  return mpf_value(std::move(r));
}

PyObj mpf_value_abs(const PyObj& m) {
  const BigFloat& x = mpf_of(m);
  BigFloat r(static_cast<uint64_t>(x.prec()));
  mpfr_abs(r.get(), x.get(), MPFR_RNDN);
  return mpf_value(std::move(r));
}

}  // namespace ko
