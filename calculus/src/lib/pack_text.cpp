#include "lib/pack_text.h"

#include <cstddef>

// Bounds of the bytes that pack_data.S includes from the data file.
extern "C" const char ko_calculus_pack_begin[];
extern "C" const char ko_calculus_pack_end[];

namespace ko::calculus {

std::string_view calculus_pack_text() {
  return {ko_calculus_pack_begin, static_cast<std::size_t>(ko_calculus_pack_end - ko_calculus_pack_begin)};
}

}  // namespace ko::calculus
