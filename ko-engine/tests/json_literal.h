// JSON written in a test, read as a value: a text that does not read fails
// the test where it is used and gives null.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "json/json.h"

namespace ko {

inline JsonValue J(std::string_view text) {
  auto v = json_parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : JsonValue();
}

}  // namespace ko
