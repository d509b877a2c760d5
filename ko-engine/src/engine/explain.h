// Explanation templates: sentences with {in:NAME}, {out:NAME}, {val:NAME} and
// {unit:NAME} placeholders filled from a result's inputs and outputs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace ko {

// Fills a template from a context object {"inputs": {name: {"value", "unit"}},
// "outputs": {...}}. An entry's "notes" (texts on its value, such as "Q is
// about 2.9e-345, below the smallest double") follow its value in
// parentheses, "0 (Q is about 2.9e-345, below the smallest double)", so the
// sentence never says less of a value than its notes do; once, where the
// template first writes that value ({out:} and {val:} alike). Nothing when any
// placeholder cannot be filled, so the caller can fall back to another
// template.
std::optional<std::string> render_explanation(std::string_view tmpl, const JsonValue& context);

// A value as explanations write it: yes/no, integers as written, other
// numbers to 6 significant digits, texts bare, "1.5 - 2i" for {"re", "im"}.
// Nothing for null or a container holding null.
std::optional<std::string> explain_value_text(const JsonValue& value);

}  // namespace ko
