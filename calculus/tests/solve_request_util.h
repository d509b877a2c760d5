// One whole solve from a JSON request, as solve_lines answers it, with the
// work steps it counted: for tests that hold requests to a step bound, and
// tables of requests and the very doubles they must answer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"
#include "py/work_budget.h"

namespace solvetest {

struct Solved {
  std::string outcome;
  std::string message;
  ko::JsonValue response;
  uint64_t steps = 0;
};

inline Solved solve(const std::string& key, const std::string& inputs) {
  const std::string request = "{\"key\": \"" + key + "\", \"inputs\": " + inputs + "}";
  const uint64_t before = ko::work_budget().counter;
  const std::string response = ko::solve_json(ko::calculus::calculus_model(), request);
  Solved out;
  out.steps = ko::work_budget().counter - before;
  auto parsed = ko::json_parse(response);
  EXPECT_TRUE(parsed.ok()) << response.substr(0, 300);
  if (!parsed.ok()) return out;
  if (const ko::JsonValue* o = parsed->find("outcome")) out.outcome = o->text();
  if (const ko::JsonValue* m = parsed->find("message")) out.message = m->text();
  out.response = std::move(*parsed);
  return out;
}

// The number output `name` of a solved request (strtod: a subnormal is a
// number, not a range error), or NaN.
inline double output_number(const Solved& s, const std::string& name) {
  if (const ko::JsonValue* values = s.response.find("values"); values && values->is_array())
    for (const ko::JsonValue& row : values->items())
      if (row.items()[0].text() == name && row.items()[1].is_number())
        return std::strtod(row.items()[1].text().c_str(), nullptr);
  ADD_FAILURE() << "no output " << name;
  return NAN;
}

// A request and the very doubles its outputs must be.
struct Expected {
  const char* key;
  std::string inputs;
  std::vector<std::pair<const char*, double>> outputs;
};

inline void expect_solved(const std::vector<Expected>& rows) {
  for (const Expected& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.inputs);
    const Solved s = solve(r.key, r.inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    for (const auto& [name, value] : r.outputs) EXPECT_EQ(output_number(s, name), value) << name;
  }
}

}  // namespace solvetest
