// The JSON texts built into the program; valid for the life of the process.
#pragma once

#include <string_view>

namespace ko::desktop {

// The index of the model family: an array of model records with topics.
std::string_view embedded_family_index();
// The Calculus model's display catalogue: one record per capability.
std::string_view embedded_calculus_catalogue();

}  // namespace ko::desktop
