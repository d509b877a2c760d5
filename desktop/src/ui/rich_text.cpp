// Rich-text layout and drawing.
#include "ui/rich_text.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "ui/draw_log.h"
#include "ui/fonts.h"
#include "py/unicode.h"

namespace ko::desktop {

namespace {

float text_width(ImFont* font, float size, std::string_view s) {
  if (s.empty()) return 0.0f;  // the toolkit reads a null end as a C string
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

// The width of a text that is wanted only up to `limit`: exact up to it;
// for a wider text, some width above it, found without measuring the rest
// (a word of a megabyte costs one line's measuring).
float width_up_to(ImFont* font, float size, std::string_view s, float limit) {
  if (s.empty()) return 0.0f;
  const char* end = s.data() + s.size();
  const char* stopped = end;
  const float bound = limit + 1.0f;  // the toolkit stops at a width reaching it
  const float w = font->CalcTextSizeA(size, bound, 0.0f, s.data(), end, &stopped).x;
  return stopped < end ? std::max(w, bound) : w;
}

std::string_view without_trailing_blanks(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

struct Word {
  PlacedRun piece;
  RunAlign align;
  float ascent, descent;  // of the run's font at its size
};

class LineBuilder {
 public:
  explicit LineBuilder(RichLayout& out) : out_(out) {}

  float x() const { return x_; }
  bool empty() const { return line_.empty(); }

  void add(const Word& w, float advance, float ink) {
    Word placed = w;
    placed.piece.x = x_;
    ink_right_ = x_ + ink;
    x_ += advance;
    line_.push_back(placed);
  }

  // Ends the line; an empty line (two line ends in a row) is `empty_height` high.
  void finish(float empty_height) {
    float ascent = 0, descent = 0, other = 0;
    for (const Word& w : line_) {
      if (w.align == RunAlign::Baseline) {
        ascent = std::max(ascent, w.ascent);
        descent = std::max(descent, w.descent);
      } else {
        other = std::max(other, w.piece.size);
      }
    }
    float height = line_.empty() ? empty_height : std::max(other, ascent + descent);
    float baseline = top_ + (height - ascent - descent) * 0.5f + ascent;
    for (Word& w : line_) {
      float room = height - w.piece.size;
      switch (w.align) {
        case RunAlign::Baseline: w.piece.y = baseline - w.ascent; break;
        case RunAlign::Top: w.piece.y = top_; break;
        case RunAlign::Bottom: w.piece.y = top_ + room; break;
        case RunAlign::Centre: w.piece.y = top_ + room * 0.5f; break;
      }
      out_.pieces.push_back(w.piece);
    }
    out_.width = std::max(out_.width, ink_right_);
    top_ += height;
    out_.height = top_;
    line_.clear();
    x_ = 0;
    ink_right_ = 0;
  }

 private:
  RichLayout& out_;
  std::vector<Word> line_;
  float x_ = 0, ink_right_ = 0, top_ = 0;
};

// Where to cut a word too wide for a whole line: as many characters as fit,
// at least one.
size_t cut_position(ImFont* font, float size, std::string_view word, float wrap_width) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  const char* cut = font->CalcWordWrapPositionA(size / font->FontSize, begin, end, wrap_width);
  size_t pos = static_cast<size_t>(cut - begin);
  if (pos == 0 || pos > word.size()) pos = ko::unicode::next_char(word, 0);
  return std::min(pos, word.size());
}

}  // namespace

const FontLookup& app_font_lookup() {
  static const FontLookup lookup = [](std::string_view family, float size) { return app_font(family, size); };
  return lookup;
}

RichLayout rich_layout(const FontLookup& fonts, std::span<const TextRun> runs, float wrap_width) {
  RichLayout out;
  LineBuilder line(out);
  float last_size = 0;
  for (uint32_t r = 0; r < runs.size(); ++r) {
    const TextRun& run = runs[r];
    ImFont* font = fonts ? fonts(run.family, run.size) : nullptr;
    if (font == nullptr || !(run.size > 0.0f)) continue;
    last_size = run.size;
    const float scale = run.size / font->FontSize;
    Word proto{PlacedRun{{}, font, run.size, 0, 0, run.colour, r}, run.align, font->Ascent * scale,
               -font->Descent * scale};
    std::string_view rest = run.text;
    while (!rest.empty()) {
      if (rest.front() == '\n') {
        line.finish(run.size);
        rest.remove_prefix(1);
        continue;
      }
      size_t blank = rest.find_first_of(" \n");
      size_t end = blank == std::string_view::npos ? rest.size() : rest.find_first_not_of(' ', blank);
      if (end == std::string_view::npos) end = rest.size();
      std::string_view word = rest.substr(0, end);
      rest.remove_prefix(word.size());
      float ink = width_up_to(font, run.size, without_trailing_blanks(word), wrap_width);
      if (!line.empty() && line.x() + ink > wrap_width) line.finish(run.size);
      // A word wider than a whole line takes lines of its own, cut between characters.
      while (line.empty() && ink > wrap_width && word.size() > 1) {
        std::string_view head = word.substr(0, cut_position(font, run.size, word, wrap_width));
        float w = text_width(font, run.size, head);
        Word piece = proto;
        piece.piece.text = head;
        line.add(piece, w, w);
        line.finish(run.size);
        word.remove_prefix(head.size());
        ink = width_up_to(font, run.size, without_trailing_blanks(word), wrap_width);
      }
      if (word.empty()) continue;
      Word piece = proto;
      piece.piece.text = word;
      line.add(piece, text_width(font, run.size, word), ink);
    }
  }
  // A label of empty texts still takes one line, as a toolkit label does.
  if (!line.empty() || (out.height == 0 && last_size > 0)) line.finish(last_size);
  return out;
}

void rich_place(const RichLayout& layout, std::span<const TextRun> runs) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect rect(pos, ImVec2(pos.x + layout.width, pos.y + layout.height));
  ImGui::ItemSize(ImVec2(layout.width, layout.height));
  if (!ImGui::ItemAdd(rect, 0)) return;
  ImDrawList* draw = window->DrawList;
  for (const PlacedRun& p : layout.pieces)
    draw->AddText(p.font, p.size, ImVec2(pos.x + p.x, pos.y + p.y), p.colour, p.text.data(),
                  p.text.data() + p.text.size());
  DrawLog* log = draw_log();
  if (log == nullptr) return;
  // One entry per run, over all its pieces.
  for (uint32_t r = 0; r < runs.size(); ++r) {
    DrawnText t;
    bool any = false;
    for (const PlacedRun& p : layout.pieces) {
      if (p.run != r) continue;
      ImVec2 a(pos.x + p.x, pos.y + p.y);
      ImVec2 b(a.x + text_width(p.font, p.size, p.text), a.y + p.size);
      t.min = any ? ImMin(t.min, a) : a;
      t.max = any ? ImMax(t.max, b) : b;
      any = true;
    }
    if (!any) continue;
    t.text = std::string(runs[r].text);
    t.family = std::string(runs[r].family);
    t.size = runs[r].size;
    t.colour = runs[r].colour;
    log->texts.push_back(std::move(t));
  }
}

void rich_label(std::span<const TextRun> runs, float wrap_width) {
  rich_place(rich_layout(app_font_lookup(), runs, wrap_width), runs);
}

void rich_label(std::span<const TextRun> runs) { rich_label(runs, ImGui::GetContentRegionAvail().x); }

void rich_text(std::string_view text, std::string_view family, float size, ImU32 colour) {
  const TextRun run{text, family, size, colour};
  rich_label(std::span<const TextRun>(&run, 1));
}

}  // namespace ko::desktop
