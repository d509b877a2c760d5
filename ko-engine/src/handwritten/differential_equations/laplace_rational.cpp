// F(s) as a quotient of two polynomials in s with rational coefficients, by
// a walk over the canonical expression whose depth, exponents and
// intermediate degrees are bounded so the walk stays small.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "handwritten/differential_equations/diffeq.h"

namespace ko::hw {

namespace {

using sym::Expr;
using sym::Poly;
using Walk = std::variant<RationalOfS, RationalWalkFailure>;

constexpr int kMaxDepth = 64;
constexpr uint64_t kMaxDegree = 40;
constexpr int64_t kMaxExponent = 40;

// The zero polynomial counts as degree 0.
uint64_t deg(const Poly& p) { return p.coeffs.empty() ? 0 : p.coeffs.size() - 1; }

const Expr& gen_s() {
  thread_local const Expr s = sym::poly_gen("s");
  return s;
}

Poly constant(const mpq_class& c) { return sym::poly_from_constant(gen_s(), c); }

// Nothing once the work budget is spent (the walk is then too large).
std::optional<Poly> times(const Poly& a, const Poly& b) {
  Result<Poly> p = sym::poly_mul_coeffs(a, b.coeffs);
  if (!p.ok()) return std::nullopt;
  return std::move(p).value();
}

Walk sum_walk(const Expr& e, bool& irrational, int depth) {
  Poly a = constant(0), b = constant(1);
  for (const Expr& o : e.args()) {
    Walk w = rational_of_expr(o, irrational, depth + 1);
    if (auto* f = std::get_if<RationalWalkFailure>(&w)) return *f;
    const RationalOfS& nd = std::get<RationalOfS>(w);
    if (deg(b) + deg(nd.den) > kMaxDegree || std::max(deg(a) + deg(nd.den), deg(nd.num) + deg(b)) > kMaxDegree)
      return RationalWalkFailure::TooLarge;
    std::optional<Poly> ad = times(a, nd.den), nb = times(nd.num, b), bd = times(b, nd.den);
    if (!ad || !nb || !bd) return RationalWalkFailure::TooLarge;
    a = sym::poly_add_coeffs(*ad, nb->coeffs);
    b = std::move(*bd);
  }
  return RationalOfS{std::move(a), std::move(b)};
}

Walk product_walk(const Expr& e, bool& irrational, int depth) {
  Poly a = constant(1), b = constant(1);
  for (const Expr& o : e.args()) {
    Walk w = rational_of_expr(o, irrational, depth + 1);
    if (auto* f = std::get_if<RationalWalkFailure>(&w)) return *f;
    const RationalOfS& nd = std::get<RationalOfS>(w);
    if (deg(a) + deg(nd.num) > kMaxDegree || deg(b) + deg(nd.den) > kMaxDegree) return RationalWalkFailure::TooLarge;
    std::optional<Poly> an = times(a, nd.num), bd = times(b, nd.den);
    if (!an || !bd) return RationalWalkFailure::TooLarge;
    a = std::move(*an);
    b = std::move(*bd);
  }
  return RationalOfS{std::move(a), std::move(b)};
}

// An integer power of an expression in symbols; nothing when e is some
// other power.
std::optional<Walk> power_walk(const Expr& e, bool& irrational, int depth) {
  const Expr& x = e.exponent();
  if (!x.is_integer() || sym::sym_is_constant(e.base())) return std::nullopt;
  if (!x.rational().get_num().fits_slong_p()) return Walk(RationalWalkFailure::TooLarge);
  const int64_t k = x.rational().get_num().get_si();
  const uint64_t mag = k < 0 ? uint64_t(-(k + 1)) + 1 : uint64_t(k);
  if (mag > uint64_t(kMaxExponent)) return Walk(RationalWalkFailure::TooLarge);
  Walk w = rational_of_expr(e.base(), irrational, depth + 1);
  if (auto* f = std::get_if<RationalWalkFailure>(&w)) return Walk(*f);
  const RationalOfS& nd = std::get<RationalOfS>(w);
  if (deg(nd.num) * mag > kMaxDegree || deg(nd.den) * mag > kMaxDegree) return Walk(RationalWalkFailure::TooLarge);
  Result<Poly> pn = sym::poly_pow(nd.num, uint32_t(mag));
  Result<Poly> pd = sym::poly_pow(nd.den, uint32_t(mag));
  if (!pn.ok() || !pd.ok()) return Walk(RationalWalkFailure::TooLarge);
  if (k >= 0) return Walk(RationalOfS{std::move(pn).value(), std::move(pd).value()});
  return Walk(RationalOfS{std::move(pd).value(), std::move(pn).value()});
}

}  // namespace

std::variant<RationalOfS, RationalWalkFailure> rational_of_expr(const Expr& e, bool& irrational, int depth) {
  if (depth > kMaxDepth) return RationalWalkFailure::TooLarge;
  switch (e.kind()) {
    case sym::ExprKind::Rational: return RationalOfS{constant(e.rational()), constant(1)};
    case sym::ExprKind::Symbol:
      if (e.name() == "s") return RationalOfS{sym::poly_from_coeffs(gen_s(), {0, 1}), constant(1)};
      break;
    case sym::ExprKind::Add: return sum_walk(e, irrational, depth);
    case sym::ExprKind::Mul: return product_walk(e, irrational, depth);
    case sym::ExprKind::Pow:
      if (auto w = power_walk(e, irrational, depth)) return std::move(*w);
      break;
    default: break;
  }
  // pi, E, functions, zoo, nan, other symbols and other powers: a constant
  // stands as 1 and is reported; anything holding a symbol is not rational.
  if (!sym::sym_is_constant(e)) return RationalWalkFailure::NotRational;
  irrational = true;
  return RationalOfS{constant(1), constant(1)};
}

}  // namespace ko::hw
