// One-symbol substitution, a thin layer over the general substitution so the
// two can never disagree on how a rebuilt node folds.
#include "limits/subst.h"

#include <string>

#include "sym/subs_expand.h"

namespace ko::limits {

using sym::Expr;
using sym::SubsPair;

Expr sym_subs1(const Expr& expr, std::string_view name, const Expr& replacement) {
  if (!sym::sym_has_symbol(expr, name)) return expr;
  const SubsPair pair{std::string(name), replacement};
  return sym::sym_subs(expr, std::span<const SubsPair>(&pair, 1));
}

}  // namespace ko::limits
