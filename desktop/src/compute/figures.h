// A computed request's figures on the desktop: the engine's figure list for
// the request text, each SVG drawn into pixels for a theme and scale. Runs
// on the worker that solved the request, right after the solve, so the
// engine reuses the answer that solve left in the thread's LastSolve.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compute/render.h"
#include "engine/pack.h"

namespace ko::desktop {

struct FigureItem {
  std::string slug;
  std::string title;
  std::string caption;
  std::string svg;
  // Absent when the SVG could not be drawn. Shared: a re-render's copies and
  // the page's items hold the same pixels until one of them is redrawn.
  std::shared_ptr<const FigureImage> image;
};

// The engine's figures for `request` (the text compute_run wrote), one item
// per listed figure, drawn or not. Never fails.
std::vector<FigureItem> compute_figures(const ModelPack& (*model)(), std::string_view request, bool dark,
                                        float scale);

// The items of a figures response: an array of objects whose string members
// slug, title, svg and caption fill the item (a missing or mistyped member,
// or an element that is not an object, gives empty texts); each SVG drawn.
// Text that is not a JSON array gives no items.
std::vector<FigureItem> compute_figure_items(std::string_view response, bool dark, float scale);

// Replaces the item's image with a new drawing of its SVG, or with none.
void figure_item_draw(FigureItem& item, bool dark, float scale);

}  // namespace ko::desktop
