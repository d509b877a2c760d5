// One whole solve from a JSON request, as solve_lines answers it, with the
// work steps it counted: for tests that hold requests to a step bound.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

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

// The output named `name` of a solved request, NaN where there is none.
inline double output_of(const Solved& s, const std::string& name) {
  const ko::JsonValue* values = s.response.is_object() ? s.response.find("values") : nullptr;
  if (!values) return NAN;
  for (const ko::JsonValue& row : values->items())
    if (row.items()[0].text() == name && row.items()[1].is_number()) return std::stod(row.items()[1].text());
  return NAN;
}

}  // namespace solvetest
