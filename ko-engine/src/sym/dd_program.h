// Expressions flattened for evaluation in double-double arithmetic (about
// 106 bits, libqd's dd_real) with a running bound of each value's error.
//
// Settling the last digit of an integral takes its rule again far past a
// double's bits. Big floats do that at a cost of tens of thousands of
// instructions a value; a double-double value costs a few dozen for a sum
// or a product and one to two thousand for a function. The bound carried
// with every value (the distance its midpoint may lie from the exact value
// at the exact arguments given as balls) lets the caller tell whether the
// double-double digits decide what it needs, and take big floats only where
// they do not: the operations' own roundings, taken some sixteen times
// larger than double-double's unit, the library functions' taken larger
// still, and each argument's error carried through the operation's slope
// over the whole ball. A value the bound cannot follow (a ball that reaches
// a pole, a root of a negative number, beyond the double-doubles' range)
// gives no value at all.
#pragma once

#include <qd/dd_real.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sym/expr.h"

namespace ko::sym {

// A value `mid` and a bound `rad` of its distance from the exact value.
struct DdBall {
  dd_real mid;
  double rad = 0;
};

// The double-double of an exact rational, within its bound (a few units of
// the double-double's last place); nothing outside the range where a
// double-double keeps its 106 bits (below about 2^-960, above 2^1000).
std::optional<DdBall> dd_ball_of_rational(const mpq_class& q);

// The product of two balls, within its bound; nothing past the range.
std::optional<DdBall> dd_ball_mul(const DdBall& a, const DdBall& b);

// The double that every value within `err` of v rounds to (to nearest),
// if one does.
std::optional<double> dd_nearest_double(const dd_real& v, double err);

class DdProgram {
 public:
  // With `hoist`, each largest part of e that uses a single one of the
  // names is left out of the program (hoisted()): a product rule takes it
  // once for each node of that name's axis rather than at every point.
  DdProgram(const Expr& e, std::span<const std::string> names, bool hoist = false);

  // A part left out: the name it uses (its position) and the part; the
  // k-th is read as the argument at position names.size() + k.
  struct Hoisted {
    size_t name;
    Expr part;
  };
  const std::vector<Hoisted>& hoisted() const { return hoisted_; }

  // The ball of e with names[i] bound to args[i]; nothing where e is not
  // defined on the balls, where the bound cannot be followed, or where a
  // name has no argument.
  std::optional<DdBall> run(std::span<const DdBall> args) const;

  // The work steps of one run (py/work_cost.h, work_dd_program_steps).
  uint64_t steps_per_run() const { return steps_per_run_; }

 private:
  enum class Code : uint8_t { Const, Arg, Fail, Add, Mul, PowInt, Sqrt, Pow, Func, Store, Load };
  struct Op {
    Code code;
    FuncKind func = FuncKind::Sin;
    uint32_t count = 0;  // Arg: position; Add, Mul: operands; Store, Load: slot
    int64_t n = 0;       // PowInt: the exponent
    DdBall value = {};   // Const
  };
  // The nodes the tree reaches more than once, and the slots their values
  // are kept in once computed.
  struct Shared {
    std::unordered_map<const void*, uint32_t> reached;
    std::unordered_map<const void*, uint32_t> slot;
    std::unordered_map<const void*, uint64_t> used;      // the names a node uses
    std::unordered_map<const void*, uint32_t> hoisted;   // its argument position
    const void* root = nullptr;
  };
  bool emit_apart(const Expr& e, std::span<const std::string> names, Shared& shared);
  void emit(const Expr& e, std::span<const std::string> names, size_t depth, Shared& shared);
  void emit_node(const Expr& e, std::span<const std::string> names, size_t depth, Shared& shared);

  std::vector<Op> ops_;
  size_t stack_size_ = 0;
  size_t slots_ = 0;
  uint64_t nodes_ = 0, functions_ = 0;
  uint64_t steps_per_run_ = 1;
  bool hoist_ = false;
  std::vector<Hoisted> hoisted_;
};

}  // namespace ko::sym
