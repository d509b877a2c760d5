#include "mp/mp_sums.h"

#include "mp/mpf.h"

namespace ko {

std::optional<PyResult> mp_fsum(PyArgs items) {
  const uint64_t p = mp_get_prec();
  if (p < 54) return std::nullopt;
  // One rounding per item at p + 64 bits keeps the sum exact whenever its
  // terms span fewer than that many bits.
  BigFloat s = BigFloat::from_si(0, p + 64);
  for (const PyObj& item : items) {
    BigFloatArg x(item);
    if (!x) return PyResult(PyErr::type("fsum of a non-number"));
    mpfr_add(s.get(), s.get(), x->get(), MPFR_RNDN);
  }
  BigFloat r(p);
  mpfr_set(r.get(), s.get(), MPFR_RNDN);
  return PyResult(mpf_value(std::move(r)));
}

}  // namespace ko
