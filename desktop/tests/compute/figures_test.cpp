// A computed request's figures: the engine's list read back into items on
// fixed texts, each SVG drawn for the theme and scale, and a worked example
// solved and drawn on one thread.
#include "compute/figures.h"

#include <gtest/gtest.h>

#include "compute/compute_run.h"
#include "data/form.h"
#include "json/json.h"

namespace ko::desktop {
namespace {

// A 20 x 10 document filled with one of the greys the dark theme lightens.
const char* kSmallSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
    R"(<rect width="20" height="10" fill="#85828f"/></svg>)";

std::string figure_json(const std::string& slug, const std::string& svg) {
  JsonValue::Object o = {{"slug", JsonValue::string(slug)},
                         {"title", JsonValue::string("T " + slug)},
                         {"svg", JsonValue::string(svg)},
                         {"caption", JsonValue::string("C " + slug)}};
  return json_write(JsonValue::object(std::move(o)));
}

TEST(ComputeFigureItems, ResponsesThatAreNotAListGiveNoItems) {
  for (const char* text : {"", "not json", "{}", R"({"slug":"a"})", "null", "[1,", "[] x"})
    EXPECT_TRUE(compute_figure_items(text, false, 1.0f).empty()) << text;
  EXPECT_TRUE(compute_figure_items("[]", false, 1.0f).empty());
}

TEST(ComputeFigureItems, EveryElementGivesAnItemDrawnOrNot) {
  std::string response = "[" + figure_json("a", kSmallSvg) + "," + figure_json("b", "hello") +
                         R"(,{"slug":"c","title":7,"caption":null},5,)" + figure_json("d", "") + "]";
  std::vector<FigureItem> items = compute_figure_items(response, false, 2.0f);
  ASSERT_EQ(items.size(), 5u);

  EXPECT_EQ(items[0].slug, "a");
  EXPECT_EQ(items[0].title, "T a");
  EXPECT_EQ(items[0].caption, "C a");
  EXPECT_EQ(items[0].svg, kSmallSvg);
  ASSERT_NE(items[0].image, nullptr);
  EXPECT_EQ(items[0].image->width, 40u);
  EXPECT_EQ(items[0].image->height, 20u);

  // Not SVG: the texts stay, there is no image.
  EXPECT_EQ(items[1].title, "T b");
  EXPECT_EQ(items[1].svg, "hello");
  EXPECT_EQ(items[1].image, nullptr);

  // Mistyped or missing members and an element that is not an object: empty texts.
  EXPECT_EQ(items[2].slug, "c");
  EXPECT_EQ(items[2].title, "");
  EXPECT_EQ(items[2].caption, "");
  EXPECT_EQ(items[2].svg, "");
  EXPECT_EQ(items[2].image, nullptr);
  EXPECT_EQ(items[3].slug, "");
  EXPECT_EQ(items[3].image, nullptr);
  EXPECT_EQ(items[4].slug, "d");
  EXPECT_EQ(items[4].image, nullptr);
}

TEST(ComputeFigureItems, TheThemeAndScaleReachTheDrawing) {
  std::string response = "[" + figure_json("a", kSmallSvg) + "]";
  std::vector<FigureItem> light = compute_figure_items(response, false, 1.0f);
  std::vector<FigureItem> dark = compute_figure_items(response, true, 1.0f);
  ASSERT_EQ(light.size(), 1u);
  ASSERT_EQ(dark.size(), 1u);
  ASSERT_NE(light[0].image, nullptr);
  ASSERT_NE(dark[0].image, nullptr);
  EXPECT_EQ(light[0].image->width, 20u);
  // The grey's red channel: 0x85 as written, lighter in the dark theme.
  EXPECT_EQ(light[0].image->pixels[0], 0x85);
  EXPECT_GT(dark[0].image->pixels[0], 0x85);
  EXPECT_EQ(dark[0].svg, kSmallSvg) << "the item keeps the engine's text";
}

TEST(ComputeFigureItems, RedrawingReplacesOrDropsTheImage) {
  FigureItem item{"s", "t", "c", kSmallSvg, nullptr};
  figure_item_draw(item, false, 1.0f);
  ASSERT_NE(item.image, nullptr);
  std::shared_ptr<const FigureImage> first = item.image;
  figure_item_draw(item, true, 2.0f);
  ASSERT_NE(item.image, nullptr);
  EXPECT_NE(item.image, first);
  EXPECT_EQ(item.image->width, 40u);
  EXPECT_EQ(first->width, 20u) << "a holder of the old image keeps it";
  item.svg = "<svg";
  figure_item_draw(item, false, 2.0f);
  EXPECT_EQ(item.image, nullptr);
}

TEST(ComputeFigures, AWorkedExampleSolvedThenDrawnOnOneThread) {
  const ModelEntry* entry = find_model_entry("calculus");
  ASSERT_NE(entry, nullptr);
  std::optional<CapabilityForm> form = data_capability_form("definite_integral");
  ASSERT_TRUE(form.has_value());
  ComputeOutcome run = compute_run(*entry, form->key, form->inputs, form->target);
  ASSERT_TRUE(run.view.solved) << run.view.message;

  std::vector<FigureItem> items = compute_figures(entry->model, run.request, false, 2.0f);
  ASSERT_FALSE(items.empty());
  EXPECT_LE(items.size(), 4u);
  for (const FigureItem& item : items) {
    EXPECT_FALSE(item.slug.empty());
    EXPECT_FALSE(item.title.empty());
    ASSERT_NE(item.image, nullptr) << item.slug;
    EXPECT_EQ(item.image->width, 1040u) << item.slug;
    EXPECT_EQ(item.image->height, 680u) << item.slug;
    EXPECT_GT(figure_painted_pixels(*item.image), 0u) << item.slug;
  }

  EXPECT_TRUE(compute_figures(entry->model, "not json", false, 1.0f).empty());
  EXPECT_TRUE(compute_figures(entry->model, R"({"key":"no_such_capability","inputs":{}})", false, 1.0f).empty());
}

}  // namespace
}  // namespace ko::desktop
