#include "sym/expr_size.h"

#include <string>

namespace ko::sym {

namespace {

uint64_t leaf_weight(const Expr& e) {
  if (!e.is_rational()) return 1;
  size_t bits = mpz_sizeinbase(e.rational().get_num_mpz_t(), 2) + mpz_sizeinbase(e.rational().get_den_mpz_t(), 2);
  return 1 + bits / 512;
}

// Adds e's size to `total`; returns false as soon as the total passes cap.
bool count_into(const Expr& e, uint64_t cap, uint64_t& total) {
  total = size_add(total, e.is_rational() ? leaf_weight(e) : 1);
  if (total > cap) return false;
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& a : e.args())
        if (!count_into(a, cap, total)) return false;
      return true;
    case ExprKind::Pow: return count_into(e.base(), cap, total) && count_into(e.exponent(), cap, total);
    case ExprKind::Func: return count_into(e.arg(), cap, total);
    default: return true;
  }
}

}  // namespace

uint64_t sym_tree_size(const Expr& e, uint64_t cap) {
  uint64_t total = 0;
  if (!count_into(e, cap, total)) return size_add(cap, 1);
  return total;
}

PyErr err_expr_too_complex(std::string_view what) {
  return PyErr::value("the expression is too complex to " + std::string(what));
}

}  // namespace ko::sym
