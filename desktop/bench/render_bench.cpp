// Rasterising one figure, and the text pass alone over a large figure text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "compute/render.h"
#include "compute/svg_text.h"

namespace {

using ko::desktop::compute_render_svg;
using ko::desktop::svg_reader_text;

// A 520 x 340 figure as the figure kinds write it: stylesheet, frame, grid,
// ticks, a 400-point polyline and 12 texts.
std::string bench_figure() {
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" class="kop" width="520" height="340" viewBox="0 0 520 340">)"
      R"(<title>Sweep</title><desc>y against x</desc><style>)"
      R"(.kop-bg{fill:#ffffff}.kop-grid{stroke:#8a879455;stroke-width:1}.kop-axis{stroke:#85828f;fill:none})"
      R"(.kop-line{fill:none;stroke:#e0306f;stroke-width:2})"
      R"(.kop-tick{font-family:sans-serif;font-size:11px;fill:#7f7c8a})"
      R"(.kop-title{font-family:sans-serif;font-size:13px;font-weight:bold;fill:#85828f}</style>)"
      R"(<rect class="kop-bg" x="0" y="0" width="520" height="340"/>)";
  for (int i = 0; i <= 5; ++i) {
    int x = 60 + i * 88;
    svg += "<line class=\"kop-grid\" x1=\"" + std::to_string(x) + ".5\" y1=\"30\" x2=\"" + std::to_string(x) +
           ".5\" y2=\"300\"/>";
  }
  svg += R"(<path class="kop-axis" d="M60.5,30 L60.5,300.5 L500,300.5"/><polyline class="kop-line" points=")";
  for (int i = 0; i < 400; ++i) {
    double x = 60 + i * 440.0 / 399, y = 165 - 120 * std::sin(i / 40.0) * std::exp(-i / 300.0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.1f,%.1f", i ? " " : "", x, y);
    svg += buf;
  }
  svg += "\"/>";
  for (int i = 0; i < 11; ++i)
    svg += "<text class=\"kop-tick\" x=\"" + std::to_string(60 + i * 44) + "\" y=\"318\">" +
           std::to_string(i * 0.25).substr(0, 4) + "</text>";
  svg += R"(<text class="kop-title" x="260" y="20">Position against time (m)</text></svg>)";
  return svg;
}

void render_figure(benchmark::State& state, float scale) {
  const std::string svg = bench_figure();
  for (auto _ : state) {
    auto image = compute_render_svg(svg, false, scale);
    if (!image) state.SkipWithError("no image");
    benchmark::DoNotOptimize(image);
  }
}
void BM_RenderFigureScale1(benchmark::State& state) { render_figure(state, 1.0f); }
void BM_RenderFigureScale2(benchmark::State& state) { render_figure(state, 2.0f); }
BENCHMARK(BM_RenderFigureScale1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFigureScale2)->Unit(benchmark::kMillisecond);

void BM_TextPass40KB(benchmark::State& state) {
  const std::string one = bench_figure();
  std::string svg;
  while (svg.size() < 40000) svg += one;
  svg.resize(40000);
  for (auto _ : state) benchmark::DoNotOptimize(svg_reader_text(svg, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(svg.size()));
}
BENCHMARK(BM_TextPass40KB)->Unit(benchmark::kMicrosecond);

}  // namespace
