// Temporary stand-in until Expr values exist in the runtime: no value holds
// an expression yet, so mpmath.taylor refuses every function.
#include "mp/mp_taylor.h"

namespace ko {

const sym::Expr* sym_expr_of_value(const PyObj&) { return nullptr; }

}  // namespace ko
