// Quadrature nodes formed by the runtime's arithmetic, kept inside their
// rule's interval.
#include "mp/node_within.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mp/mpf.h"

namespace ko {

ValueNodeBounds::ValueNodeBounds(const PyObj& a, const PyObj& b)
    : floats_(a.is(Kind::Float) && b.is(Kind::Float)), lo_(0), hi_(0) {
  if (floats_) {
    lo_ = std::min(a.as_float(), b.as_float());
    hi_ = std::max(a.as_float(), b.as_float());
    return;
  }
  big_lo_ = to_bigfloat(a);
  big_hi_ = to_bigfloat(b);
  if (!big_lo_ || !big_hi_) {
    big_lo_.reset();
    return;
  }
  if (mpfr_greater_p(big_lo_->get(), big_hi_->get())) big_lo_->swap(*big_hi_);
}

PyObj ValueNodeBounds::keep(PyObj x) const {
  if (floats_ && x.is(Kind::Float)) {
    const double kept = node_within(x.as_float(), lo_, hi_);
    return kept == x.as_float() ? std::move(x) : PyObj::flt(kept);
  }
  if (!x.is(Kind::Mpf) || !big_lo_) return x;
  const BigFloat& v = mpf_of(x);
  if (!mpfr_less_p(v.get(), big_lo_->get()) && !mpfr_greater_p(v.get(), big_hi_->get())) return x;
  BigFloat kept = v;
  node_within(kept, *big_lo_, *big_hi_);
  return mpf_obj_new(std::move(kept));
}

}  // namespace ko
