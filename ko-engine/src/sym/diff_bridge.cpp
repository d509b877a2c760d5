// The symbolic side of mpmath.diff (mp/diff_sym_bridge.h).
#include "mp/diff_sym_bridge.h"

#include "sym/compile.h"
#include "sym/diff.h"
#include "sym/diff_at.h"
#include "sym/jets.h"
#include "sym/values.h"

namespace ko {

std::optional<CompiledFnExpr> compiled_fn_expr(const PyObj& f) {
  auto info = sym::compiled_fn_lookup(f);
  if (!info) return std::nullopt;
  return CompiledFnExpr{sym::value_from_sym(std::move(info->expr)), std::move(info->names)};
}

PyResult sym_diff_by_name(const PyObj& expr, std::string_view name) {
  KO_TRY(sym::Expr e, sym::sym_from_value(expr));
  KO_TRY(sym::Expr d, sym::sym_diff(e, name));
  return sym::value_from_sym(std::move(d));
}

PyResult sym_compile_value(const PyObj& expr, const std::vector<std::string>& names, bool use_mp) {
  KO_TRY(sym::Expr e, sym::sym_from_value(expr));
  return sym::sym_compile(e, names, use_mp);
}

Result<double> sym_derivatives_at(const PyObj& expr, const std::vector<std::string>& names,
                                  std::span<const double> point, std::span<const uint64_t> orders) {
  KO_TRY(sym::Expr e, sym::sym_from_value(expr));
  return sym::sym_derivatives_at(e, names, point, orders);
}

Result<std::vector<double>> sym_taylor_coefficients(const PyObj& expr, std::string_view name, double x0,
                                                    uint64_t n) {
  KO_TRY(sym::Expr e, sym::sym_from_value(expr));
  // The jet evaluator bounds the order itself (kMaxJetOrder).
  const sym::TaylorSeed seed{std::string(name), x0};
  auto jet = sym::sym_taylor_jet_f64(e, seed, n);
  if (!jet.ok()) return sym::err_from_eval_outcome(jet.issue());
  return std::move(jet).value();
}

// The symbolic layer holds the one Ridders implementation.
Result<double> numeric_diff_callable(const PyObj& f, double x) { return sym::numeric_diff_callable(f, x); }

}  // namespace ko
