// The icon's bytes (see icon.S) and the PNG decoder the window uses for it.
#include "assets/icon.h"

#include <stb_image.h>

#include <climits>

extern "C" const char ko_icon_png_begin[], ko_icon_png_end[];

namespace ko::desktop {

std::string_view icon_png() {
  return std::string_view(ko_icon_png_begin, static_cast<size_t>(ko_icon_png_end - ko_icon_png_begin));
}

std::optional<RgbaPixels> decode_png(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (data == nullptr) return std::nullopt;
  RgbaPixels out;
  out.width = w;
  out.height = h;
  out.pixels.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(data);
  return out;
}

}  // namespace ko::desktop
