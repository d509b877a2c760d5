// The application's actions: opening a capability page, computing it, and
// asking a question in words.
#pragma once

#include <string_view>

#include "app/state.h"
#include "app/ui_context.h"

namespace ko::desktop {

// Opens the page of a capability of the model "calculus" (nothing for another
// model or a key without a form) and, with `compute`, computes it at once.
void app_open_capability(AppState& state, UiContext& ctx, std::string_view model_id, std::string_view key,
                         bool compute);

// Starts computing the shown page's form on a worker; only for a page.
void app_start_compute(AppState& state, UiContext& ctx);

// Reads `ask_text` as a question (nothing for a blank one) and opens what it
// was read into.
void app_ask(AppState& state, UiContext& ctx);

}  // namespace ko::desktop
