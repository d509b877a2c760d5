// The window's costs without a display: baking the font atlas (the main part
// of the time to the first frame), one headless frame of the whole
// interface, a frame with a search keystroke, a frame of a computed page,
// and a question from Enter to its drawn answer.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/actions.h"
#include "app/app.h"
#include "ui/fonts.h"
#include "app/jobs.h"
#include "search/search_cache.h"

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

  void frame() {
    ImGui::NewFrame();
    app_update(state, ui);
    ImGui::Render();
  }
};

// Textures that are only numbered (no OpenGL here).
class NumberedTextures final : public TextureStore {
 public:
  ImTextureID create(const uint8_t*, int, int) override { return reinterpret_cast<ImTextureID>(++next_); }
  void destroy(ImTextureID) override {}

 private:
  intptr_t next_ = 0;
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

// A keystroke in the search box: each frame's text differs from the last,
// so the search misses the cache and reaches the engine; both give 60 hits.
void BM_SearchKeystrokeFrame(benchmark::State& st) {
  HeadlessApp app;
  const char* texts[] = {"x", "f x"};
  if (search_query(texts[0], 60).size() != 60 || search_query(texts[1], 60).size() != 60)
    st.SkipWithError("the queries do not give 60 hits");
  size_t i = 0;
  for (auto _ : st) {
    app.state.search_text = texts[++i % 2];
    app.frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}
BENCHMARK(BM_SearchKeystrokeFrame)->Unit(benchmark::kMillisecond);

// The definite integral's page with its result, explanation, equation and
// four figures (its two, twice).
void BM_ComputedPageFrame(benchmark::State& st) {
  HeadlessApp app;
  NumberedTextures textures;
  app.ui.textures = &textures;
  app_open_capability(app.state, app.ui, "calculus", "definite_integral", false);
  CapabilityPage& page = *app.state.page();
  ComputeJob job;
  job.model = page.model;
  job.key = page.key;
  job.inputs = page.inputs;
  ComputeOutput out = compute_work(job);
  std::vector<FigureItem> figures = out.figures;
  figures.insert(figures.end(), out.figures.begin(), out.figures.end());
  if (!out.result.solved || !out.result.explanation || figures.size() != 4)
    st.SkipWithError("no solved result with an explanation and two figures");
  page.result = std::move(out.result);
  page.figures = app_upload_figure_textures(std::move(figures), &textures);
  app.frame();
  for (auto _ : st) {
    app.frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}
BENCHMARK(BM_ComputedPageFrame)->Unit(benchmark::kMicrosecond);

// A worked question from Enter to the frame that draws its answer: read on
// its worker, opened, computed with its figures on the next worker, drawn.
// The workers run on this thread, one after the other.
void BM_AskedQuestionAnswered(benchmark::State& st) {
  HeadlessApp app;
  NumberedTextures textures;
  app.ui.textures = &textures;
  std::vector<std::function<void()>> workers;
  app.ui.start_worker = [&](std::function<void()> body) {
    workers.push_back(std::move(body));
    return true;
  };
  auto run_workers = [&] {
    std::vector<std::function<void()>> now;
    now.swap(workers);
    for (auto& body : now) body();
  };
  app.state.ask_text = "Evaluate the integral of x^2 from 0 to 3.";
  for (auto _ : st) {
    app_ask(app.state, app.ui);
    run_workers();
    app.frame();  // the reading opens its page and starts computing
    run_workers();
    app.frame();  // the answer is drawn
    const CapabilityPage* page = app.state.page();
    if (page == nullptr || !page->result || !page->result->solved) st.SkipWithError("not answered");
  }
}
BENCHMARK(BM_AskedQuestionAnswered)->Unit(benchmark::kMillisecond);

}  // namespace
