// The window's costs without a display: baking the font atlas (the main part
// of the time to the first frame) and one headless frame of the whole
// interface.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/app.h"
#include "app/fonts.h"

namespace {

using namespace ko::desktop;

void BM_BakeFonts(benchmark::State& st) {
  int w = 0, h = 0;
  for (auto _ : st) {
    ImFontAtlas* atlas = app_bake_fonts();
    w = atlas->TexWidth;
    h = atlas->TexHeight;
    delete atlas;
  }
  st.counters["atlas_w"] = w;
  st.counters["atlas_h"] = h;
}
BENCHMARK(BM_BakeFonts)->Unit(benchmark::kMillisecond);

// A window-sized toolkit context and the application created in it; the
// workers it starts are dropped.
struct HeadlessApp {
  ImGuiContext* ctx;
  UiContext ui;
  AppState state;

  HeadlessApp() : ctx(make_context()), state(app_create(ui_without_workers(ui), {}, {}, {})) {}
  ~HeadlessApp() { ImGui::DestroyContext(ctx); }

  static ImGuiContext* make_context() {
    ImGuiContext* c = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1320, 860);
    io.DeltaTime = 1.0f / 60.0f;
    return c;
  }
  static UiContext& ui_without_workers(UiContext& ui) {
    ui.start_worker = [](std::function<void()>) { return true; };
    return ui;
  }
};

// app_create and its first frame, as the window runs them before showing.
void BM_CreateAndFirstFrame(benchmark::State& st) {
  for (auto _ : st) {
    HeadlessApp app;
    ImGui::NewFrame();
    app_update(app.state, app.ui);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(BM_CreateAndFirstFrame)->Unit(benchmark::kMillisecond);

void BM_HeadlessFrame(benchmark::State& st) {
  HeadlessApp app;
  app.state.about_open = st.range(0) != 0;
  for (auto _ : st) {
    ImGui::NewFrame();
    app_update(app.state, app.ui);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}
BENCHMARK(BM_HeadlessFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
