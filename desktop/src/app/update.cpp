// The per-frame update: the result channel is drained first, so a result that
// arrived with this frame's repaint is drawn in it; then the three panels and
// the About window.
#include <imgui.h>

#include "app/actions.h"
#include "app/app.h"
#include "app/input_queue.h"
#include "app/jobs.h"
#include "app/panels.h"
#include "app/top_bar.h"
#include "app/window.h"

namespace ko::desktop {

namespace {

// A re-render of the page's figures for the current theme, under a fresh
// token so that any earlier drawing still on its way is not taken.
void start_rerender(AppState& state, UiContext& ctx, CapabilityPage& page) {
  page.figures_token = state.new_figures_token();
  RerenderJob job;
  job.sender = state.result_sender;
  job.figures.reserve(page.figures.size());
  for (const PageFigure& f : page.figures) job.figures.push_back(f.item);
  job.ui = ctx.handle;
  job.job_id = state.job_counter;
  job.dark = state.dark;
  job.figures_token = page.figures_token;
  // When no thread can be started the figures keep their colours.
  start_worker(ctx, [job = std::move(job)]() mutable { rerender_figures_job(std::move(job)); });
}

void take(AppState& state, UiContext& ctx, CapabilityPage& page, ComputeDone& done) {
  if (!page.running) return;  // a result of a job started for another page
  page.running = false;
  page.result = std::move(done.result);
  page.request_text = std::move(done.request_text);
  page.figures = app_upload_figure_textures(std::move(done.figures), ctx.textures);
  page.figures_dark = done.dark;
  page.figures_token = state.new_figures_token();
  // The theme was switched while this job ran: its figures have the old colours.
  if (!page.figures.empty() && page.figures_dark != state.dark) start_rerender(state, ctx, page);
}

void take(AppState&, UiContext& ctx, CapabilityPage& page, FiguresRerendered& redrawn) {
  if (redrawn.figures_token != page.figures_token) return;
  page.figures = app_upload_figure_textures(std::move(redrawn.figures), ctx.textures);
  page.figures_dark = redrawn.dark;
}

// A 1-point edge line; the panel's own clip rectangle stops short of its edges.
void draw_panel_border(ImVec2 from, ImVec2 to, ImU32 colour) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(ImGui::GetWindowPos(),
                     ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                            ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));
  draw->AddLine(from, to, colour, 1.0f);
  draw->PopClipRect();
}

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

// A panel: a fixed window without decoration filling the given rectangle.
template <class Draw>
void panel(const char* id, ImVec2 pos, ImVec2 size, ImU32 fill, ImVec2 padding, Draw&& draw) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  bool open = ImGui::Begin(id, nullptr, kPanelFlags);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  if (open) draw();
  ImGui::End();
}

void about_window(AppState& state, const ThemePalette& palette) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(540.0f, 0.0f), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette.card);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, 16.0f));
  bool open = state.about_open;
  if (ImGui::Begin("About", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoResize)) {
    app_about_window(palette.weak_text, palette.accent);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  state.about_open = open;
}

}  // namespace

std::vector<PageFigure> app_upload_figure_textures(std::vector<FigureItem> items, TextureStore* store) {
  std::vector<PageFigure> figures;
  figures.reserve(items.size());
  for (FigureItem& item : items) {
    std::unique_ptr<Texture> texture;
    if (item.image && store != nullptr)
      texture = make_texture(*store, item.image->pixels.data(), static_cast<int>(item.image->width),
                             static_cast<int>(item.image->height));
    figures.push_back(PageFigure{std::move(item), std::move(texture)});
  }
  return figures;
}

void app_drain_results(AppState& state, UiContext& ctx) {
  while (std::optional<JobMessage> message = state.result_receiver.try_receive()) {
    if (auto* answer = std::get_if<AskDone>(&*message)) {
      // Only the newest question's answer counts; it may open a page.
      if (answer->ask_id == state.ask_counter) app_take_answer(state, ctx, std::move(answer->result));
      continue;
    }
    CapabilityPage* page = state.page();
    if (page == nullptr) continue;
    if (auto* done = std::get_if<ComputeDone>(&*message)) {
      if (done->job_id == state.job_counter) take(state, ctx, *page, *done);
    } else if (auto* redrawn = std::get_if<FiguresRerendered>(&*message)) {
      if (redrawn->job_id == state.job_counter) take(state, ctx, *page, *redrawn);
    }
  }
}

void app_switch_theme(AppState& state, UiContext& ctx) {
  state.dark = !state.dark;
  app_apply_theme(ImGui::GetStyle(), state.dark);
  CapabilityPage* page = state.page();
  if (page == nullptr) return;
  if (!page->figures.empty() && page->figures_dark != state.dark) start_rerender(state, ctx, *page);
  else page->figures_token = state.new_figures_token();  // a re-render on its way is stale now
}

bool app_take_search_shortcut(AppState& state) {
  ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl || !key_pressed_fresh(window_key::kK)) return false;
  state.focus_search = true;
  // Consumed: no widget sees the press later in this frame, and the letter
  // does not reach a text field.
  io.KeysDownDuration[window_key::kK] = 1e-6f;
  ImVector<ImWchar>& chars = io.InputQueueCharacters;
  for (int i = chars.Size - 1; i >= 0; --i)
    if (chars[i] == 'k' || chars[i] == 'K' || chars[i] == 0x0B) chars.erase(chars.Data + i);
  return true;
}

bool app_animating(const AppState& state) {
  const CapabilityPage* page = std::get_if<CapabilityPage>(&state.view);
  return page != nullptr && page->running;
}

void app_update(AppState& state, UiContext& ctx) {
  app_drain_results(state, ctx);
  const ThemePalette palette = theme_palette(state.dark);
  app_take_search_shortcut(state);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 origin = vp->WorkPos, size = vp->WorkSize;
  const float body_h = size.y > kTopPanelHeight ? size.y - kTopPanelHeight : 0.0f;
  const float side_w = size.x < kSidePanelWidth ? size.x : kSidePanelWidth;

  panel("##top", origin, ImVec2(size.x, kTopPanelHeight), palette.panel, ImVec2(12.0f, 0.0f), [&] {
    app_top_panel_row(palette.accent, state, ctx);
    draw_panel_border(ImVec2(origin.x, origin.y + kTopPanelHeight - 0.5f),
                      ImVec2(origin.x + size.x, origin.y + kTopPanelHeight - 0.5f), palette.border);
  });
  const ImVec2 below(origin.x, origin.y + kTopPanelHeight);
  panel("##side", below, ImVec2(side_w, body_h), palette.panel, ImVec2(12.0f, 12.0f), [&] {
    app_search_box(state, ctx, palette);
    draw_panel_border(ImVec2(below.x + side_w - 0.5f, below.y), ImVec2(below.x + side_w - 0.5f, below.y + body_h),
                      palette.border);
  });
  panel("##central", ImVec2(below.x + side_w, below.y), ImVec2(size.x - side_w, body_h), palette.window,
        ImVec2(0.0f, 0.0f), [&] { app_central_panel(state, ctx, palette); });
  if (state.about_open) about_window(state, palette);
}

}  // namespace ko::desktop
