// The application: its creation step and its per-frame update, with the
// pieces of the update that the tests drive one by one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "app/theme.h"
#include "app/ui_context.h"
#include "app/window.h"

namespace ko::desktop {

inline constexpr float kTopPanelHeight = 46.0f;
inline constexpr float kSidePanelWidth = 300.0f;

// Installs the fonts, applies the theme ("dark" or "light" exactly; anything
// else gives light, as no system theme is known here), starts the warm-up
// worker and carries out "--ask" or else "--open".
AppState app_create(UiContext& ctx, const std::optional<std::string>& open,
                    const std::optional<std::string>& theme, const std::optional<std::string>& ask);

// The application as the window runs it: app_create now, app_update every
// frame.
std::unique_ptr<WindowApp> app_window_app(UiContext& ctx, const std::optional<std::string>& open,
                                          const std::optional<std::string>& theme,
                                          const std::optional<std::string>& ask);

// One frame: takes the workers' messages, handles Ctrl+K, draws the top,
// side and central panels and the About window.
void app_update(AppState& state, UiContext& ctx);

// True while the shown page is computing (its spinner turns).
bool app_animating(const AppState& state);

// Takes every waiting message without blocking. A message counts only for a
// shown page and the current job id; a computation's result only while the
// page is computing; re-rendered figures only with the page's current figures
// token. Figures that arrive drawn for the other theme are redrawn at once.
// A question's answer counts only for the newest question, whatever is shown.
void app_drain_results(AppState& state, UiContext& ctx);

// Turns figure items into the page's figures with textures.
std::vector<PageFigure> app_upload_figure_textures(std::vector<FigureItem> items, TextureStore* store);

// Flips the theme, applies it at once and, when the shown page's figures
// were drawn for the other theme, starts redrawing them.
void app_switch_theme(AppState& state, UiContext& ctx);

// Sets Ctrl+K's request and consumes the key press; true when it was pressed
// (a held Ctrl+K's repeats are not presses).
bool app_take_search_shortcut(AppState& state);

}  // namespace ko::desktop
