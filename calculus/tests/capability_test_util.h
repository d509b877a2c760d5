// Running one capability through the model's dispatcher and reading its
// outcome, shared by the capability groups' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/pack.h"
#include "procedures/check.h"
#include "procedures/registry.h"

namespace captest {

using ko::JsonValue;
using ko::NativeOutcome;
using ko::TypedInput;

using Inputs = std::vector<std::pair<const char*, TypedInput>>;

inline NativeOutcome run(const char* key, Inputs inputs) {
  ko::TypedInputMap m;
  for (auto& [k, v] : inputs) m.emplace(k, std::move(v));
  return ko::calculus::calculus_run(key, m);
}

inline TypedInput num(double x) { return TypedInput::number(x); }
inline TypedInput txt(const char* s) { return TypedInput::text(s); }
inline TypedInput vec(std::vector<double> xs) { return TypedInput::vector(std::move(xs)); }

inline const JsonValue& output(const NativeOutcome& out, const char* name) {
  for (const auto& [k, v] : out.values)
    if (k == name) return v;
  static const JsonValue missing;
  ADD_FAILURE() << "no output " << name;
  return missing;
}

// strtod, not stod: a subnormal output (3e-320) is a number, not a range error.
inline double number(const NativeOutcome& out, const char* name) {
  return std::strtod(output(out, name).text().c_str(), nullptr);
}

inline std::vector<double> numbers(const NativeOutcome& out, const char* name) {
  std::vector<double> xs;
  for (const JsonValue& v : output(out, name).items()) xs.push_back(std::stod(v.text()));
  return xs;
}

// A solved outcome that passed its own check.
inline ::testing::AssertionResult accepted(const NativeOutcome& out) {
  if (out.type != NativeOutcome::Type::Computed)
    return ::testing::AssertionFailure() << "not computed: " << out.message;
  if (!(out.check <= ko::calculus::kAcceptResidual)) return ::testing::AssertionFailure() << "residual " << out.check;
  return ::testing::AssertionSuccess();
}

inline void expect_refusal(const NativeOutcome& out, const std::string& message) {
  EXPECT_EQ(out.type, NativeOutcome::Type::Refusal) << message;
  EXPECT_EQ(out.message, message);
}

}  // namespace captest
