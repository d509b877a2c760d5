#include "procedures/typed_number.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "sym/subs_expand.h"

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
  // An infinite end has no exact number; its run is the doubles' one.
  if ((!hi.typed() && !lo.typed()) || !std::isfinite(hi.x()) || !std::isfinite(lo.x())) return hi.x() - lo.x();
  return rational_to_double(hi.exact() - lo.exact());
}

bool same_number(const TypedNumber& u, const TypedNumber& v) {
  if (!u.typed() && !v.typed()) return u.x() == v.x();
  return u.exact() == v.exact();
}

sym::BallValue ball_at_exact_point(const sym::Expr& e, std::span<const std::string> names,
                                   std::span<const mpq_class> numbers, uint64_t p) {
  std::vector<sym::SubsPair> pairs;
  for (size_t i = 0; i < names.size() && i < numbers.size(); ++i) pairs.emplace_back(names[i], sym::sym_rational(numbers[i]));
  Result<sym::Expr> value = sym::sym_subs_within(e, pairs);
  if (!value.ok()) return sym::BallIssue::Imprecise;
  auto no_names = [](std::string_view, uint64_t) { return std::optional<std::pair<Ball, Ball>>{}; };
  sym::EvalResult<sym::BallJet, sym::BallIssue> jet = sym::sym_taylor_jet_ball(*value, no_names, 0, p);
  if (!jet.ok()) return jet.issue();
  return std::move(jet).value()[0];
}

Result<double> typed_span(const PyObj& a, const PyObj& b) {
  KO_TRY(TypedNumber lo, TypedNumber::of(a));
  KO_TRY(TypedNumber hi, TypedNumber::of(b));
  return double_run(hi, lo);
}

}  // namespace ko::calculus
