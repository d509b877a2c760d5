// The formula-tree grammar as one check: the catalogue's formulas are
// written in it, and the typesetter lays out exactly the trees it accepts.
//
// A node is a JSON array whose first element is its tag text; the tags and
// their arguments are listed in math_check.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace ko::desktop {

// Deepest nesting the check accepts; a deeper node is the fault "depth".
inline constexpr int kMathMaxDepth = 32;

// Nothing for a well-formed tree; otherwise the text of the first fault
// found depth first ("s: em", "{tag}: arguments", "tag: {text}", "node",
// "depth"). Never recurses, so any tree, however deep, is checked safely.
std::optional<std::string> math_to_text(const JsonValue& node);

// The fault of a space node without a numeric width.
std::string math_space_error();

// The group node ["g", [copies of the nodes, in order]].
JsonValue math_group_node(const std::vector<JsonValue>& nodes);

}  // namespace ko::desktop
