// The form card of the capability page: the inputs in up to three columns,
// each a text field (with a unit field when its kind has a unit) or a combo
// box, the choice of the quantity to find, and the compute row. Edits go
// into the page's rows in place; nothing is checked here, but an empty
// required field is marked when the last computation said it is needed.
#pragma once

#include <optional>
#include <string>

#include "app/state.h"
#include "app/theme.h"

namespace ko::desktop {

inline constexpr const char* kChooseEntry = "\u2014 choose \u2014";
inline constexpr const char* kDefaultEntry = "\u2014 default \u2014";

// What the form asks of the page for this frame.
struct FormRequests {
  bool compute = false;
  bool reset = false;
};

// Inputs per grid row for an available width: floor(width / 330), at least
// 1 (also for a negative or not-a-number width), at most 3.
int app_form_columns(float width);

// Room for the unit field: 96 when the kind's unit is neither empty nor "1".
float app_unit_room(const FormRow& row);

// The indices of the rows shown: all but the chosen target's.
std::vector<size_t> app_shown_rows(const CapabilityPage& page);

// The entries of a boolean or choice row's box: "— default —" first for an
// optional row, then the options ("true" and "false" for a boolean).
std::vector<std::string> app_choice_entries(const FormRow& row);

// The closed box's text: the value, or "— choose —" (required) or
// "— default —" (optional) while it is empty.
std::string app_choice_preview(const FormRow& row);

// The closed target box's text: "{symbol} — {meaning}" of the first row with
// the target's symbol, the target itself when no row has it, nothing
// without a target.
std::string app_target_preview(const CapabilityPage& page);

void app_form_card(CapabilityPage& page, const ThemePalette& palette, const std::optional<std::string>& page_hint,
                   FormRequests& requests);

}  // namespace ko::desktop
