// The width rules of the screens in headless frames: the central column,
// the form's grid and its unit fields, the figure rows and the topic cards.
#include <gtest/gtest.h>
#include <imgui.h>

#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/form_card.h"
#include "app/overview.h"
#include "app/page.h"
#include "data/family_index.h"
#include "ui/draw_log.h"
#include "app_fixture.h"
#include "screen_helpers.h"

namespace ko::desktop {
namespace {

using namespace testing;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Widths, CentralColumn) {
  const struct {
    float available, width, gap;
  } rows[] = {
      {600, 586, 7}, {1000, 986, 7}, {1194, 1180, 7}, {1195, 1180, 7.5f}, {1600, 1180, 210},
  };
  for (const auto& r : rows) {
    const CentralColumn c = app_central_column_width(r.available);
    EXPECT_FLOAT_EQ(c.width, r.width) << r.available;
    EXPECT_FLOAT_EQ(c.gap, r.gap) << r.available;
  }
}

TEST(Widths, ColumnCounts) {
  const struct {
    float width;
    int form, figures, topics;
  } rows[] = {
      {-5, 1, 1, 1},  {0, 1, 1, 1},    {329, 1, 1, 1},  {659, 1, 1, 1},   {660, 2, 1, 1},   {719, 2, 1, 1},
      {720, 2, 1, 2}, {899, 2, 1, 2},  {900, 2, 2, 2},  {989, 2, 2, 2},   {990, 3, 2, 2},   {1079, 3, 2, 2},
      {1080, 3, 2, 3}, {5000, 3, 2, 3}, {kNaN, 1, 1, 1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(app_form_columns(r.width), r.form) << r.width;
    EXPECT_EQ(app_figures_per_row(r.width), r.figures) << r.width;
    EXPECT_EQ(app_topic_columns(r.width), r.topics) << r.width;
  }
}

TEST(Widths, FormGridInFrames) {
  Fixture fx;
  tall_display();
  DrawLog log;
  // Four inputs: one, two or three to a grid row.
  CapabilityPage page = synthetic_page({row("a"), row("b"), row("c"), row("d")});
  const struct {
    float width;
    size_t columns;
  } rows[] = {{659, 1}, {660, 2}, {989, 2}, {990, 3}, {1400, 3}};
  for (const auto& r : rows) {
    FormRequests requests;
    log.clear();
    draw_once(fx.ui, r.width, [&] { app_form_card(page, kLight, std::nullopt, requests); });
    EXPECT_EQ(item_lefts(log, "value:").size(), r.columns) << r.width;
  }
  // At three columns the fourth input is alone in a third-wide column.
  const DrawnItem* a = log.item("value:a");
  const DrawnItem* d = log.item("value:d");
  ASSERT_TRUE(a && d);
  EXPECT_FLOAT_EQ(d->min.x, a->min.x);
  EXPECT_FLOAT_EQ(d->max.x - d->min.x, a->max.x - a->min.x);
  EXPECT_GT(d->min.y, a->min.y);
}

TEST(Widths, UnitFieldsAndAChosenTarget) {
  Fixture fx;
  tall_display();
  DrawLog log;
  CapabilityPage page = synthetic_page({row("v", "m/s"), row("n", "1"), row("k", "")});
  FormRequests requests;
  draw_once(fx.ui, 500, [&] { app_form_card(page, kLight, std::nullopt, requests); });
  const DrawnItem *v = log.item("value:v"), *n = log.item("value:n"), *unit = log.item("unit:v");
  ASSERT_TRUE(v && n && unit);
  EXPECT_FLOAT_EQ(unit->max.x - unit->min.x, 84.0f);
  EXPECT_FLOAT_EQ((n->max.x - n->min.x) - (v->max.x - v->min.x), 96.0f);
  EXPECT_EQ(log.item("unit:n"), nullptr);
  EXPECT_EQ(log.item("unit:k"), nullptr);

  // With a target chosen its row is left out and the others take the columns.
  page.target_choosable = true;
  page.target = "n";
  log.clear();
  draw_once(fx.ui, 700, [&] { app_form_card(page, kLight, std::nullopt, requests); });
  EXPECT_EQ(log.item("value:n"), nullptr);
  EXPECT_EQ(item_lefts(log, "value:").size(), 2u);
  ASSERT_NE(log.item("target:n \u2014 meaning of n"), nullptr);
  EXPECT_NE(log.text_containing("Choose the quantity to find"), nullptr);
  EXPECT_EQ(app_target_preview(page), "n \u2014 meaning of n");
  page.target = "zz";
  EXPECT_EQ(app_target_preview(page), "zz");
  page.target.reset();
  EXPECT_EQ(app_target_preview(page), "");
}

TEST(Widths, FigureRowsAndDisplaySize) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  CapabilityPage page = synthetic_page({row("a")});
  for (int i = 0; i < 3; ++i) {
    FigureItem item{"f" + std::to_string(i), "Figure " + std::to_string(i), "", "", nullptr};
    item.image = std::make_shared<const FigureImage>(FigureImage{std::vector<uint8_t>(4 * 1000 * 500), 1000, 500});
    page.figures.push_back(PageFigure{item, make_texture(fx.textures, item.image->pixels.data(), 1000, 500)});
  }
  state.view = std::move(page);
  for (float width : {899.0f, 900.0f}) {
    log.clear();
    draw_once(fx.ui, width, [&] { app_capability_page(state, fx.ctx, kLight, width); });
    const DrawnItem *f0 = log.item("figure:f0"), *f1 = log.item("figure:f1"), *f2 = log.item("figure:f2");
    ASSERT_TRUE(f0 && f1 && f2) << width;
    if (width < 900) {
      EXPECT_EQ(item_lefts(log, "figure:").size(), 1u);
    } else {
      EXPECT_FLOAT_EQ(f0->min.y, f1->min.y) << "two to a row";
      EXPECT_LT(f0->min.x, f1->min.x);
      EXPECT_GT(f2->min.y, f0->min.y) << "the odd one alone";
      EXPECT_FLOAT_EQ(f2->min.x, f0->min.x) << "in the first of the two columns";
    }
    EXPECT_NE(log.text("FIGURES FOR THESE INPUTS"), nullptr);
  }
  // 1000 pixels: 800 points in a wide card, the card's width in a narrow one.
  EXPECT_EQ(app_figure_display_size(2000, 1000, 500).x, 800.0f);
  EXPECT_EQ(app_figure_display_size(2000, 1000, 500).y, 400.0f);
  EXPECT_EQ(app_figure_display_size(500, 1000, 500).x, 500.0f);
  EXPECT_EQ(app_figure_display_size(500, 1000, 500).y, 250.0f);
}

TEST(Widths, TopicCardsInFrames) {
  Fixture fx;
  tall_display();
  DrawLog log;
  AppState state;
  for (const auto& [width, per_row] : {std::pair{719.0f, 1u}, {720.0f, 2u}, {1080.0f, 3u}}) {
    log.clear();
    draw_once(fx.ui, width, [&] { app_model_overview(state, fx.ctx, kLight, "calculus"); });
    std::set<float> lefts;
    for (const DrawnText& t : log.texts)
      if (t.family == "bold" && t.size == 15.0f) lefts.insert(t.min.x);
    EXPECT_EQ(lefts.size(), per_row) << width;
  }
  ASSERT_NE(log.text("Calculus"), nullptr);
  const IndexModel* model = data_find_model("calculus");
  ASSERT_NE(model, nullptr);
  EXPECT_NE(log.text(app_model_counts(*model)), nullptr);
  EXPECT_EQ(app_model_counts(*model), "71 capabilities in 14 topics \u00B7 version " + model->version);
}

}  // namespace
}  // namespace ko::desktop
