// Expressions flattened for evaluation in doubles over positional arguments.
//
// A compiled function is called at every point of a quadrature, a sum or a
// figure. Walking the tree looks each symbol up by name at every node; the
// program resolves names to argument positions once and runs the nodes in
// order on a small stack, without allocating. It computes exactly what
// sym_eval_f64 (Plain) or sym_eval_args_f64 (Args, not precise) computes
// with each name bound to the argument at its first position: the same
// operations in the same order, the same failure at the same node, except
// that a node the tree reaches more than once (one shared node: the nest
// inside every chain-rule factor of a derivative) is computed where it is
// first reached and its value taken again at the others.
//
// A run that counts its work (run_counted) is charged what sym_eval_f64
// charges for the same tree, so that code which samples an expression
// thousands of times is bounded by the work ceiling like the walk it stands
// for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sym/eval.h"
#include "sym/expr.h"

namespace ko::sym {

class F64Program {
 public:
  // rules: Plain or Args.
  F64Program(const Expr& e, std::span<const std::string> names, F64Rules rules);

  // The value with args[i] bound to names[i]; a name whose position has no
  // argument is Undefined where it is reached.
  F64Eval run(std::span<const double> args) const;

  // run, first counting its work steps (steps_per_run); past the work limit
  // nothing is computed and the value is Undefined, as sym_eval_f64 gives
  // there.
  F64Eval run_counted(std::span<const double> args) const;

  // The work steps of one counted run: the tree's double-evaluation units
  // as sym_eval_f64 charges them, whatever the run computes or where it
  // fails; a wide trigonometric argument charges its reduction besides.
  uint64_t steps_per_run() const { return steps_per_run_; }

 private:
  enum class Code : uint8_t { Const, Arg, Fail, Add, Mul, Fraction, PowInt, Sqrt, Pow, Func, Store, Load };
  struct Op {
    Code code;
    FuncKind func = FuncKind::Sin;
    EvalIssue issue = EvalIssue::Undefined;  // Fail
    bool flag = false;                        // PowInt: |n| above 2^53; else unused
    bool odd = false;                         // PowInt: n is odd
    bool negative = false;                    // PowInt: n < 0
    uint32_t count = 0;                       // Arg: position; Add, Mul: operands; Store, Load: slot
    double value = 0;                         // Const: the value; PowInt: n as a double; Fraction: p
    double den = 1;                           // Fraction: q
  };

  // The nodes the tree reaches more than once (a derivative's chain-rule
  // factors share the nest inside them), and the slots their values are kept
  // in once computed.
  struct Shared {
    std::unordered_map<const void*, uint32_t> reached;
    std::unordered_map<const void*, uint32_t> slot;
  };
  void emit(const Expr& e, std::span<const std::string> names, size_t depth, Shared& shared);
  void emit_node(const Expr& e, std::span<const std::string> names, size_t depth, Shared& shared);
  F64Eval power_integer(double d, const Op& op) const;

  std::vector<Op> ops_;
  size_t stack_size_ = 0;
  size_t slots_ = 0;
  F64Rules rules_;
  uint64_t steps_per_run_;
};

// The work steps of one call of e's program (py/work_cost.h,
// work_f64_program_steps): by its distinct nodes (a node the tree reaches
// more than once is computed once), or by their time where its library
// functions and real powers make that more.
uint64_t sym_f64_program_steps(const Expr& e);

}  // namespace ko::sym
