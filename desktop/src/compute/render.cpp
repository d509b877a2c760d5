// compute_render_svg and its pixel helpers (see render.h), on librsvg and a
// cairo image surface.
#include "compute/render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "compute/svg_fonts.h"
#include "compute/svg_text.h"

namespace ko::desktop {

namespace {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

struct DocumentSize {
  double width = 0, height = 0;  // user units
};

// The width and height attributes; when either is missing or a percentage
// (no size without a viewport), the viewBox; with neither, nothing.
DocumentSize document_size(RsvgHandle* handle) {
  DocumentSize size;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &size.width, &size.height)) return size;
  gboolean has_viewbox = FALSE;
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_viewbox, &viewbox);
  if (has_viewbox) return {viewbox.width, viewbox.height};
  return {};
}

// unpremultiplied[a][c] for every alpha a and channel c, computed exactly
// as the per-pixel rule says, once.
using UnpremultiplyTable = std::array<std::array<uint8_t, 256>, 256>;
const UnpremultiplyTable& unpremultiply_table() {
  static const UnpremultiplyTable table = [] {
    UnpremultiplyTable t{};
    for (int a = 1; a < 256; ++a)
      for (int c = 0; c < 256; ++c) {
        double v = std::floor(c / (a / 255.0) + 0.5);
        t[a][c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    return t;
  }();
  return table;
}

// Cairo's pixels start cleared to transparent. Each thread keeps a buffer
// big enough for a figure at scale 2, so that repeated renders do not fault
// in fresh pages; a larger image gets a buffer of its own, released after.
constexpr size_t kKeptCanvasWords = size_t{1200} * 800;

uint32_t* cleared_canvas(size_t words, std::vector<uint32_t>& own) {
  thread_local std::vector<uint32_t> kept;
  std::vector<uint32_t>& canvas = words <= kKeptCanvasWords ? kept : own;
  canvas.assign(words, 0);
  return canvas.data();
}

bool render_into(RsvgHandle* handle, DocumentSize size, float scale, uint32_t* words, uint32_t width,
                 uint32_t height) {
  const int stride = static_cast<int>(width * 4);
  std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy> surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(words), CAIRO_FORMAT_ARGB32, static_cast<int>(width),
      static_cast<int>(height), stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), scale, scale);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  const RsvgRectangle viewport{0, 0, size.width, size.height};
  GError* error = nullptr;
  const bool drawn = rsvg_handle_render_document(handle, cr.get(), &viewport, &error);
  if (error != nullptr) g_error_free(error);
  cairo_surface_flush(surface.get());
  return drawn;
}

}  // namespace

uint32_t figure_pixel_extent(double user_units, float scale) {
  // In single precision, like the size the figure was drawn for; before any
  // integer cast, which turned 1e30 x 2 into -2147483648.
  const double representable =
      std::isnan(user_units) ? user_units : std::clamp(user_units, -double{FLT_MAX}, double{FLT_MAX});
  const float pixels = std::ceil(static_cast<float>(representable) * scale);
  if (!(pixels > 0)) return 1;
  if (pixels >= static_cast<float>(kMaxFigurePixels)) return kMaxFigurePixels;
  return static_cast<uint32_t>(pixels);
}

void straight_rgba_from_premultiplied(const uint32_t* argb, size_t count, uint8_t* rgba) {
  const UnpremultiplyTable& table = unpremultiply_table();
  for (size_t i = 0; i < count; ++i, rgba += 4) {
    const uint32_t p = argb[i];
    const uint32_t a = p >> 24;
    const uint8_t r = static_cast<uint8_t>(p >> 16), g = static_cast<uint8_t>(p >> 8), b = static_cast<uint8_t>(p);
    if (a == 255) {
      rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = 255;
    } else if (a == 0) {
      rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    } else {
      const auto& row = table[a];
      rgba[0] = row[r], rgba[1] = row[g], rgba[2] = row[b], rgba[3] = static_cast<uint8_t>(a);
    }
  }
}

size_t figure_painted_pixels(const FigureImage& image) {
  size_t painted = 0;
  for (size_t i = 3; i < image.pixels.size(); i += 4) painted += image.pixels[i] != 0;
  return painted;
}

std::optional<FigureImage> compute_render_svg(std::string_view svg, bool dark, float scale) {
  if (svg.empty() || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  const std::string text = svg_reader_text(svg, dark);
  const SvgReaderOptions& options = svg_reader_options();
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error));
  if (error != nullptr) g_error_free(error);
  if (!handle) return std::nullopt;
  rsvg_handle_set_dpi(handle.get(), options.dpi);

  const DocumentSize size = document_size(handle.get());
  FigureImage image;
  image.width = figure_pixel_extent(size.width, scale);
  image.height = figure_pixel_extent(size.height, scale);
  const size_t count = size_t{image.width} * image.height;
  image.pixels.resize(count * 4);
  // A document without a size draws nothing: its image is the blank 1 x 1.
  if (!(size.width > 0 && size.height > 0)) return image;
  std::vector<uint32_t> large_canvas;
  uint32_t* canvas = cleared_canvas(count, large_canvas);
  if (!render_into(handle.get(), size, scale, canvas, image.width, image.height)) return std::nullopt;
  straight_rgba_from_premultiplied(canvas, count, image.pixels.data());
  return image;
}

}  // namespace ko::desktop
