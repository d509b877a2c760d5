// The count of the times a tree reaches each of its inner nodes.
#include "sym/shared_nodes.h"

namespace ko::sym {

void sym_count_reached(const Expr& e, std::unordered_map<const void*, uint32_t>& reached) {
  if (sym_is_leaf(e) || reached[e.id()]++ > 0) return;
  if (e.is_add() || e.is_mul()) {
    for (const Expr& t : e.args()) sym_count_reached(t, reached);
  } else if (e.is_pow()) {
    sym_count_reached(e.base(), reached);
    sym_count_reached(e.exponent(), reached);
  } else {
    sym_count_reached(e.arg(), reached);
  }
}

}  // namespace ko::sym
