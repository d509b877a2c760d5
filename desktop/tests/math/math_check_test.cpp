// The formula-tree check: every tag's argument list, the fault texts and
// their order, and trees far deeper than the limit.
#include <gtest/gtest.h>

#include "json/json.h"
#include "math/math_check.h"
#include "math_test_trees.h"

namespace ko::desktop {
namespace {

using mathtest::nested_groups;
using mathtest::parse;

TEST(MathCheck, FaultTextsByTable) {
  const struct { const char* tree; const char* fault; } rows[] = {
      {R"J(["g", [["L", "∫", ["i", "a"], ["i", "b"]], ["i", "f"], ["r", "("], ["i", "x"], ["r", ")"],
                 ["s", 0.17], ["i", "d"], ["i", "x"]]])J", nullptr},
      {R"J(["^_", ["i", "x"], ["n", "2"], ["i", "k"]])J", nullptr},
      {R"J(["L", "∑", null, null])J", nullptr},
      {R"J(["d", "(", ["f", ["n", "1"], ["q", ["i", "x"]]], ""])J", nullptr},
      {R"J(["a", "→", ["i", "F"]])J", nullptr},
      {R"J(["m", "a", "b", "c", "d"])J", nullptr},
      {R"J(["g", []])J", nullptr},
      {R"J(["s"])J", "s: em"},
      {R"J(["s", "0.5"])J", "s: em"},
      {R"J(["s", 1, 2])J", "s: em"},
      {R"J(["i", 1])J", "i: arguments"},
      {R"J(["i"])J", "i: arguments"},
      {R"J(["m"])J", "m: arguments"},
      {R"J(["m", "a", "b", "c", "d", "e"])J", "m: arguments"},
      {R"J(["m", "a", 1])J", "m: arguments"},
      {R"J(["L", "∫", "a", null])J", "L: arguments"},
      {R"J(["g", ["i", "x"]])J", "node"},  // a child list holding texts, not nodes
      {R"J(["f", ["n", "1"]])J", "f: arguments"},
      {R"J(["x", "1"])J", "tag: x"},
      {R"J([])J", "node"},
      {R"J([3, "1"])J", "node"},
      {R"J("x")J", "node"},
      {R"J(["g", [["i", "x"], 5]])J", "node"},
      // depth first: the first child's fault is found before the second's
      {R"J(["g", [["f", ["q", ["z"]], ["s"]], ["s"]]])J", "tag: z"},
  };
  for (const auto& r : rows) {
    auto fault = math_to_text(parse(r.tree));
    if (r.fault) {
      ASSERT_TRUE(fault.has_value()) << r.tree;
      EXPECT_EQ(*fault, r.fault) << r.tree;
    } else {
      EXPECT_FALSE(fault.has_value()) << r.tree << " -> " << fault.value_or("");
    }
  }
}

TEST(MathCheck, DepthLimitHoldsWithoutRecursion) {
  EXPECT_FALSE(math_to_text(nested_groups(kMathMaxDepth)).has_value());
  EXPECT_EQ(math_to_text(nested_groups(kMathMaxDepth + 1)).value_or(""), "depth");
  EXPECT_EQ(math_to_text(nested_groups(10000)).value_or(""), "depth");
}

TEST(MathCheck, GroupNodeCopiesInOrder) {
  JsonValue g = math_group_node({parse(R"J(["i", "a"])J"), parse(R"J(["s", 1.0])J")});
  EXPECT_EQ(json_write(g), R"J(["g",[["i","a"],["s",1.0]]])J");
}

}  // namespace
}  // namespace ko::desktop
