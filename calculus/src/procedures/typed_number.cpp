#include "procedures/typed_number.h"

#include <utility>

#include "sym/ball_jets.h"

namespace ko::calculus {

Result<TypedNumber> TypedNumber::of(const PyObj& v) {
  KO_TRY(double x, py_to_float(v));
  if (!typed_rational_of(v)) return TypedNumber(x);
  return TypedNumber(x, v);
}

Ball TypedNumber::ball(uint64_t p) const { return sym::ball_of_coordinate(x_, typed(), p); }

mpq_class TypedNumber::exact() const {
  if (const mpq_class* q = typed()) return *q;
  Result<mpq_class> q = fraction_from_float(x_);
  return q.ok() ? std::move(q).value() : mpq_class(0);
}

double double_run(const TypedNumber& hi, const TypedNumber& lo) {
  if (!hi.typed() && !lo.typed()) return hi.x() - lo.x();
  return rational_to_double(hi.exact() - lo.exact());
}

bool same_number(const TypedNumber& u, const TypedNumber& v) {
  if (!u.typed() && !v.typed()) return u.x() == v.x();
  return u.exact() == v.exact();
}

}  // namespace ko::calculus
