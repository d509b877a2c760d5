// The side panel's and the central panel's contents, drawn inside the panels
// that app_update lays out.
#pragma once

#include "app/state.h"
#include "app/theme.h"
#include "app/ui_context.h"

namespace ko::desktop {

// The search box with the search results or the model tree under it.
void app_search_box(AppState& state, UiContext& ctx, const ThemePalette& palette);

// The central view (start view, model overview or capability page) in a
// scroll area that can be sent back to its top.
void app_central_panel(AppState& state, UiContext& ctx, const ThemePalette& palette);

}  // namespace ko::desktop
