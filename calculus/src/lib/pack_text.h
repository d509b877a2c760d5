// The Calculus model's pack: the JSON text of its capability records and
// documented questions, built into the program.
#pragma once

#include <string_view>

namespace ko::calculus {

// The embedded pack text, exactly the bytes of the data file (no terminator
// counted); valid for the life of the process.
std::string_view calculus_pack_text();

}  // namespace ko::calculus
