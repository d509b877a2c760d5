#include "sym/compile.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "mp/mpf.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/eval.h"
#include "sym/eval_mp.h"
#include "sym/f64_program.h"

namespace ko::sym {

struct CompiledExprState {
  std::vector<std::string> names;
  Expr expr;
  uint64_t prec;  // working precision at compilation: rational constants standing alone use it
  bool use_mp;
  uint64_t double_steps;  // work steps of one evaluation in doubles
  // The flattened evaluations, made once a function has been called a few
  // times (many are compiled to be called once or twice, where the tree walk
  // costs less than flattening): in doubles by Python's math rules, or with
  // use_mp by the general ones (a use_mp function called at 53 bits or
  // less); and in big floats for a use_mp function, none for a tree too deep
  // to flatten. Both give what the walks give.
  mutable std::optional<F64Program> program;
  mutable std::optional<std::optional<MpProgram>> mp_program;
  mutable uint32_t f64_walks = 0, mp_walks = 0;

  const F64Program* f64() const {
    if (!program && ++f64_walks > kWalksBeforeFlattening)
      program.emplace(expr, names, use_mp ? F64Rules::Plain : F64Rules::Args);
    return program ? &*program : nullptr;
  }
  const MpProgram* mp() const {
    if (!mp_program && ++mp_walks > kWalksBeforeFlattening) mp_program.emplace(MpProgram::build(expr, names, prec));
    return mp_program && *mp_program ? &**mp_program : nullptr;
  }
  static constexpr uint32_t kWalksBeforeFlattening = 2;
};

constexpr const char* kNotRealText = "the expression is not real there";

PyErr err_not_real() { return PyErr::value(kNotRealText); }
bool is_not_real_error(const PyErr& e) { return e.kind == ErrKind::Value && e.msg == kNotRealText; }

namespace {

PyErr err_not_defined(EvalIssue issue) {
  return PyErr::value(std::string("the expression is not defined there (") + eval_issue_exception_name(issue) + ")");
}

// One evaluation in doubles with its work steps; its failure as the error
// the function value gives.
Result<double> run_f64(const CompiledExprState& c, std::span<const double> xs) {
  KO_CHECK(py_work_ticks(c.double_steps));
  F64Eval r = F64Eval(EvalIssue::Undefined);
  if (const F64Program* program = c.f64()) {
    r = program->run(xs);
  } else {
    auto lookup = [&](std::string_view name) -> std::optional<double> {
      for (size_t i = 0; i < c.names.size(); ++i)
        if (c.names[i] == name) return i < xs.size() ? std::optional<double>(xs[i]) : std::nullopt;
      return std::nullopt;
    };
    r = sym_eval_f64_uncounted(c.expr, lookup, c.use_mp ? F64Rules::Plain : F64Rules::Args);
  }
  if (r.ok()) return r.value();
  if (c.use_mp && r.issue() == EvalIssue::NotReal) return err_not_real();
  // Without use_mp the formula fails where Python's math would, and a value
  // that is not real is a math domain error there.
  return err_not_defined(r.issue() == EvalIssue::NotReal ? EvalIssue::Undefined : r.issue());
}

// One evaluation in big floats at the working precision, which counts its
// own work steps, or the error the function value gives.
Result<BigFloat> run_mp(const CompiledExprState& c, std::span<const BigFloat> xs) {
  const MpProgram* program = c.mp();
  EvalOr<BigFloat> r = program ? program->run(xs) : sym_eval_mp(c.expr, ResolveByName(c.names, xs), c.prec);
  if (r.ok()) return std::move(r).value();
  if (work_exhausted()) return err_work_limit();
  const EvalIssue issue = eval_issue_of(r.failure());
  if (issue == EvalIssue::NotReal) return err_not_real();
  return err_not_defined(issue);
}

struct CompiledCall {
  std::shared_ptr<const CompiledExprState> state;

  PyResult operator()(PyArgs args) const {
    const CompiledExprState& c = *state;
    if (c.use_mp && mp_get_prec() >= 54) return call_mp(c, args);
    constexpr size_t kInlineArgs = 8;
    double inline_xs[kInlineArgs];
    std::vector<double> more;
    double* xs = inline_xs;
    if (args.size() > kInlineArgs) {
      more.resize(args.size());
      xs = more.data();
    }
    for (size_t i = 0; i < args.size(); ++i) {
      KO_TRY(xs[i], py_to_float(args[i]));
    }
    KO_TRY(double v, run_f64(c, std::span<const double>(xs, args.size())));
    return PyObj::flt(v);
  }

  static PyResult call_mp(const CompiledExprState& c, PyArgs args) {
    std::vector<BigFloat> xs;
    xs.reserve(args.size());
    for (const PyObj& a : args) {
      auto b = to_bigfloat(a);
      if (!b) return PyErr::type("a number is required");
      xs.push_back(std::move(*b));
    }
    KO_TRY(BigFloat v, run_mp(c, xs));
    return mpf_value(std::move(v));
  }
};

struct RegistryEntry {
  Expr expr;
  std::vector<std::string> names;
  std::weak_ptr<const CompiledExprState> ref;
};

std::vector<RegistryEntry>& registry() {
  thread_local std::vector<RegistryEntry> entries;
  return entries;
}

void register_compiled(const std::shared_ptr<const CompiledExprState>& state) {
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
  auto state = std::make_shared<const CompiledExprState>(
      CompiledExprState{std::move(names), e, mp_get_prec(), use_mp, sym_f64_program_steps(e), {}, {}});
  register_compiled(state);
  return py_function_new(CompiledCall{std::move(state)});
}

std::optional<CompiledF64> CompiledF64::of(const PyObj& f) {
  if (!f.is(Kind::Function)) return std::nullopt;
  const CompiledCall* call = f.payload<FunctionObj>().fn.target<CompiledCall>();
  if (!call || (call->state->use_mp && mp_get_prec() >= 54)) return std::nullopt;
  return CompiledF64(call->state.get());
}

Result<double> CompiledF64::operator()(std::span<const double> args) const { return run_f64(*state_, args); }

std::optional<CompiledMp> CompiledMp::of(const PyObj& f) {
  if (!f.is(Kind::Function) || mp_get_prec() < 54) return std::nullopt;
  const CompiledCall* call = f.payload<FunctionObj>().fn.target<CompiledCall>();
  if (!call || !call->state->use_mp) return std::nullopt;
  return CompiledMp(call->state.get());
}

Result<BigFloat> CompiledMp::operator()(std::span<const BigFloat> args) const {
  KO_TRY(BigFloat v, run_mp(*state_, args));
  // What mpf_value hands back: nothing wider than the working precision.
  const uint64_t p = mp_get_prec();
  if (static_cast<uint64_t>(v.prec()) <= p) return v;
  BigFloat r(p);
  mpfr_set(r.get(), v.get(), MPFR_RNDN);
  return r;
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
