// The actions. Opening and asking need the model's forms and the question
// reader; until those are connected they leave the state as it is.
#include "app/actions.h"

namespace ko::desktop {

void app_open_capability(AppState&, UiContext&, std::string_view, std::string_view, bool) {}

void app_start_compute(AppState&, UiContext&) {}

void app_ask(AppState&, UiContext&) {}

}  // namespace ko::desktop
