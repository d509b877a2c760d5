// Figure SVG to pixels: the figure's text pass, the SVG reader with the
// embedded fonts, and a straight-alpha RGBA image sized by the document and
// the scale. Safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ko::desktop {

inline constexpr uint32_t kMaxFigurePixels = 4096;  // per side

struct FigureImage {
  std::vector<uint8_t> pixels;  // R, G, B, A per pixel, straight alpha, rows top to bottom
  uint32_t width = 0;           // 1 .. kMaxFigurePixels
  uint32_t height = 0;          // 1 .. kMaxFigurePixels
};

// Absent for an empty text, a text that is not an SVG document the reader
// accepts, a failed render, or a scale that is not a positive number.
std::optional<FigureImage> compute_render_svg(std::string_view svg, bool dark, float scale);

// Pixels of one side: the document's size in user units times the scale,
// rounded up in single precision; negative or NaN counts as 0; at most
// kMaxFigurePixels; 0 becomes 1.
uint32_t figure_pixel_extent(double user_units, float scale);

// Cairo's premultiplied native-endian ARGB words to straight R, G, B, A
// bytes: alpha 255 copied, alpha 0 all zero, otherwise each channel
// c / (alpha / 255) rounded half up and limited to 255.
void straight_rgba_from_premultiplied(const uint32_t* argb, size_t count, uint8_t* rgba);

// Pixels with alpha above 0.
size_t figure_painted_pixels(const FigureImage& image);

}  // namespace ko::desktop
