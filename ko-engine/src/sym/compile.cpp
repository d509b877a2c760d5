#include "sym/compile.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "mp/mpf.h"
#include "py/work_budget.h"
#include "sym/eval.h"
#include "sym/eval_mp.h"
#include "sym/expr_size.h"

namespace ko::sym {

namespace {

struct CompiledExpr {
  std::vector<std::string> names;
  Expr expr;
  uint64_t prec;  // working precision at compilation: rational constants use it
  bool use_mp;
  uint64_t double_steps;  // work steps of one evaluation in doubles
};

// A double evaluation costs a few nanoseconds a node: a work step for every
// eight, and one for the call.
uint64_t double_steps_of(const Expr& e) { return 1 + sym_tree_size(e) / 8; }

// The value at the first position of `name` among the names, when an
// argument was given for that position.
template <class T>
const T* positional(const std::vector<std::string>& names, const std::vector<T>& values, std::string_view name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return nullptr;
  size_t i = size_t(it - names.begin());
  return i < values.size() ? &values[i] : nullptr;
}

PyErr err_not_defined(EvalIssue issue) {
  return PyErr::value(std::string("the expression is not defined there (") + eval_issue_exception_name(issue) + ")");
}

struct CompiledCall {
  std::shared_ptr<const CompiledExpr> state;

  PyResult operator()(PyArgs args) const {
    const CompiledExpr& c = *state;
    if (c.use_mp && mp_get_prec() >= 54) return call_mp(c, args);
    KO_CHECK(py_work_ticks(c.double_steps));
    std::vector<double> xs;
    xs.reserve(args.size());
    for (const PyObj& a : args) {
      KO_TRY(double x, py_to_float(a));
      xs.push_back(x);
    }
    auto lookup = [&](std::string_view name) -> std::optional<double> {
      const double* v = positional(c.names, xs, name);
      if (!v) return std::nullopt;
      return *v;
    };
    F64Eval r = c.use_mp ? sym_eval_f64(c.expr, lookup) : sym_eval_args_f64(c.expr, lookup, false);
    if (r.ok()) return PyObj::flt(r.value());
    if (c.use_mp && r.issue() == EvalIssue::NotReal) return PyErr::value("the expression is not real there");
    // Without use_mp the formula fails where Python's math would, and a value
    // that is not real is a math domain error there.
    return err_not_defined(r.issue() == EvalIssue::NotReal ? EvalIssue::Undefined : r.issue());
  }

  static PyResult call_mp(const CompiledExpr& c, PyArgs args) {
    std::vector<BigFloat> xs;
    xs.reserve(args.size());
    for (const PyObj& a : args) {
      auto b = to_bigfloat(a);
      if (!b) return PyErr::type("a number is required");
      xs.push_back(std::move(*b));
    }
    EvalOr<BigFloat> r = sym_eval_mp(c.expr, ResolveByName(c.names, xs), c.prec);
    if (r.ok()) return mpf_value(std::move(r).value());
    const EvalIssue issue = eval_issue_of(r.failure());
    if (issue == EvalIssue::NotReal) return PyErr::value("the expression is not real there");
    return err_not_defined(issue);
  }
};

struct RegistryEntry {
  Expr expr;
  std::vector<std::string> names;
  std::weak_ptr<const CompiledExpr> ref;
};

std::vector<RegistryEntry>& registry() {
  thread_local std::vector<RegistryEntry> entries;
  return entries;
}

void register_compiled(const std::shared_ptr<const CompiledExpr>& state) {
  std::vector<RegistryEntry>& reg = registry();
  auto dead = [](const RegistryEntry& e) { return e.ref.expired(); };
  if (std::any_of(reg.begin(), reg.end(), dead)) reg.erase(std::remove_if(reg.begin(), reg.end(), dead), reg.end());
  if (reg.size() < kMaxCompiledFns) reg.push_back({state->expr, state->names, state});
}

}  // namespace

std::optional<const char*> sym_undefined_name(const Expr& e) {
  switch (e.kind()) {
    case ExprKind::Zoo: return "ComplexInfinity";
    case ExprKind::Nan: return "NaN";
    case ExprKind::Add:
    case ExprKind::Mul:
      for (const Expr& t : e.args())
        if (auto n = sym_undefined_name(t)) return n;
      return std::nullopt;
    case ExprKind::Pow: {
      if (auto n = sym_undefined_name(e.base())) return n;
      return sym_undefined_name(e.exponent());
    }
    case ExprKind::Func: return sym_undefined_name(e.arg());
    default: return std::nullopt;
  }
}

PyResult sym_compile(const Expr& e, std::vector<std::string> names, bool use_mp) {
  std::vector<std::string> free;
  sym_free_symbols(e, free);
  for (const std::string& s : free)
    if (std::find(names.begin(), names.end(), s) == names.end()) return PyErr::value("unexpected variable " + s);
  if (auto bad = sym_undefined_name(e)) return PyErr::value(std::string("cannot evaluate ") + *bad);
  auto state =
      std::make_shared<const CompiledExpr>(CompiledExpr{std::move(names), e, mp_get_prec(), use_mp, double_steps_of(e)});
  register_compiled(state);
  return py_function_new(CompiledCall{std::move(state)});
}

std::optional<CompiledFnInfo> compiled_fn_lookup(const PyObj& f) {
  if (!f.is(Kind::Function)) return std::nullopt;
  const CompiledCall* call = f.payload<FunctionObj>().fn.target<CompiledCall>();
  if (!call) return std::nullopt;
  for (const RegistryEntry& e : registry()) {
    if (e.ref.expired()) continue;
    const bool same = !e.ref.owner_before(call->state) && !call->state.owner_before(e.ref);
    if (same) return CompiledFnInfo{e.expr, e.names};
  }
  return std::nullopt;
}

}  // namespace ko::sym
