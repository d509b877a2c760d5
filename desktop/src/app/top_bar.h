// The top panel's row (product word, ask box, Ask, About, theme switch) and
// the About window's contents.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/state.h"
#include "app/ui_context.h"

namespace ko::desktop {

// The ask box's example is a worked question of the model: asked as it
// stands, it is answered.
inline constexpr const char* kAskExample = "Evaluate the integral of x^2 from 0 to 3.";
inline const std::string kAskHint = std::string("Ask in words, e.g. ") + kAskExample;

void app_top_panel_row(ImU32 accent, AppState& state, UiContext& ctx);
void app_ask_bar(ImU32 accent, AppState& state, UiContext& ctx);
void app_top_bar(AppState& state, UiContext& ctx);
void app_about_window(ImU32 weak_text, ImU32 accent);

// The theme switch's text: "☀ Light" in the dark theme, "☾ Dark" in the light.
const char* theme_switch_label(bool dark);

// The About window's line on the size of the family index: for one model
// "{caps} capabilities in {topics} topics (model version {version})." and a
// sentence on where the whole family is offered; otherwise
// "{models} models, {caps} capabilities."; counts grouped by three.
std::string about_count_text(size_t models, uint64_t capabilities, size_t topics, const std::string& version);

// The line for the embedded family index.
std::string about_count_line();

}  // namespace ko::desktop
