// Byte ranges of the embedded JSON texts (see embedded.S).
#include "data/embedded.h"

#include <cstddef>

extern "C" const char ko_family_index_begin[], ko_family_index_end[];
extern "C" const char ko_calculus_catalogue_begin[], ko_calculus_catalogue_end[];

namespace ko::desktop {

namespace {
std::string_view range(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<size_t>(end - begin));
}
}  // namespace

std::string_view embedded_family_index() { return range(ko_family_index_begin, ko_family_index_end); }

std::string_view embedded_calculus_catalogue() { return range(ko_calculus_catalogue_begin, ko_calculus_catalogue_end); }

}  // namespace ko::desktop
