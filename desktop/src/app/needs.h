// What a computation still needs, in the form's own terms: the required
// inputs left empty, named by their symbol and meaning as the form shows
// them. The engine's "needs" message is written for programmers (it ends
// in a solve(...) call); the page says this one and marks the fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/form.h"

namespace ko::desktop {

// A required row whose value is blank: the request leaves it out.
bool app_row_needed(const FormRow& row);

// "Fill in n (the degree n), then press Compute." for the needed rows other
// than the chosen target's, joined by ", " and a last " and "; empty when
// no row is needed.
std::string app_needs_message(const std::vector<FormRow>& rows, const std::optional<std::string>& target);

}  // namespace ko::desktop
