// The draw log of the tests.
#include "ui/draw_log.h"

namespace ko::desktop {

namespace {
DrawLog* g_log = nullptr;
}  // namespace

DrawLog::DrawLog() { g_log = this; }
DrawLog::~DrawLog() {
  if (g_log == this) g_log = nullptr;
}

void DrawLog::clear() {
  texts.clear();
  items.clear();
  hover_texts.clear();
}

std::string DrawLog::all_text() const {
  std::string out;
  for (const DrawnText& t : texts) out += t.text + "\n";
  return out;
}

const DrawnText* DrawLog::text(std::string_view s) const {
  for (const DrawnText& t : texts)
    if (t.text == s) return &t;
  return nullptr;
}

const DrawnText* DrawLog::text_containing(std::string_view part) const {
  for (const DrawnText& t : texts)
    if (t.text.find(part) != std::string::npos) return &t;
  return nullptr;
}

const DrawnItem* DrawLog::item(std::string_view label) const {
  for (const DrawnItem& i : items)
    if (i.label == label) return &i;
  return nullptr;
}

DrawLog* draw_log() { return g_log; }

void draw_log_item(std::string_view label, bool enabled) {
  if (g_log == nullptr) return;
  g_log->items.push_back(DrawnItem{std::string(label), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled});
}

void draw_log_hover(std::string_view text) {
  if (g_log != nullptr) g_log->hover_texts.emplace_back(text);
}

}  // namespace ko::desktop
