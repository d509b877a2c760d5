// Rich text: a label made of runs, each with its own font family, size,
// colour and vertical alignment, wrapped at a width and drawn with the draw
// list. The screens draw their texts through it, so what a frame drew can
// be read back (draw_log.h).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace ko::desktop {

// Baseline runs share the line's baseline; the others sit at the top, at
// the bottom or in the middle of the line.
enum class RunAlign : uint8_t { Baseline, Top, Bottom, Centre };

struct TextRun {
  std::string_view text;
  std::string_view family = "proportional";
  float size = 14.5f;
  ImU32 colour = IM_COL32_WHITE;
  RunAlign align = RunAlign::Baseline;
};

// The font of a family for a size (glyphs are drawn at the size asked).
using FontLookup = std::function<ImFont*(std::string_view family, float size)>;

// The installed families of the interface (app_font).
const FontLookup& app_font_lookup();

// One piece of a run on one line; x and y are its top left relative to the
// label's.
struct PlacedRun {
  std::string_view text;
  ImFont* font = nullptr;
  float size = 0, x = 0, y = 0;
  ImU32 colour = 0;
  uint32_t run = 0;  // index of the run it belongs to
};

struct RichLayout {
  std::vector<PlacedRun> pieces;
  float width = 0, height = 0;
};

// Lays the runs out in lines no wider than wrap_width: words keep their
// trailing blanks and move to the next line when they do not fit; a word
// wider than a whole line is cut between characters; a line end starts a
// new line. A line is as high as its tallest run. Runs whose family is not
// installed are left out.
RichLayout rich_layout(const FontLookup& fonts, std::span<const TextRun> runs, float wrap_width);

// Reserves the layout's size at the cursor and draws it when visible.
void rich_place(const RichLayout& layout, std::span<const TextRun> runs);

// Lays out, reserves and draws; wraps at the available width.
void rich_label(std::span<const TextRun> runs);
void rich_label(std::span<const TextRun> runs, float wrap_width);

// One run as a wrapped label.
void rich_text(std::string_view text, std::string_view family, float size, ImU32 colour);

}  // namespace ko::desktop
