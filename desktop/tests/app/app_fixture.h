// A headless application context for tests that run frames: a texture store
// that only counts, workers that wait in a queue until the test runs them,
// a repaint counter, and injected keys, characters and clicks through the
// toolkit's input state (the keys mapped as the window's back end maps them).
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <deque>
#include <functional>
#include <set>
#include <string_view>

#include "app/app.h"
#include "app/window.h"
#include "ui/headless.h"

namespace ko::desktop::testing {

// Counts the textures alive; ids are never reused.
class CountingTextures final : public TextureStore {
 public:
  ImTextureID create(const uint8_t*, int, int) override {
    auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(++next_));
    live_.insert(id);
    return id;
  }
  void destroy(ImTextureID id) override { EXPECT_EQ(live_.erase(id), 1u) << "destroyed twice or unknown"; }
  size_t live() const { return live_.size(); }

 private:
  intptr_t next_ = 0;
  std::set<ImTextureID> live_;
};

struct Fixture {
  HeadlessUi ui;
  CountingTextures textures;
  std::deque<std::function<void()>> workers;
  int repaints = 0;
  UiContext ctx;

  explicit Fixture(bool fonts = true) : ui(fonts) {
    ctx.handle = std::make_shared<const UiHandle>([this] { ++repaints; });
    ctx.textures = &textures;
    ctx.start_worker = [this](std::function<void()> body) {
      workers.push_back(std::move(body));
      return true;
    };
    ImGuiIO& io = ImGui::GetIO();
    using namespace window_key;
    const std::pair<ImGuiKey, int> keys[] = {
        {ImGuiKey_Tab, kTab},         {ImGuiKey_LeftArrow, kLeft},     {ImGuiKey_RightArrow, kRight},
        {ImGuiKey_UpArrow, kUp},      {ImGuiKey_DownArrow, kDown},     {ImGuiKey_Home, kHome},
        {ImGuiKey_End, kEnd},         {ImGuiKey_Delete, kDelete},      {ImGuiKey_Backspace, kBackspace},
        {ImGuiKey_Enter, kEnter},     {ImGuiKey_Escape, kEscape},      {ImGuiKey_KeyPadEnter, kKeypadEnter},
        {ImGuiKey_A, kA},             {ImGuiKey_C, kC},                {ImGuiKey_V, kV},
    };
    for (auto [key, code] : keys) io.KeyMap[key] = code;
  }

  // Runs the oldest waiting worker.
  void run_worker() {
    ASSERT_FALSE(workers.empty());
    auto body = std::move(workers.front());
    workers.pop_front();
    body();
  }

  void frame(AppState& state) {
    ui.frame([&] { app_update(state, ctx); });
  }

  // One frame with the key down (and the modifier when asked), then one
  // with it released.
  void press(AppState& state, int key, bool ctrl = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[key] = true;
    frame(state);
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    frame(state);
  }

  void type(AppState& state, std::string_view text) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame(state);
  }

  // The pointer rests on the point for a frame, then presses and releases.
  void click(AppState& state, ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(state);
    io.MouseDown[0] = true;
    frame(state);
    io.MouseDown[0] = false;
    frame(state);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
};

}  // namespace ko::desktop::testing
