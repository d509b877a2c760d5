// Quadrature nodes formed by the runtime's arithmetic, kept inside their
// rule's interval.
#include "mp/node_within.h"

#include <optional>
#include <utility>

#include "mp/mpf.h"

namespace ko {

PyObj value_node_within(PyObj x, const PyObj& a, const PyObj& b) {
  if (x.is(Kind::Float) && a.is(Kind::Float) && b.is(Kind::Float)) {
    const double kept = node_within(x.as_float(), a.as_float(), b.as_float());
    return kept == x.as_float() ? std::move(x) : PyObj::flt(kept);
  }
  if (!x.is(Kind::Mpf)) return x;
  std::optional<BigFloat> lo = to_bigfloat(a), hi = to_bigfloat(b);
  if (!lo || !hi) return x;
  if (mpfr_greater_p(lo->get(), hi->get())) lo->swap(*hi);
  BigFloat kept = mpf_of(x);
  node_within(kept, *lo, *hi);
  if (mpfr_equal_p(kept.get(), mpf_of(x).get())) return x;
  return mpf_obj_new(std::move(kept));
}

}  // namespace ko
