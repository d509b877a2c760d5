// An integrand on [a, infinity) cut at its last kink and written on the
// tail as it is there (see improper_split.h).
#include "procedures/integrals/improper_split.h"

#include <cmath>
#include <string>
#include <vector>

#include "handwritten/calculus/calculus.h"
#include "procedures/abs_signs.h"
#include "procedures/integrals/zero_parts.h"
#include "sym/bottom_up.h"
#include "sym/ratfunc.h"

namespace ko::calculus {

namespace {

using sym::Expr;

const std::string kVar = "x";

// The absolute values in e whose arguments are quotients of rational
// polynomials in x, each once: their zeros are found exactly, and past the
// last one each keeps its sign.
std::vector<Expr> rational_abs(const Expr& e) {
  std::vector<Expr> out;
  sym::each_node(e, [&](const Expr& n) {
    if (n.is_func(sym::FuncKind::Abs) && sym::sym_has_symbol(n.arg(), kVar) &&
        sym::sym_as_rational_function(n.arg(), kVar)) {
      for (const Expr& seen : out)
        if (sym::sym_eq(seen, n)) return false;
      out.push_back(n);
      return false;
    }
    return true;
  });
  return out;
}

// The last kink inside (a, infinity) of the absolute values in e whose
// arguments are rational (hw::kink_points, exact for them); nothing where
// there is none.
Result<std::optional<double>> last_kink(const Expr& e, double a) {
  const std::vector<Expr> kinked = rational_abs(e);
  if (kinked.empty()) return std::optional<double>();
  KO_TRY(std::vector<hw::KinkPoint> kinks, hw::kink_points(sym::sym_canonical_sum(kinked), kVar, a, INFINITY, {}));
  if (kinks.empty()) return std::optional<double>();
  return std::optional<double>(kinks.back().x);
}

// Whether e still holds an absolute value of a rational argument: one whose
// sign the tail's start did not settle (a kink's double below its zero).
bool rational_abs_left(const Expr& e) { return !rational_abs(e).empty(); }

}  // namespace

double tail_start(const ImproperSplit& split, double a) { return split.cut.value_or(a); }

mpq_class tail_start_typed(const ImproperSplit& split, const mpq_class& A) {
  return split.cut ? mpq_class(*split.cut) : A;
}

Result<std::optional<ImproperSplit>> improper_split(const Expr& e, double a, const mpq_class& A) {
  KO_TRY(std::optional<double> cut, last_kink(e, a));
  const mpq_class start = cut ? mpq_class(*cut) : A;
  Expr settled = abs_signs_resolved_from(e, kVar, start);
  // An irrational zero's nearest double may lie below it: the next double
  // lies past it.
  if (cut && rational_abs_left(settled)) {
    const double next = std::nextafter(*cut, INFINITY);
    const Expr again = abs_signs_resolved_from(e, kVar, mpq_class(next));
    if (!rational_abs_left(again)) {
      cut = next;
      settled = again;
    }
  }
  KO_TRY(Expr tail, zero_parts_dropped(settled, kVar, cut.value_or(a)));
  if (!cut && sym::sym_eq(tail, e)) return std::optional<ImproperSplit>();
  return std::optional<ImproperSplit>(ImproperSplit{cut, std::move(settled), std::move(tail)});
}

}  // namespace ko::calculus
