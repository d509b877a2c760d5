// The flattened double evaluation: the walk of eval.cpp unrolled into a list
// of operations in the order the walk performs them.
#include "sym/f64_program.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "py/value.h"
#include "py/work_budget.h"
#include "py/work_cost.h"
#include "sym/expr_size.h"
#include "sym/shared_nodes.h"

namespace ko::sym {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

// Stack slots kept on the machine stack; deeper programs take the heap.
constexpr size_t kInlineStack = 64;

// n doubles of a run's working space: on the machine stack up to
// kInlineStack, else on the heap.
class Scratch {
 public:
  explicit Scratch(size_t n) {
    if (n > kInlineStack) {
      heap_.resize(n);
      data_ = heap_.data();
    }
  }
  double* get() { return data_; }

 private:
  double inline_[kInlineStack];
  std::vector<double> heap_;
  double* data_ = inline_;
};

}  // namespace

F64Program::F64Program(const Expr& e, std::span<const std::string> names, F64Rules rules)
    : rules_(rules), steps_per_run_(work_f64_eval_steps(sym_f64_eval_units(e))) {
  Shared shared;
  sym_count_reached(e, shared.reached);
  emit(e, names, 0, shared);
}

F64Eval F64Program::run_counted(std::span<const double> args) const {
  if (!py_work_ticks(steps_per_run_).ok()) return EvalIssue::Undefined;
  return run(args);
}

// Appends the operations of e, whose value lands at stack height `depth`; a
// shared node's are followed by keeping its value in a slot, and at its
// later places replaced by taking it from there.
void F64Program::emit(const Expr& e, std::span<const std::string> names, size_t depth, Shared& shared) {
  stack_size_ = std::max(stack_size_, depth + 1);
  const bool kept = !sym_is_leaf(e) && shared.reached[e.id()] > 1;
  if (kept) {
    if (auto it = shared.slot.find(e.id()); it != shared.slot.end()) {
      ops_.push_back({.code = Code::Load, .count = it->second});
      return;
    }
  }
  emit_node(e, names, depth, shared);
  if (kept) {
    const auto slot = static_cast<uint32_t>(slots_++);
    shared.slot.emplace(e.id(), slot);
    ops_.push_back({.code = Code::Store, .count = slot});
  }
}

// The operations of e's own node and its operands.
void F64Program::emit_node(const Expr& e, std::span<const std::string> names, size_t depth, Shared& shared) {
  switch (e.kind()) {
    case ExprKind::Rational: ops_.push_back({.code = Code::Const, .value = rational_to_double(e.rational())}); return;
    case ExprKind::Pi: ops_.push_back({.code = Code::Const, .value = kPi}); return;
    case ExprKind::E: ops_.push_back({.code = Code::Const, .value = kE}); return;
    case ExprKind::Symbol: {
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == e.name()) {
          ops_.push_back({.code = Code::Arg, .count = static_cast<uint32_t>(i)});
          return;
        }
      ops_.push_back({.code = Code::Fail, .issue = EvalIssue::Undefined});
      return;
    }
    case ExprKind::Add:
    case ExprKind::Mul: {
      std::span<const Expr> terms = e.args();
      const std::optional<F64Fraction> fraction = f64_fraction(e);
      if (fraction) terms = terms.subspan(1);
      for (size_t i = 0; i < terms.size(); ++i) emit(terms[i], names, depth + i, shared);
      ops_.push_back({.code = e.is_add() ? Code::Add : Code::Mul, .count = static_cast<uint32_t>(terms.size())});
      if (fraction) ops_.push_back({.code = Code::Fraction, .value = fraction->num, .den = fraction->den});
      return;
    }
    case ExprKind::Pow: {
      emit(e.base(), names, depth, shared);
      const Expr& ex = e.exponent();
      if (ex.is_integer()) {
        const mpz_class& n = ex.rational().get_num();
        const bool wide = mpz_sizeinbase(n.get_mpz_t(), 2) > 53;
        ops_.push_back({.code = Code::PowInt, .flag = wide, .odd = mpz_odd_p(n.get_mpz_t()) != 0, .negative = sgn(n) < 0,
                        .value = wide ? bigint_to_double(n) : static_cast<double>(mpz_get_si(n.get_mpz_t()))});
        return;
      }
      if (ex.is_rational() && ratio_equals(ex.rational(), 1, 2)) {
        ops_.push_back({.code = Code::Sqrt});
        return;
      }
      emit(ex, names, depth + 1, shared);
      ops_.push_back({.code = Code::Pow});
      return;
    }
    case ExprKind::Func:
      emit(e.arg(), names, depth, shared);
      ops_.push_back({.code = Code::Func, .func = e.func()});
      return;
    case ExprKind::Zoo:
    case ExprKind::Nan: ops_.push_back({.code = Code::Fail, .issue = EvalIssue::Undefined}); return;
  }
  ops_.push_back({.code = Code::Fail, .issue = EvalIssue::Undefined});
}

F64Eval F64Program::run(std::span<const double> args) const {
  Scratch stack_space(stack_size_), slot_space(slots_);
  double* stack = stack_space.get();
  double* slots = slot_space.get();
  size_t top = 0;
  for (const Op& op : ops_) {
    switch (op.code) {
      case Code::Const: stack[top++] = op.value; break;
      case Code::Arg:
        if (op.count >= args.size()) return EvalIssue::Undefined;
        stack[top++] = args[op.count];
        break;
      case Code::Fail: return op.issue;
      case Code::Add:
      case Code::Mul: {
        const bool add = op.code == Code::Add;
        if (op.count == 0) {
          stack[top++] = add ? 0.0 : 1.0;
          break;
        }
        top -= op.count;
        double acc = stack[top];
        for (uint32_t i = 1; i < op.count; ++i) acc = add ? acc + stack[top + i] : acc * stack[top + i];
        stack[top++] = acc;
        break;
      }
      case Code::Fraction:
        stack[top - 1] = f64_apply_fraction(stack[top - 1], F64Fraction{op.value, op.den});
        break;
      case Code::PowInt: {
        F64Eval r = power_integer(stack[top - 1], op);
        if (!r.ok()) return r;
        stack[top - 1] = r.value();
        break;
      }
      case Code::Sqrt: {
        const double d = stack[top - 1];
        if (d < 0) return rules_ == F64Rules::Args ? EvalIssue::Undefined : EvalIssue::NotReal;
        stack[top - 1] = std::sqrt(d);
        break;
      }
      case Code::Pow: {
        const double x = stack[--top];
        F64Eval r = f64_power(stack[top - 1], x, rules_);
        if (!r.ok()) return r;
        stack[top - 1] = r.value();
        break;
      }
      case Code::Func: {
        F64Eval r = f64_apply_func(op.func, stack[top - 1], rules_);
        if (!r.ok()) return r;
        stack[top - 1] = r.value();
        break;
      }
      case Code::Store: slots[op.count] = stack[top - 1]; break;
      case Code::Load: stack[top++] = slots[op.count]; break;
    }
  }
  return stack[0];
}

// d**n for an integer n: beyond 2**53 a double exponent is always even, so
// the magnitude comes from |d| and the sign from n's own parity.
F64Eval F64Program::power_integer(double d, const Op& op) const {
  if (d == 0 && op.negative) return EvalIssue::Pole;
  double r;
  if (!op.flag) {
    r = std::pow(d, op.value);
  } else {
    const double mag = std::pow(std::fabs(d), op.value);
    r = (op.odd && std::signbit(d)) ? -mag : mag;
  }
  if (rules_ == F64Rules::Args && std::isfinite(d) && std::isinf(r)) return EvalIssue::Infinite;
  return r;
}

namespace {

// A function's time in half units (py/work_cost.h), its node included: fabs
// is a node like a sum's; a cotangent calls the sine and the cosine.
uint64_t function_half_units(FuncKind f) {
  if (f == FuncKind::Abs) return 1;
  return 2 * (f == FuncKind::Cot ? 2 * kF64ProgramFunctionUnits : kF64ProgramFunctionUnits);
}

// A power's time in half units, its node included: an integer power or a
// square root is a node like a product's.
uint64_t power_half_units(const Expr& pow) {
  const Expr& ex = pow.exponent();
  if (ex.is_integer() || (ex.is_rational() && ratio_equals(ex.rational(), 1, 2))) return 1;
  return 2 * kF64ProgramPowerUnits;
}

// The nodes and the time in half units of one run of e's program: half a
// unit a node, a function or a real power by its time; a shared node
// (F64Program) counted where it is first reached, and as one node at the
// places where its kept value is taken again.
struct ProgramCost {
  uint64_t nodes = 0, half_units = 0;
};
void add_program_cost(const Expr& e, const std::unordered_map<const void*, uint32_t>& reached,
                      std::unordered_set<const void*>& done, ProgramCost& cost) {
  cost.nodes = size_add(cost.nodes, 1);
  if (sym_is_leaf(e)) {
    cost.half_units = size_add(cost.half_units, 1);
    return;
  }
  if (reached.at(e.id()) > 1 && !done.insert(e.id()).second) {
    cost.half_units = size_add(cost.half_units, 1);
    return;
  }
  switch (e.kind()) {
    case ExprKind::Add:
    case ExprKind::Mul:
      cost.half_units = size_add(cost.half_units, 1);
      for (const Expr& t : e.args()) add_program_cost(t, reached, done, cost);
      return;
    case ExprKind::Pow:
      cost.half_units = size_add(cost.half_units, power_half_units(e));
      add_program_cost(e.base(), reached, done, cost);
      add_program_cost(e.exponent(), reached, done, cost);
      return;
    default:
      cost.half_units = size_add(cost.half_units, function_half_units(e.func()));
      add_program_cost(e.arg(), reached, done, cost);
      return;
  }
}

}  // namespace

uint64_t sym_f64_program_steps(const Expr& e) {
  std::unordered_map<const void*, uint32_t> reached;
  sym_count_reached(e, reached);
  std::unordered_set<const void*> done;
  ProgramCost cost;
  add_program_cost(e, reached, done, cost);
  return work_f64_program_steps(cost.nodes, cost.half_units);
}

}  // namespace ko::sym
