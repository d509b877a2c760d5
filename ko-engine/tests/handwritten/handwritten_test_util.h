// Shared helpers of the tests of the hand-written routines: value builders,
// calls by key and checks of their results and errors.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "handwritten/registry.h"
#include "py/value.h"

namespace hwx {

using ko::ErrKind;
using ko::Kind;
using ko::PyObj;
using ko::PyResult;
using Kw = std::vector<std::pair<std::string, PyObj>>;

inline PyObj str(const char* s) { return ko::py_str_new(s); }
inline PyObj num(int64_t i) { return PyObj::integer(i); }
inline PyObj flt(double x) { return PyObj::flt(x); }
inline PyObj list(std::vector<PyObj> items) { return ko::py_list_new(std::move(items)); }

inline PyResult call(const char* key, std::vector<PyObj> args, const Kw& kw = {}) {
  return ko::hw::call_handwritten(key, ko::hw::HwSlots(args), kw);
}

inline ::testing::AssertionResult is_err(const PyResult& r, ErrKind kind, const std::string& msg) {
  if (r.ok()) return ::testing::AssertionFailure() << "expected an error \"" << msg << "\", got a value";
  if (r.err().kind != kind || r.err().msg != msg)
    return ::testing::AssertionFailure() << "got " << ko::err_diagnostic(r.err()) << ", expected \"" << msg << "\"";
  return ::testing::AssertionSuccess();
}

// The value under a Str key of a Dict result (None when missing).
inline PyObj entry(const PyResult& r, const char* key) {
  if (!r.ok() || !r->is(Kind::Dict)) return PyObj();
  for (const auto& [k, v] : ko::dict_items_of(*r))
    if (k.is(Kind::Str) && ko::str_of(k) == key) return v;
  return PyObj();
}

inline std::vector<std::string> dict_keys(const PyResult& r) {
  std::vector<std::string> keys;
  if (!r.ok() || !r->is(Kind::Dict)) return keys;
  for (const auto& [k, v] : ko::dict_items_of(*r)) keys.push_back(k.is(Kind::Str) ? ko::str_of(k) : "?");
  return keys;
}

// The Float a call gave (NaN, and a failed expectation, for anything else).
inline double float_of(const PyResult& r) {
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.err().msg);
  if (!r.ok() || !r->is(Kind::Float)) return NAN;
  return r->as_float();
}

inline void expect_err(const PyResult& r, ErrKind kind, const std::string& msg) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().kind, kind);
  EXPECT_EQ(r.err().msg, msg);
}

inline double as_double(const PyObj& v) { return v.is(Kind::Float) ? v.as_float() : NAN; }

// The Floats of a List (NaN for other items).
inline std::vector<double> floats(const PyObj& v) {
  std::vector<double> out;
  if (!v.is(Kind::List)) return out;
  for (const PyObj& item : ko::items_of(v)) out.push_back(as_double(item));
  return out;
}

}  // namespace hwx
