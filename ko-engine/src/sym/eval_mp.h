// Numeric evaluation of expressions with big floats, for compiled functions
// called at a working precision above double.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "mp/bigfloat.h"
#include "sym/eval.h"
#include "sym/expr.h"

namespace ko::sym {

// A symbol's big-float value for one evaluation, or nothing.
using BigFloatLookup = FnRef<const BigFloat*(std::string_view)>;

// e evaluated with the same rules as sym_eval_f64 (poles, values that are not
// real, log(0) as minus infinity), each operation rounded to the working
// precision in force; rational constants are rounded to const_bits first. A
// symbol the lookup does not give makes the evaluation Undefined.
// A big float or the reason there is none.
struct MpEvalResult {
  std::optional<BigFloat> value;
  EvalIssue issue = EvalIssue::Undefined;
  MpEvalResult(BigFloat v) : value(std::move(v)) {}
  MpEvalResult(EvalIssue why) : issue(why) {}
  bool ok() const { return value.has_value(); }
};

MpEvalResult sym_eval_mp(const Expr& e, BigFloatLookup lookup, uint64_t const_bits);

}  // namespace ko::sym
