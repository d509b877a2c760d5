// The search box in headless frames: keys that move the highlight, Enter
// and clicks that open a hit, blanks and misses, queries too short, and
// the highlighted hit kept in view.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels.h"
#include "data/family_index.h"
#include "search/search_cache.h"
#include "ui/draw_log.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

// The hits' keys in the order the side list drew them.
std::vector<std::string> drawn_hits(const DrawLog& log) {
  std::vector<std::string> keys;
  for (const DrawnItem& item : log.items)
    if (item.label.rfind("hit:", 0) == 0) keys.push_back(item.label.substr(4));
  return keys;
}

// Ctrl+K, then the text typed into the search box.
void search_for(Fixture& fx, AppState& state, std::string_view text) {
  fx.frame(state);
  fx.press(state, window_key::kK, true);
  fx.type(state, text);
}

TEST(Search, KeysMoveTheHighlightAndEnterOpensIt) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  search_for(fx, state, "integral");
  EXPECT_EQ(state.search_text, "integral");
  log.clear();
  fx.frame(state);
  const std::vector<std::string> hits = drawn_hits(log);
  ASSERT_GE(hits.size(), 5u) << log.all_text();
  EXPECT_EQ(hits[0], "definite_integral");
  EXPECT_EQ(state.selected_hit, 0u);

  const struct {
    int key;
    size_t presses, selected;
  } steps[] = {
      {window_key::kUp, 1, 0},                        // the first stays
      {window_key::kDown, 2, 2},                      //
      {window_key::kUp, 1, 1},                        //
      {window_key::kDown, hits.size() + 3, hits.size() - 1},  // the last stays
  };
  for (const auto& step : steps) {
    for (size_t i = 0; i < step.presses; ++i) fx.press(state, step.key);
    EXPECT_EQ(state.selected_hit, step.selected) << step.key;
  }
  fx.type(state, " ");
  EXPECT_EQ(state.selected_hit, 0u) << "typing starts from the first hit again";
  fx.press(state, window_key::kDown);
  log.clear();
  fx.frame(state);
  const std::string second = drawn_hits(log).at(1);
  fx.press(state, window_key::kEnter);
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, second);
  EXPECT_EQ(fx.workers.size(), 1u) << "its worked example computes";
  EXPECT_EQ(state.search_text, "integral ") << "the search stays";

  // Escape empties the box; the tree comes back with the opened topic open
  // and its row marked.
  fx.press(state, window_key::kK, true);
  fx.press(state, window_key::kEscape);
  EXPECT_EQ(state.search_text, "");
  log.clear();
  fx.frame(state);
  EXPECT_TRUE(drawn_hits(log).empty());
  EXPECT_NE(log.item("Overview \u00B7 71 capabilities"), nullptr);
  const IndexModel* model = data_find_model("calculus");
  std::optional<IndexPlace> place = data_index_capability("calculus", second);
  ASSERT_TRUE(model && place);
  EXPECT_NE(log.item("tree:" + place->capability->name), nullptr);
}

TEST(Search, ClicksBlanksMissesAndAHighlightPastTheHits) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  search_for(fx, state, "   ");
  log.clear();
  fx.frame(state);
  EXPECT_NE(log.item("Overview \u00B7 71 capabilities"), nullptr) << "blanks show the tree";
  fx.press(state, window_key::kEnter);
  EXPECT_EQ(state.page(), nullptr);

  state.search_text = "zqxwv";
  log.clear();
  fx.frame(state);
  EXPECT_NE(log.text(kNothingMatches), nullptr);
  EXPECT_EQ(log.item("Overview \u00B7 71 capabilities"), nullptr);

  // The hits shrank under a highlight that stayed: Enter opens nothing.
  state.search_text = "integral";
  state.selected_hit = 99;
  fx.press(state, window_key::kK, true);
  fx.press(state, window_key::kEnter);
  EXPECT_EQ(state.page(), nullptr);

  // A click opens the hit under the pointer and leaves the highlight.
  state.selected_hit = 0;
  log.clear();
  fx.frame(state);
  const std::vector<std::string> hits = drawn_hits(log);
  ASSERT_GE(hits.size(), 3u);
  fx.click(state, log.item("hit:" + hits[2])->centre());
  ASSERT_NE(state.page(), nullptr);
  EXPECT_EQ(state.page()->key, hits[2]);
  EXPECT_EQ(state.selected_hit, 0u);
  EXPECT_EQ(fx.workers.size(), 1u);
}

TEST(Search, AQueryShorterThanAMatchedWordAsksForMoreLetters) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  const std::string more_letters = "Type at least 2 letters to search.";
  const struct { const char* query; const char* message; } rows[] = {
      {"a", more_letters.c_str()},
      {" e  ", more_letters.c_str()},
      {"\u00E9", more_letters.c_str()},  // one character of two bytes
      {"zqxwv", kNothingMatches},
      {"ab cd", kNothingMatches},
      {"x", nullptr},  // a one-letter word of the catalogue is still found
  };
  for (const auto& r : rows) {
    state.search_text = r.query;
    log.clear();
    fx.frame(state);
    if (r.message == nullptr) {
      EXPECT_FALSE(drawn_hits(log).empty()) << r.query;
      EXPECT_EQ(log.text(more_letters), nullptr) << r.query;
      continue;
    }
    EXPECT_TRUE(drawn_hits(log).empty()) << r.query;
    EXPECT_NE(log.text(r.message), nullptr) << r.query << ": " << log.all_text();
  }
}

TEST(Search, TheHighlightedHitIsKeptInView) {
  Fixture fx;  // the window's own height: 30 hits do not fit
  DrawLog log;
  AppState state;
  search_for(fx, state, "integral");
  const std::vector<SearchHit> hits = search_query("integral", kSearchLimit);
  ASSERT_GT(hits.size(), 20u);
  for (size_t i = 0; i < hits.size(); ++i) fx.press(state, window_key::kDown);
  ASSERT_EQ(state.selected_hit, hits.size() - 1);
  log.clear();
  fx.frame(state);
  const DrawnItem* last = log.item("hit:" + hits.back().key);
  ASSERT_NE(last, nullptr) << "the highlighted last hit is drawn";
  EXPECT_LE(last->max.y, ImGui::GetIO().DisplaySize.y);
  EXPECT_EQ(log.item("hit:" + hits.front().key), nullptr) << "the first is scrolled out";
}

}  // namespace
}  // namespace ko::desktop
