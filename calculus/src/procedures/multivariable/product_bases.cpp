// Roots' bases split into one-variable factors: the base multiplied out,
// read as a polynomial in x, y, z, and one axis split off at a time
// (split_off_axis).
#include "procedures/multivariable/product_bases.h"

#include <optional>
#include <utility>
#include <vector>

#include "procedures/xyz_polynomials.h"
#include "sym/bottom_up.h"
#include "sym/subs_expand.h"

namespace ko::calculus {

namespace {

using sym::Expr;

// The base as the product of its one-variable factors and a constant,
// where two or more factors hold a variable; nothing else.
std::optional<Expr> as_product(const Expr& base, size_t axes) {
  Result<Expr> expanded = sym::sym_expand(base);
  if (!expanded.ok()) return std::nullopt;
  std::optional<XyzPoly> rest = read_xyz_polynomial(*expanded, axes);
  if (!rest) return std::nullopt;
  std::vector<Expr> factors;
  size_t held = 0;
  for (size_t i = 0; i < axes; ++i) {
    if (!axes_held(*rest)[i]) continue;
    std::optional<std::pair<XyzPoly, XyzPoly>> split = split_off_axis(*rest, i);
    if (!split) return std::nullopt;
    factors.push_back(expression_of(split->first));
    rest = std::move(split->second);
    ++held;
  }
  if (held < 2) return std::nullopt;
  factors.push_back(expression_of(*rest));
  return sym::sym_canonical_product(std::move(factors));
}

}  // namespace

Expr with_product_bases(const Expr& e, size_t axes) {
  sym::BottomUp rewrite([axes](const Expr&, const Expr& rebuilt) {
    if (!rebuilt.is_pow() || !rebuilt.exponent().is_rational() || rebuilt.exponent().is_integer()) return rebuilt;
    const std::optional<Expr> product = as_product(rebuilt.base(), axes);
    return product ? sym::sym_canonical_power(*product, rebuilt.exponent()) : rebuilt;
  });
  return rewrite(e);
}

}  // namespace ko::calculus
