// An integrand on [a, infinity) cut at its last kink and written on the
// tail as it is there (see improper_split.h).
#include "procedures/integrals/improper_split.h"

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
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
// arguments are rational (hw::kink_points, exact for them) beside which e
// has not faded at the improper road's samples; nothing where there is
// none, or where e has no size at any of them (e^-|x - 1e300| from -2,
// whose stretch up to the cut the definite integral's road would sum to 0
// for half a million steps).
Result<std::optional<hw::KinkPoint>> last_kink(const Expr& e, double a) {
  const std::vector<Expr> kinked = rational_abs(e);
  if (kinked.empty()) return std::optional<hw::KinkPoint>();
  KO_TRY(std::vector<hw::KinkPoint> kinks, hw::kink_points(sym::sym_canonical_sum(kinked), kVar, a, INFINITY, {}));
  if (kinks.empty()) return std::optional<hw::KinkPoint>();
  const std::vector<double> samples = hw::sample_points(a, INFINITY);
  KO_TRY(kinks, hw::significant_kinks(std::move(kinks), e, kVar, samples, false));
  if (kinks.empty()) return std::optional<hw::KinkPoint>();
  return std::optional<hw::KinkPoint>(std::move(kinks.back()));
}

// The absolute values of rational arguments left in e settled from
// `start`: those whose sign start did not settle (a zero past it).
size_t rational_abs_left(const Expr& settled) { return rational_abs(settled).size(); }

// The cut at the kink k and e settled past it: at the kink's place where
// the signs settle from there, so that the stretch before it ends where
// the tail starts (1e-10000, whose double 0 lies below it and whose next
// double 5e-324 left the stretch a kink 1e-10000 from its end); else at
// its double or, past an irrational zero whose double lies below it, the
// next. Where none settles them all (a kink past k beside which e has
// faded), the one that settles the most.
std::pair<Cut, Expr> cut_at(const Expr& e, const hw::KinkPoint& k) {
  std::vector<Cut> candidates;
  if (k.place) candidates.push_back(Cut{k.x, *k.place});
  for (double x : {k.x, std::nextafter(k.x, INFINITY)}) candidates.push_back(Cut{x, mpq_class(x)});
  std::optional<std::pair<Cut, Expr>> best;
  size_t fewest = 0;
  for (Cut& c : candidates) {
    Expr settled = abs_signs_resolved_from(e, kVar, c.place);
    const size_t left = rational_abs_left(settled);
    if (!best || left < fewest) {
      best.emplace(std::move(c), std::move(settled));
      fewest = left;
    }
    if (fewest == 0) break;
  }
  return std::move(*best);
}

}  // namespace

double tail_start(const ImproperSplit& split, double a) { return split.cut ? split.cut->x : a; }

mpq_class tail_start_typed(const ImproperSplit& split, const mpq_class& A) { return split.cut ? split.cut->place : A; }

PyObj cut_value(const Cut& cut) { return typed_float_new(cut.x, cut.place); }

Result<std::optional<ImproperSplit>> improper_split(const Expr& e, double a, const mpq_class& A) {
  KO_TRY(std::optional<hw::KinkPoint> kink, last_kink(e, a));
  std::optional<Cut> cut;
  Expr settled = e;
  if (kink) std::tie(cut, settled) = cut_at(e, *kink);
  else settled = abs_signs_resolved_from(e, kVar, A);
  KO_TRY(Expr tail, zero_parts_dropped(settled, kVar, cut ? cut->x : a));
  if (!cut && sym::sym_eq(tail, e)) return std::optional<ImproperSplit>();
  return std::optional<ImproperSplit>(ImproperSplit{std::move(cut), std::move(settled), std::move(tail)});
}

}  // namespace ko::calculus
