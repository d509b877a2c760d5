// Formula trees for the tests of the tree check, the typesetter and the
// widgets: JSON text read as a tree, and groups nested to any depth.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "json/json.h"

namespace ko::desktop::mathtest {

inline JsonValue parse(const char* text) {
  auto r = json_parse(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value() : JsonValue();
}

// `levels` nodes deep: groups of one child around ["i", "x"]. Built by
// moving, so ten thousand levels cost no more than ten thousand nodes.
inline JsonValue nested_groups(int levels) {
  JsonValue v = JsonValue::array({JsonValue::string("i"), JsonValue::string("x")});
  for (int i = 1; i < levels; ++i) {
    JsonValue::Array children;
    children.push_back(std::move(v));
    JsonValue::Array group;
    group.push_back(JsonValue::string("g"));
    group.push_back(JsonValue::array(std::move(children)));
    v = JsonValue::array(std::move(group));
  }
  return v;
}

}  // namespace ko::desktop::mathtest
