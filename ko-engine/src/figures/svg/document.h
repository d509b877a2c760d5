// Finished figures: a figure kind draws a title, a description and the SVG
// body of a 520 x 340 canvas; `figures_push` names the drawing, wraps it in a
// standalone document with the shared stylesheet and appends it to the
// request's list, which never holds more than four figures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ko::figures {

// What a figure kind hands over. The body may use the marker "CLIPID" as the
// id of one clip path (id="CLIPID") and in references to it
// (clip-path="url(#CLIPID)").
struct FigureDrawing {
  std::string title;
  std::string body;
  std::string description;
};

// A finished figure; title and caption are plain (unescaped) text.
struct Figure {
  std::string slug;
  std::string title;
  std::string svg;
  std::string caption;
};

using FigureList = std::vector<Figure>;

inline constexpr size_t kMaxFigures = 4;

// The stylesheet every figure document embeds; its "kop-" classes are the
// only styling a body uses.
std::string_view figure_stylesheet();

// The capability key with "_" written "-": the stem of slugs and ids.
std::string figure_prefix(std::string_view key);

// Appends the drawing as figure n = size + 1 (slug "{prefix}-live-{n}",
// ids "kor-{prefix}-{n}" with "-t", "-d" and "-k"); the caption is the
// description followed by `note`. No drawing, or four figures already, adds
// nothing.
void figures_push(std::string_view note, std::string_view prefix, FigureList& list,
                  std::optional<FigureDrawing> drawing);

}  // namespace ko::figures
