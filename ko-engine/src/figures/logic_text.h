// Whether a text input holds logic (an assignment list such as "A=1, B=0"
// or a formula such as "p -> q"): such a text is not searched for numbers
// to vary.
#pragma once

#include <string_view>

namespace ko::figures {

bool logic_text_readable(std::string_view text);

}  // namespace ko::figures
