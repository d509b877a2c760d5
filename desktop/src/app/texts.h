// The window's own texts: title, application id and grouped counts.
#pragma once

#include <cstdint>
#include <string>

namespace ko::desktop {

inline constexpr const char* kVersion = "1.2.0";
inline constexpr const char* kModelId = "calculus";

// "Kestro", a blank and the display name of the family index's "calculus"
// model ("Kestro Calculus"); "Kestro" alone when the index has no such model.
const std::string& app_title();

// "kestro-" and the model id: "kestro-calculus".
const std::string& app_id();

// Decimal digits grouped by three from the right with ",": 3438 -> "3,438".
std::string app_format_count(uint64_t count);

}  // namespace ko::desktop
