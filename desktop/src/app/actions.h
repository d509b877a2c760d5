// The application's actions: opening a capability page, computing it, and
// asking a question in words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "app/ui_context.h"

namespace ko::desktop {

// Opens the page of a capability of the model "calculus" (nothing for another
// model or a key without a form) and, with `compute`, computes it at once.
void app_open_capability(AppState& state, UiContext& ctx, std::string_view model_id, std::string_view key,
                         bool compute);

// Starts computing the shown page's form on a worker; only for a page.
void app_start_compute(AppState& state, UiContext& ctx);

// Reads `ask_text` as a question on a worker (nothing for a blank one); the
// answer arrives as AskDone and is taken by app_take_answer.
void app_ask(AppState& state, UiContext& ctx);

// Stores a question's answer: a reading is kept and its capability opened
// (app_open_reading), a question no capability reads is kept for its card.
void app_take_answer(AppState& state, UiContext& ctx, AskResult result);

// Opens a capability of the current reading (its own or an alternative)
// with every input empty but those read from the question, takes the
// reading's target when the form offers a choice, and computes when no
// required input is left empty; otherwise leaves the first empty one as
// the page's hint.
void app_open_reading(AppState& state, UiContext& ctx, std::string_view model_id, std::string_view key);

// Fills a page's form from a reading: every row emptied, each value read
// put into the row of its symbol (its unit into the unit field when the row
// has one), the target taken when the form offers a choice and lists it.
// Gives the first required shown row left empty, or nothing.
std::optional<std::string> app_fill_from_reading(CapabilityPage& page, const std::vector<ReadValue>& values,
                                                 const std::optional<std::string>& target);

}  // namespace ko::desktop
