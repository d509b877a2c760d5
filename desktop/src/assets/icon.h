// The embedded window icon and its decoding into pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ko::desktop {

// The icon's PNG bytes; valid for the life of the process.
std::string_view icon_png();

struct RgbaPixels {
  std::vector<uint8_t> pixels;  // R, G, B, A per pixel, rows top to bottom
  int width = 0;
  int height = 0;
};

// Decodes PNG bytes into 8-bit RGBA at the image's own size; absent when the
// bytes are no image the decoder reads.
std::optional<RgbaPixels> decode_png(std::string_view bytes);

}  // namespace ko::desktop
