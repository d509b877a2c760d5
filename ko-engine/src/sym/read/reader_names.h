// The function names of the user expression language and what each denotes.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "sym/expr.h"

namespace ko::sym {

struct UserFunction {
  FuncKind kind = FuncKind::Sin;
  bool is_sqrt = false;  // sqrt is a power, not a function kind
};

// Longest first, so that an alternation of them tries "arcsin" before "sin"
// and "sinh" before "sin".
inline constexpr std::array<std::string_view, 19> kUserFunctionNames = {
    "arcsin", "arccos", "arctan", "sinh", "cosh", "tanh", "asin", "acos", "atan", "sqrt",
    "sin",    "cos",    "tan",    "sec",  "csc",  "cot",  "exp",  "log",  "ln"};

inline bool is_user_function_name(std::string_view name) {
  for (std::string_view f : kUserFunctionNames)
    if (f == name) return true;
  return false;
}

inline std::optional<UserFunction> user_function(std::string_view name) {
  if (name == "sqrt") return UserFunction{FuncKind::Sin, true};
  if (name == "arcsin") return UserFunction{FuncKind::Asin};
  if (name == "arccos") return UserFunction{FuncKind::Acos};
  if (name == "arctan") return UserFunction{FuncKind::Atan};
  if (name == "ln") return UserFunction{FuncKind::Log};
  if (!is_user_function_name(name)) return std::nullopt;
  std::optional<FuncKind> k = func_kind_from_name(name);
  if (!k) return std::nullopt;
  return UserFunction{*k};
}

}  // namespace ko::sym
