// A toolkit context without a window, for tests that run frames: the fonts
// installed, a display size and a time step set, no rendering back end.
#pragma once

#include <imgui.h>

#include "ui/fonts.h"

namespace ko::desktop::testing {

// The interface's fonts baked once for the whole test process; contexts
// made over it share it (baking takes about half a second).
inline ImFontAtlas* shared_atlas() {
  static ImFontAtlas* atlas = app_bake_fonts();
  return atlas;
}

class HeadlessUi {
 public:
  // Without `fonts` the atlas stays empty until the code under test installs it.
  explicit HeadlessUi(bool fonts = true) {
    ctx_ = fonts ? ImGui::CreateContext(shared_atlas()) : ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1320, 860);
    io.DeltaTime = 1.0f / 60.0f;
    if (fonts) app_install_fonts(io);
  }
  ~HeadlessUi() { ImGui::DestroyContext(ctx_); }
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  // Runs one frame around `draw`.
  template <class F>
  void frame(F&& draw) {
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }

  ImGuiContext* context() const { return ctx_; }

 private:
  ImGuiContext* ctx_;
};

}  // namespace ko::desktop::testing
