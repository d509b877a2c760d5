// What the screens drew in a frame, kept only while a test asks for it:
// every text drawn through the rich-text layer (with its font, size, colour
// and place) and every interactive item the screens' widgets add (with its
// label and rectangle), so headless tests can read the screen and click it.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace ko::desktop {

struct DrawnText {
  std::string text;
  std::string family;
  float size = 0;
  ImU32 colour = 0;
  ImVec2 min, max;  // screen rectangle
};

struct DrawnItem {
  std::string label;
  ImVec2 min, max;
  bool enabled = true;
  ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Collects while it lives (one at a time); the screens record nothing
// without one.
class DrawLog {
 public:
  DrawLog();
  ~DrawLog();
  DrawLog(const DrawLog&) = delete;
  DrawLog& operator=(const DrawLog&) = delete;

  void clear();
  // The texts in drawing order, each followed by a line end.
  std::string all_text() const;
  // The first text or item with exactly this text, or nullptr.
  const DrawnText* text(std::string_view s) const;
  const DrawnItem* item(std::string_view label) const;
  // The first text that contains `part`, or nullptr.
  const DrawnText* text_containing(std::string_view part) const;

  std::vector<DrawnText> texts;
  std::vector<DrawnItem> items;
  std::vector<std::string> hover_texts;  // hover texts shown
};

// The log in effect, or nullptr.
DrawLog* draw_log();

// Records the last item the toolkit added under `label`.
void draw_log_item(std::string_view label, bool enabled = true);

// Records a hover text that was shown.
void draw_log_hover(std::string_view text);

}  // namespace ko::desktop
