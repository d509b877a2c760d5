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

Result<double> typed_span(const PyObj& a, const PyObj& b) {
  KO_TRY(double lo, py_to_float(a));
  KO_TRY(double hi, py_to_float(b));
  if (!typed_rational_of(a) && !typed_rational_of(b)) return hi - lo;
  std::optional<mpq_class> A = exact_number_of(a), B = exact_number_of(b);
  if (!A || !B) return hi - lo;
  return rational_to_double(*B - *A);
}

}  // namespace ko::calculus
