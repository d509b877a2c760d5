// Figure SVG to pixels through the reader: sizes, bad documents, the
// straight-alpha conversion, the private fonts, far-away geometry and
// several rendering threads at once.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "compute/render.h"
#include "compute/svg_fonts.h"

namespace ko::desktop {
namespace {

std::string document(const std::string& size, const std::string& body) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" )" + size + ">" + body + "</svg>";
}

std::string figure(const std::string& body) { return document(R"(width="520" height="340")", body); }

// A small figure in the shape the figure kinds write: stylesheet classes,
// a frame, a polyline and a label.
const std::string kFigure = figure(
    R"(<style>.kop-frame{fill:none;stroke:#85828f}.kop-line{fill:none;stroke:#e0306f;stroke-width:2})"
    R"(.kop-label{font-family:sans-serif;font-size:12px;fill:#8a879455}</style>)"
    R"(<rect class="kop-frame" x="40.5" y="20.5" width="460" height="290"/>)"
    R"(<polyline class="kop-line" points="40,300 120,200 200,250 280,90 360,140 440,40"/>)"
    R"(<text class="kop-label" x="260" y="330">x (m)</text>)");

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Rgba pixel(const FigureImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(RenderSvg, ImageSizeFollowsTheDocumentAndTheScale) {
  const struct { std::string svg; float scale; uint32_t width, height; } rows[] = {
      {kFigure, 2.0f, 1040, 680},
      {kFigure, 1.0f, 520, 340},
      {document(R"(width="3000" height="340")", ""), 2.0f, 4096, 680},
      {document(R"(width="1e30" height="1e30")", ""), 2.0f, 4096, 4096},
      {document(R"(viewBox="0 0 52 34")", ""), 1.0f, 52, 34},                    // no width: the viewBox
      {document(R"(width="100%" height="50%" viewBox="0 0 52 34")", ""), 2.0f, 104, 68},
      {document("", ""), 2.0f, 1, 1},                                              // neither
      {document(R"(width="0" height="10")", ""), 1.0f, 1, 10},
  };
  for (const auto& r : rows) {
    auto image = compute_render_svg(r.svg, false, r.scale);
    ASSERT_TRUE(image.has_value()) << r.svg;
    EXPECT_EQ(image->width, r.width) << r.svg;
    EXPECT_EQ(image->height, r.height) << r.svg;
    EXPECT_EQ(image->pixels.size(), size_t{r.width} * r.height * 4);
  }
  EXPECT_GT(figure_painted_pixels(*compute_render_svg(kFigure, false, 2.0f)), 2000u);
  EXPECT_GT(figure_painted_pixels(*compute_render_svg(kFigure, true, 1.0f)), 500u);
}

TEST(RenderSvg, PixelExtentIsComputedInFloatBeforeAnyIntegerCast) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const struct { double units; float scale; uint32_t pixels; } rows[] = {
      {520, 2, 1040}, {3000, 2, 4096}, {1e30, 2, 4096}, {1e300, 1, 4096}, {inf, 1, 4096},
      {nan, 1, 1},    {-5, 1, 1},      {-1e30, 2, 1},   {0, 1, 1},        {0.1, 1, 1},
      {520.2, 1, 521}, {100, 1.005f, 101}, {4096, 1, 4096}, {4095.5, 1, 4096},
  };
  for (const auto& r : rows) EXPECT_EQ(figure_pixel_extent(r.units, r.scale), r.pixels) << r.units << " x " << r.scale;
}

TEST(RenderSvg, TextThatIsNotAnSvgDocumentGivesNoImage) {
  const std::string rows[] = {
      "",
      "hello",
      "<html><body><p>hi</p></body></html>",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect x="1/></svg>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10)",
      "<svg",
      std::string("\0\xff\xfe<svg/>", 8),
  };
  for (const auto& svg : rows) EXPECT_FALSE(compute_render_svg(svg, false, 1.0f).has_value()) << svg;
  EXPECT_FALSE(compute_render_svg(kFigure, false, 0.0f).has_value());
  EXPECT_FALSE(compute_render_svg(kFigure, false, std::nanf("")).has_value());
}

TEST(RenderSvg, PremultipliedWordsBecomeStraightRgba) {
  const struct { uint32_t argb; Rgba rgba; } rows[] = {
      {0x80000000u, {0, 0, 0, 128}},         // half-transparent black stays black
      {0x00ffffffu, {0, 0, 0, 0}},           // transparent is all zero
      {0xff102030u, {0x10, 0x20, 0x30, 255}}, // opaque: copied, channels in R, G, B order
      {0x330a1964u, {50, 125, 255, 51}},     // 10/0.2, 25/0.2 and 100/0.2 limited to 255
      {0x01010000u, {255, 0, 0, 1}},
  };
  for (const auto& r : rows) {
    uint8_t out[4];
    straight_rgba_from_premultiplied(&r.argb, 1, out);
    EXPECT_EQ((Rgba{out[0], out[1], out[2], out[3]}), r.rgba) << std::hex << r.argb;
  }
}

TEST(RenderSvg, DrawnPixelsHaveStraightAlphaAndThemeColours) {
  const std::string svg = figure(
      R"(<rect width="10" height="10" fill="black" fill-opacity="0.5"/>)"
      R"(<rect x="20" width="10" height="10" fill="#8a8794"/>)"
      R"(<rect x="40" width="10" height="10" fill="#ff8000" fill-opacity="0.5"/>)");
  auto light = compute_render_svg(svg, false, 1.0f);
  auto dark = compute_render_svg(svg, true, 1.0f);
  ASSERT_TRUE(light && dark);
  EXPECT_EQ(pixel(*light, 5, 5), (Rgba{0, 0, 0, 128}));
  EXPECT_EQ(pixel(*light, 25, 5), (Rgba{0x8a, 0x87, 0x94, 255}));
  EXPECT_EQ(pixel(*dark, 25, 5), (Rgba{0xa1, 0x9e, 0xac, 255}));
  Rgba orange = pixel(*light, 45, 5);
  EXPECT_EQ(orange.r, 255);
  EXPECT_NEAR(orange.g, 128, 1);
  EXPECT_EQ(orange.b, 0);
  EXPECT_EQ(orange.a, 128);
  EXPECT_EQ(pixel(*light, 100, 100), (Rgba{0, 0, 0, 0}));
}

TEST(RenderSvg, FarAwayGeometryStillDraws) {
  // Unclipped, the rasteriser keeps about 42 pixels of this stroke.
  auto line = compute_render_svg(
      figure(R"(<path d="M10,10 L1e7,1e7" stroke="black" stroke-width="5" fill="none"/>)"), false, 1.0f);
  ASSERT_TRUE(line);
  EXPECT_GT(figure_painted_pixels(*line), 2500u);
  auto across = compute_render_svg(
      figure(R"(<path d="M-1e308,100 L1e308,100" stroke="black" stroke-width="4" fill="none"/>)"), false, 1.0f);
  ASSERT_TRUE(across);
  EXPECT_EQ(figure_painted_pixels(*across), 520u * 4);
  auto wide = compute_render_svg(figure(R"(<rect x="10" y="0" width="1e9" height="10"/>)"), false, 1.0f);
  ASSERT_TRUE(wide);
  EXPECT_EQ(figure_painted_pixels(*wide), 510u * 10);

  // Numbers with a point and an exponent, and runs the reader splits into
  // several numbers, are clamped too: unclamped, each shape vanishes.
  const struct { const char* body; size_t at_least; } rows[] = {
      {R"(<rect x="10" y="0" width="2.5e8" height="10"/>)", 510 * 10},
      {R"(<path d="M0,20 H1.5e7" stroke="black" stroke-width="20" fill="none"/>)", 520 * 20},
      // (0,0), (520,0) and (1.2,3e8): nearly the whole figure.
      {R"(<polygon points="0,0 520,0 1.2.3e9"/>)", 520 * 330},
  };
  for (const auto& r : rows) {
    auto image = compute_render_svg(figure(r.body), false, 1.0f);
    ASSERT_TRUE(image) << r.body;
    EXPECT_GE(figure_painted_pixels(*image), r.at_least) << r.body;
  }
}

std::string font_file_for(const char* family, int weight) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string found;
  FcChar8 *name = nullptr, *file = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    found = std::string(reinterpret_cast<char*>(name)) + " @ " + reinterpret_cast<char*>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

TEST(RenderSvg, FiguresUseOnlyTheEmbeddedFaces) {
  ASSERT_TRUE(svg_reader_options().embedded_fonts);
  const struct { const char* family; int weight; const char* face; } rows[] = {
      {"serif", FC_WEIGHT_REGULAR, "DejaVu Sans @ /proc/self/fd/"},
      {"sans-serif", FC_WEIGHT_REGULAR, "DejaVu Sans @ /proc/self/fd/"},
      {"system-ui", FC_WEIGHT_REGULAR, "DejaVu Sans @ /proc/self/fd/"},
      {"Helvetica", FC_WEIGHT_REGULAR, "DejaVu Sans @ /proc/self/fd/"},
      {"monospace", FC_WEIGHT_REGULAR, "DejaVu Sans Mono @ /proc/self/fd/"},
      {"ui-monospace", FC_WEIGHT_REGULAR, "DejaVu Sans Mono @ /proc/self/fd/"},
  };
  for (const auto& r : rows) EXPECT_EQ(font_file_for(r.family, r.weight).rfind(r.face, 0), 0u) << r.family;
  EXPECT_NE(font_file_for("sans-serif", FC_WEIGHT_BOLD), font_file_for("sans-serif", FC_WEIGHT_REGULAR));

  auto label = [](const char* attributes) {
    auto image = compute_render_svg(
        figure(std::string("<text x=\"10\" y=\"40\" font-size=\"24\" ") + attributes + ">Kestro 123</text>"), false,
        1.0f);
    return image ? figure_painted_pixels(*image) : 0;
  };
  const size_t regular = label(R"(font-family="sans-serif")");
  EXPECT_GT(regular, 300u);
  EXPECT_GT(label(R"(font-family="sans-serif" font-weight="bold")"), regular);
}

TEST(RenderSvg, SeveralThreadsRenderTheSamePixels) {
  const FigureImage reference = *compute_render_svg(kFigure, true, 2.0f);
  std::vector<int> same(4, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        auto image = compute_render_svg(kFigure, true, 2.0f);
        same[t] += image && image->pixels == reference.pixels;
      }
    });
  for (auto& w : workers) w.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(same[t], 3) << "thread " << t;
}

}  // namespace
}  // namespace ko::desktop
