// The central column and what it shows: the card of a question no
// capability reads, then the start view or a model overview, or the page of
// one capability (the reading card, the header with its equation and
// conditions, the form, the result, the explanation and the figures). Clicks
// only raise requests, which the page carries out after its cards are drawn.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/overview.h"
#include "app/state.h"
#include "app/theme.h"
#include "app/ui_context.h"

namespace ko::desktop {

struct CentralColumn {
  float width;  // min(available - 14, 1180)
  float gap;    // max((available - width) / 2, 0)
};
CentralColumn app_central_column_width(float available);

// Figure cards per row: two from 900 points on, else one.
int app_figures_per_row(float width);

// The figure's shown size for a texture of w x h pixels: 1.6 times its size
// in points (half its pixels), never wider than the card.
ImVec2 app_figure_display_size(float available, int w, int h);

// "Read from the question: {}." of the values read; empty without values.
std::string app_read_values_text(const std::vector<ReadValue>& values);

// The body of the central column.
void app_central_column(AppState& state, UiContext& ctx, const ThemePalette& palette);
void app_capability_page(AppState& state, UiContext& ctx, const ThemePalette& palette, float column_width);

void app_read_as_line(std::string_view name, ImU32 weak_text, ImU32 accent, bool own);
void app_or_read_as_line(std::span<const SearchHit> others, ImU32 label, ImU32 link, std::string_view model_id,
                         std::optional<CapabilityRef>& chosen);
void app_figure_columns(std::span<const PageFigure* const> entries, int columns, const ThemePalette& palette);
void app_figure_card(const PageFigure& figure, ImU32 weak_text, ImU32 error);

}  // namespace ko::desktop
