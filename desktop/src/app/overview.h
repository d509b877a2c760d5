// The two lists of a model's capabilities by topic: the model overview page
// (a header card, then topic cards in rows of one to three) and the entries
// under one topic of the side panel's model tree.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/state.h"
#include "app/theme.h"
#include "app/ui_context.h"
#include "data/family_index.h"

namespace ko::desktop {

using CapabilityRef = std::pair<std::string, std::string>;  // model id, capability key

// Topic cards per row for an available width: floor(width / 360) within 1..3
// (1 for a width that gives 0 or is not a number).
int app_topic_columns(float width);

// The capability entries over all topics of the model.
size_t app_model_capability_count(const IndexModel& model);

// "{caps} capabilities in {topics} topics · version {version}".
std::string app_model_counts(const IndexModel& model);

// The overview page of a model; a capability chosen on it opens and computes.
void app_model_overview(AppState& state, UiContext& ctx, const ThemePalette& palette, std::string_view model_id);

void app_model_header(const IndexModel& model, ImU32 weak_text, ImU32 accent);
// One row of topic cards in `columns` equal columns (the last row of the
// grid may leave some empty); a clicked capability's key goes into `chosen`.
void app_topic_cards_row(std::span<const IndexTopic> topics, int columns, const ThemePalette& palette,
                         std::optional<std::string>& chosen);
void app_topic_card(const IndexTopic& topic, ImU32 accent, std::optional<std::string>& chosen);

// The tree's entries under one topic: the open capability is selected and,
// with a reveal request, scrolled to the middle; a click goes into `chosen`.
void app_tree_topic_entries(const IndexTopic& topic, std::string_view model_id,
                            const std::optional<CapabilityRef>& current, const std::optional<CapabilityRef>& reveal,
                            std::optional<CapabilityRef>& chosen);

}  // namespace ko::desktop
