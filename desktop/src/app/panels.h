// The side panel's and the central panel's contents, drawn inside the panels
// that app_update lays out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "app/overview.h"
#include "app/state.h"
#include "app/theme.h"
#include "app/ui_context.h"

namespace ko::desktop {

inline constexpr size_t kSearchLimit = 60;
inline constexpr const char* kSearchHint = "Search this model  (Ctrl+K)";
inline constexpr const char* kNothingMatches = "Nothing matches. Try fewer or shorter words.";

// What the side list says when a search finds nothing: too short a query
// asks for more letters, any other for fewer or shorter words.
std::string app_no_hits_text(std::string_view search_text);

// The search box with the search results or the model tree under it.
void app_search_box(AppState& state, UiContext& ctx, const ThemePalette& palette);

// The central view (start view, model overview or capability page) in a
// scroll area that can be sent back to its top.
void app_central_panel(AppState& state, UiContext& ctx, const ThemePalette& palette);

// The search results (while the search text is not blank) or the model tree.
void app_side_list(AppState& state, UiContext& ctx, const ThemePalette& palette, std::span<const SearchHit> hits);

// One hit: its name, then "{model} · {topic}" small.
void app_hit_row(const SearchHit& hit, ImU32 text, ImU32 weak_text);

// The fill of the highlighted hit: the accent times 0.22 (dark) or 0.10
// (light), channel by channel, alpha included.
ImU32 app_hit_fill(ImU32 accent, bool dark);

// The model's overview link and its topics with their capabilities. A
// clicked capability goes into `chosen`; a click on the overview link sets
// `overview`.
void app_tree_model(const IndexModel& model, const ThemePalette& palette, const std::optional<CapabilityRef>& current,
                    const std::optional<CapabilityRef>& reveal, std::optional<CapabilityRef>& chosen,
                    bool& overview);

}  // namespace ko::desktop
