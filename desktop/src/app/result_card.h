// The result card of the capability page: the heading named by the outcome,
// then the computed values (rounded, with every digit on hover and on Copy),
// each with its meaning and its notes beneath it, the name-and-equation
// line, the assumptions and the time taken; or the message that says why
// nothing was computed.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "app/state.h"
#include "app/theme.h"

namespace ko::desktop {

inline constexpr size_t kValueDisplayChars = 1500;

// The heading of an outcome code: "Answer" for SOLVED, ... "Not computed"
// for any code outside the table.
std::string_view app_result_heading(std::string_view outcome);

// "Computed in" time: "{:.2} ms" below 1, "{:.1} ms" below 100, else
// "{:.0} ms" (the form chosen on the unrounded value).
std::string app_elapsed_text(double ms);

// The value as shown: the display text, or its first 1500 characters
// (code points) and " …" when it is longer.
std::string app_value_display(std::string_view display);

// What Copy puts on the clipboard: every digit, then " " and the unit when
// there is one.
std::string app_value_copy_text(const ValueRow& row);

void app_result_view(const ResultView& result, const ThemePalette& palette);
void app_value_row(const ValueRow& row, const ThemePalette& palette);

}  // namespace ko::desktop
