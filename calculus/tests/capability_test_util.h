// Running one capability through the model's dispatcher and reading its
// outcome, shared by the capability groups' tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pack.h"
#include "procedures/check.h"
#include "procedures/registry.h"
#include "py/containers.h"
#include "py/numeric.h"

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
  for (const JsonValue& v : output(out, name).items()) xs.push_back(std::strtod(v.text().c_str(), nullptr));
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

// An outcome and what it must be: the refusal in its words, or, where that
// is empty, the outputs `values`, each within `relative` of itself (0: the
// very double).
struct ExpectedOutcome {
  const char* what;
  NativeOutcome out;
  std::string refusal;
  std::vector<std::pair<const char*, double>> values;
};

inline void expect_outcomes(const std::vector<ExpectedOutcome>& rows, double relative = 0) {
  for (const ExpectedOutcome& r : rows) {
    SCOPED_TRACE(r.what);
    if (!r.refusal.empty()) {
      expect_refusal(r.out, r.refusal);
      continue;
    }
    ASSERT_TRUE(accepted(r.out));
    for (const auto& [name, want] : r.values) {
      if (relative == 0) {
        EXPECT_EQ(number(r.out, name), want) << name;
      } else {
        EXPECT_NEAR(number(r.out, name), want, relative * std::fabs(want)) << name;
      }
    }
  }
}

// The texts of an outcome's notes, in order.
inline std::vector<std::string> note_texts(const NativeOutcome& out) {
  std::vector<std::string> texts;
  for (const ko::ResultNote& n : out.notes) texts.push_back(n.text);
  return texts;
}

// An answer that shows an output below the normal doubles as its nearest
// double (every digit right: compared exactly) with the note of its size
// under that output: "below the smallest normal double" for a subnormal,
// "below the smallest double" for a value shown as 0.
struct NotedCase {
  const char* key;
  Inputs inputs;
  const char* output;
  double value;
  const char* note;  // the note's subject and size: "erfc(x) is about 5.2e-319"
};

inline void expect_noted(const NotedCase& c) {
  SCOPED_TRACE(std::string(c.key) + " " + c.output);
  const NativeOutcome out = run(c.key, c.inputs);
  ASSERT_TRUE(accepted(out));
  EXPECT_EQ(number(out, c.output), c.value);
  EXPECT_FALSE(std::signbit(number(out, c.output)) && c.value == 0) << "a 0 shown as -0";
  const std::string below = c.value == 0 ? ", below the smallest double" : ", below the smallest normal double";
  const ko::ResultNote note{c.output, std::string(c.note) + below};
  EXPECT_NE(std::find(out.notes.begin(), out.notes.end(), note), out.notes.end()) << note.text;
}

// A capability's procedure called directly with runtime values, and its
// check's verdict on the outputs as computed and with one of them nudged.
using PyInputs = std::vector<std::pair<const char*, ko::PyObj>>;
struct Judged {
  double value = NAN;     // the output as computed
  double residual = NAN;  // of the outputs as computed
  double nudged = NAN;    // with that output times `factor`
};

inline Judged judge(const char* key, const PyInputs& inputs, const char* output, double factor) {
  Judged j;
  const ko::calculus::ProcedureEntry* row = ko::calculus::find_procedure_entry(key);
  if (!row || !row->impl) {
    ADD_FAILURE() << "no procedure " << key;
    return j;
  }
  std::vector<ko::PyObj> args;
  std::vector<std::pair<ko::PyObj, ko::PyObj>> pairs;
  for (std::string_view symbol : row->inputs)
    for (const auto& [name, value] : inputs)
      if (symbol == name) {
        args.push_back(value);
        pairs.emplace_back(ko::py_str_new(name), value);
      }
  ko::PyResult out = row->impl(args);
  if (!out.ok()) {
    ADD_FAILURE() << key << ": " << out.err().msg;
    return j;
  }
  const ko::PyObj in = ko::py_dict_new(std::move(pairs));
  auto verdict = [&](const ko::PyObj& outputs) {
    ko::PyResult r = row->verify(in, outputs);
    ko::Result<double> d = r.ok() ? ko::py_to_float(*r) : ko::Result<double>(r.err());
    return d.ok() ? *d : NAN;
  };
  std::vector<std::pair<ko::PyObj, ko::PyObj>> nudged;
  for (const auto& [k, v] : ko::dict_items_of(*out)) {
    ko::PyObj value = v;
    if (ko::str_of(k) == output) {
      j.value = ko::py_to_float(v).value();
      value = ko::PyObj::flt(j.value * factor);
    }
    nudged.emplace_back(k, value);
  }
  j.residual = verdict(*out);
  j.nudged = verdict(ko::py_dict_new(std::move(nudged)));
  return j;
}

}  // namespace captest
