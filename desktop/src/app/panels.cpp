// The panels' contents. They are drawn by the screens; until then the panels
// stay empty.
#include "app/panels.h"

namespace ko::desktop {

void app_search_box(AppState&, UiContext&, const ThemePalette&) {}

void app_central_panel(AppState&, UiContext&, const ThemePalette&) {}

}  // namespace ko::desktop
