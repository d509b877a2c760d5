// Plot primitives (scales, ticks, paths, legend), sweep ranges and sample
// values, and the line and bar charts, including values at the ends of the
// range of doubles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "figures/svg/bar_chart.h"
#include "figures/figures_test_util.h"
#include "figures/svg/line_chart.h"
#include "figures/svg/plot.h"
#include "figures/sweep_values.h"
#include "figures/svg/text.h"
#include "figures/svg/text_width.h"

namespace ko::figures {
namespace {

using testing::checked_document;
using testing::count_of;
using testing::svg_problem;
using testing::svg_text_off_canvas;
using testing::texts_of_class;

std::vector<std::string> tick_labels(const std::string& body) { return texts_of_class(body, "kop-t"); }

std::vector<std::string> tick_texts(const PlotAxis& axis) {
  std::string out;
  figures_axes(out, std::nullopt, axis, "", "", "");
  return tick_labels(out);
}

using Strings = std::vector<std::string>;

TEST(FigurePlot, TicksOfLinearAndLogarithmicScales) {
  struct Case {
    double min, max;
    bool log;
    Strings labels;
  } cases[] = {
      {0, 10, false, {"0", "2", "4", "6", "8", "10"}},
      {0, 1, false, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {0, 7, false, {"0", "1", "2", "3", "4", "5", "6", "7"}},
      {-0.4, 0.4, false, {"-0.4", "-0.2", "0", "0.2", "0.4"}},
      {0, 1e5, false, {"0", "2e+04", "4e+04", "6e+04", "8e+04", "1e+05"}},
      {0.5, 2000, true, {"1", "10", "100", "1000"}},
      {2, 8, true, {"4"}},
      // The decades are counted in 64 bits over the finite powers of ten.
      {0.38, DBL_MAX, true, {"1e+00", "1e+52", "1e+104", "1e+156", "1e+208", "1e+260"}},
      {1e-320, 1, true, {"1e-320", "1e-266", "1e-212", "1e-158", "1e-104", "1e-50"}},
      // Subnormal data: decimal steps in units of 1e-322 (not multiples of
      // 9.881e-323, the double nearest 1e-322), and powers of ten written as
      // such (not 9.98e-322, the double nearest 1e-321).
      {-5 * 5e-324, 90 * 5e-324, false, {"0", "1e-322", "2e-322", "3e-322", "4e-322"}},
      {4e-322, 1e-71, true, {"1e-321", "1e-279", "1e-237", "1e-195", "1e-153", "1e-111"}},
      {2 * 5e-324, 1.3e-319, true, {"1e-323", "1e-322", "1e-321", "1e-320", "1e-319"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tick_texts(y_plot_axis(c.min, c.max, c.log)), c.labels) << c.min << ".." << c.max;
  // A scale without a span has the one tick min (which maps nowhere: the
  // charts pad such a scale before drawing it).
  EXPECT_EQ(figures_ticks(y_plot_axis(5, 5, false)), std::vector<double>{5});
  // A tick within step x 1e-9 of zero is exactly zero, never "-0".
  std::vector<double> ticks = figures_ticks(y_plot_axis(-0.7, 0.5000000001, false));
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 0.0), 1);
  for (double t : ticks) EXPECT_FALSE(t == 0 && std::signbit(t));
}

// The ticks of subnormal data stand where their decimal values belong: the
// scale from -5 to 90 steps of 5e-324 puts 0 at 5 steps and a tick every
// 1e-322, that is every 20.24 steps (the doubles have only 20).
TEST(FigurePlot, SubnormalTicksStandAtTheirValues) {
  PlotAxis y = y_plot_axis(-5 * 5e-324, 90 * 5e-324, false);
  std::string out;
  figures_axes(out, std::nullopt, y, "", "", "");
  std::regex tick("<text class=\"kop-t\" x=\"90\" y=\"([0-9.]+)\" text-anchor=\"end\">([^<]*)</text>");
  std::vector<double> ys;
  for (std::sregex_iterator it(out.begin(), out.end(), tick), end; it != end; ++it) ys.push_back(std::stod((*it)[1]) - 5);
  ASSERT_EQ(ys.size(), 5u);
  const double step = 100 / 4.9406564584124654;  // 1e-322 in steps of the smallest subnormal
  for (size_t k = 0; k < ys.size(); ++k) EXPECT_NEAR(ys[k], 278 - 234 * (5 + k * step) / 95, 0.06) << k;
  EXPECT_NEAR(plot_map(y, 0), ys[0], 0.06);
  EXPECT_NEAR(plot_map(y, 85 * 5e-324), 278 - 234 * 90.0 / 95, 0.01);  // data map in their own steps
}

// A y title is no longer than the plot is high, and the value labels level
// with it start clear of it: labels that fit the margin alone are set
// smaller beside a title.
TEST(FigurePlot, YTitleAndValueLabelsKeepTheirRoom) {
  auto drawn = [](std::string_view title) {
    std::string out;
    figures_axes(out, std::nullopt, y_plot_axis(1000000, 1000001, false), "", title, "");
    return out;
  };
  EXPECT_EQ(count_of(drawn(""), "style="), 0u);  // "1000000.2" fits the margin
  std::string out = drawn("The expected number of dominant traits in the offspring");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("rotate\\(-90\\)\" text-anchor=\"middle\" "
                                                   "style=\"font-size:([0-9.]+)px\">([^<]*)</text>")));
  double title_size = std::stod(m[1]);
  EXPECT_LE(text_width(m[2].str(), TextStyle{kAxisTitleStyle.face, title_size}), 234);
  EXPECT_TRUE(m[2].str().ends_with("..."));
  std::regex label("<text class=\"kop-t\" x=\"90\" y=\"[0-9.]+\" text-anchor=\"end\" "
                   "style=\"font-size:([0-9.]+)px\">([^<]*)</text>");
  size_t labels = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), label), end; it != end; ++it, ++labels)
    EXPECT_GE(90 - text_width((*it)[2].str(), TextStyle{kTickStyle.face, std::stod((*it)[1])}),
              16 + 0.24 * title_size) << (*it)[2];
  EXPECT_EQ(labels, 6u);
  EXPECT_EQ(svg_text_off_canvas(checked_document(out)), "");
}

TEST(FigurePlot, FrameTitlesAndHeading) {
  std::string out;
  figures_axes(out, x_plot_axis(0, 10, false), y_plot_axis(0, 1, false), "Speed & \"v\"", "",
               "a < b 'c'");
  EXPECT_NE(out.find("<line class=\"kop-g\" x1=\"96.0\" y1=\"44\" x2=\"96.0\" y2=\"278\"/>"
                     "<text class=\"kop-t\" x=\"96.0\" y=\"298\" text-anchor=\"middle\">0</text>"),
            std::string::npos);
  EXPECT_NE(out.find("<line class=\"kop-g\" x1=\"96\" y1=\"278.0\" x2=\"504\" y2=\"278.0\"/>"
                     "<text class=\"kop-t\" x=\"90\" y=\"283.0\" text-anchor=\"end\">0</text>"),
            std::string::npos);
  EXPECT_NE(out.find("<rect class=\"kop-f\" x=\"96\" y=\"44\" width=\"408\" height=\"234\"/>"
                     "<text class=\"kop-l\" x=\"300.0\" y=\"326\" text-anchor=\"middle\">Speed &amp; &quot;v&quot;</text>"
                     "<text class=\"kop-mt\" x=\"96\" y=\"20\">a &lt; b 'c'</text>"),
            std::string::npos);
  EXPECT_EQ(count_of(out, "kop-l"), 1u);  // no empty y title
  checked_document(out);
}

TEST(FigurePlot, PathDataBreaksAtGapsAndPoles) {
  PlotAxis x = x_plot_axis(0, 4, false), y = y_plot_axis(-10, 10, false);
  using P = std::optional<std::pair<double, double>>;
  EXPECT_EQ(figures_path_data({P({0, 0}), P({1, 10}), std::nullopt, P({2, 0}), P({3, NAN})}, x, y),
            "M96.0,161.0 L198.0,44.0 M300.0,161.0");
  // A change of sign with a jump of more than 140.4 units starts anew; a
  // small one does not.
  EXPECT_EQ(figures_path_data({P({0, 9}), P({1, -9}), P({2, 1}), P({3, -1})}, x, y),
            "M96.0,55.7 M198.0,266.3 L300.0,149.3 L402.0,172.7");
  // A caller that marks its own breaks keeps such a jump joined.
  EXPECT_EQ(figures_path_data({P({0, 9}), P({1, -9})}, x, y, false), "M96.0,55.7 L198.0,266.3");
  // A point far off the canvas is written a million units out.
  EXPECT_EQ(figures_path_data({P({0, 1}), P({1, 1e30}), P({2, 1e300})}, x, y),
            "M96.0,149.3 L198.0,-1000000.0 L300.0,-1000000.0");
  EXPECT_EQ(figures_path_data({P({1, -1})}, x_plot_axis(1, 10, true), y_plot_axis(1, 10, true)), "");
  EXPECT_EQ(figures_path_data({}, x, y), "");
}

// A tick label shows its tick's value to the step between the ticks, so
// neighbours never read the same and never read a step they do not take.
TEST(FigurePlot, TickLabelsShowTheirValuesToTheStep) {
  struct Case {
    std::vector<double> ticks;
    Strings labels;
  } cases[] = {
      {{0, 0.5, 1}, {"0", "0.5", "1"}},
      {{1.0000, 1.0002, 1.0004}, {"1", "1.0002", "1.0004"}},
      {{1000000.2, 1000000.4, 1000000.6}, {"1000000.2", "1000000.4", "1000000.6"}},
      {{25000, 50000}, {"2.5e+04", "5e+04"}},
      // Distinct at 5 digits (10000, 10001, 10002), but that reads steps of 1.
      {{10000.5, 10001, 10001.5}, {"10000.5", "10001", "10001.5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(figures_tick_labels(c.ticks), c.labels);
  // Many digits on the value axis: distinct, and set smaller to stay on the canvas.
  std::string out;
  figures_axes(out, std::nullopt, y_plot_axis(1, 1 + 5e-10, false), "", "", "");
  Strings labels = texts_of_class(out, "kop-t");
  ASSERT_GE(labels.size(), 2u);
  for (size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]);
  EXPECT_TRUE(testing::has(out, "style=\"font-size:"));
  EXPECT_EQ(svg_text_off_canvas(checked_document(out)), "");
}

// All labels of one axis are written in one notation, each with the digits
// that read it back as its own tick: positional where every tick reads so
// at the digits of the axis's longest label, else all in exponent form.
TEST(FigurePlot, TickLabelsTakeOneNotationPerAxis) {
  struct Case {
    double min, max;
    bool log;
    Strings labels;
  } cases[] = {
      // The volume of a washer on [0, 40] as the right end varies: 77440
      // beside 77435 is no "7.744e+04".
      {77433, 77457, false, {"77435", "77440", "77445", "77450", "77455"}},
      // The integral of x^2 on [0, 300] as the upper limit varies.
      {8999999.68, 9000000.32, false,
       {"8999999.7", "8999999.8", "8999999.9", "9000000", "9000000.1", "9000000.2", "9000000.3"}},
      {-9000000.12, -8999999.88, false, {"-9000000.1", "-9000000.05", "-9000000", "-8999999.95", "-8999999.9"}},
      {28842628, 28842652, false, {"28842630", "28842635", "28842640", "28842645", "28842650"}},
      // Ticks that one of them takes to exponent form at four digits.
      {0, 10000, false, {"0", "2e+03", "4e+03", "6e+03", "8e+03", "1e+04"}},
      {-20000, 0, false, {"-2e+04", "-1.5e+04", "-1e+04", "-5e+03", "0"}},
      {0, 0.00025, false, {"0", "5e-05", "1e-04", "1.5e-04", "2e-04", "2.5e-04"}},
      // Decades across 1 or 0.0001.
      {1, 10000, true, {"1e+00", "1e+01", "1e+02", "1e+03", "1e+04"}},
      {1e-6, 1, true, {"1e-06", "1e-04", "1e-02", "1e+00"}},
      // One form already: as before.
      {0.5, 2000, true, {"1", "10", "100", "1000"}},
      {0, 1e5, false, {"0", "2e+04", "4e+04", "6e+04", "8e+04", "1e+05"}},
      {1000000, 1000001, false, {"1000000", "1000000.2", "1000000.4", "1000000.6", "1000000.8", "1000001"}},
  };
  for (const Case& c : cases) {
    Strings labels = tick_texts(y_plot_axis(c.min, c.max, c.log));
    EXPECT_EQ(labels, c.labels) << c.min << ".." << c.max;
    std::vector<double> ticks = figures_ticks(y_plot_axis(c.min, c.max, c.log));
    ASSERT_EQ(ticks.size(), labels.size());
    for (size_t i = 0; i < ticks.size(); ++i)  // each reads back as its own tick
      EXPECT_NEAR(std::stod(labels[i]), ticks[i], std::fabs(ticks[i]) * 1e-12 + 1e-300) << labels[i];
  }
  // The x axis is written by the same rule.
  std::string out;
  figures_axes(out, x_plot_axis(77433, 77457, false), std::nullopt, "", "", "");
  EXPECT_EQ(tick_labels(out), (Strings{"77435", "77440", "77445", "77450", "77455"}));
}

// Tick labels along x stand apart: set smaller, and where even that is not
// enough, only every other tick labelled; the one at the right edge ends at
// the canvas's edge.
TEST(FigurePlot, XTickLabelsStandApart) {
  struct Case {
    double min, max;
    size_t labels;
  } cases[] = {
      {2000, 14000, 7},    // "1.2e+04" beside "1.4e+04" ending at the edge
      {1, 1 + 5e-10, 3},   // labels of 11 digits: every other tick
      {0, 10, 6},          // room enough: as they were
  };
  std::regex label("<text class=\"kop-t\" x=\"([0-9.]+)\" y=\"298\" text-anchor=\"(middle|end)\""
                   "(?: style=\"font-size:([0-9.]+)px\")?>([^<]*)</text>");
  for (const Case& c : cases) {
    std::string out;
    figures_axes(out, x_plot_axis(c.min, c.max, false), std::nullopt, "", "", "");
    double right = -HUGE_VAL;
    size_t n = 0;
    for (std::sregex_iterator it(out.begin(), out.end(), label), end; it != end; ++it, ++n) {
      double size = (*it)[3].matched ? std::stod((*it)[3]) : kTickStyle.size;
      double w = text_width((*it)[4].str(), TextStyle{kTickStyle.face, size});
      double left = std::stod((*it)[1]) - ((*it)[2] == "end" ? w : w / 2);
      EXPECT_GE(left, right) << c.min << ".." << c.max << ": " << (*it)[4];
      right = left + w;
    }
    EXPECT_EQ(n, c.labels) << c.min << ".." << c.max;
    EXPECT_EQ(svg_text_off_canvas(checked_document(out)), "");
  }
}

// A heading wider than the canvas goes onto a second line after a value;
// the second line ends before a legend, shortened at a value if it must,
// and when nothing of it fits there the heading is one line, cut after a
// value.
TEST(FigurePlot, LongHeadingsWrapAfterAValue) {
  const std::string heading = "derivative = 10;  derivative_expression = 3*x^2 - 2";
  std::string out;
  figures_title_text(out, heading);
  EXPECT_EQ(out, "<text class=\"kop-mt\" x=\"96\" y=\"16\">derivative = 10;</text>"
                 "<text class=\"kop-mt\" x=\"96\" y=\"34\">derivative_expression = 3*x^2 - 2</text>");
  out.clear();
  figures_title_text(out, heading, 300);
  EXPECT_EQ(out, "<text class=\"kop-mt\" x=\"96\" y=\"20\">derivative = 10;  ...</text>");
  out.clear();
  figures_title_text(out, heading, 340);
  EXPECT_EQ(texts_of_class(out, "kop-mt"), (Strings{"derivative = 10;", "derivative_expression ..."}));
  out.clear();
  figures_title_text(out, "y = 2");
  EXPECT_EQ(out, "<text class=\"kop-mt\" x=\"96\" y=\"20\">y = 2</text>");
  EXPECT_EQ(svg_text_off_canvas(checked_document(out)), "");
}

TEST(FigurePlot, LegendShowsTheLastFourLabelledEntries) {
  std::vector<LegendEntry> entries = {{"one", "kop-b"}, {"two", "kop-b2"}, {"", "kop-b3"},
                                      {"three", "kop-b4"}, {"four", "kop-b"}, {"five", "kop-b2"}};
  std::string out;
  figures_legend(out, entries);
  EXPECT_EQ(texts_of_class(out, "kop-lt"), (Strings{"five", "four", "three", "two"}));
  // Laid out leftwards from 504: "five" takes 7 x 4 + 22 = 50 units.
  EXPECT_EQ(out.substr(0, out.find("/>") + 2), "<rect class=\"kop-b2\" x=\"454.0\" y=\"28\" width=\"12\" height=\"10\"/>");
}

SampleAxis axis_at(double v) {
  SampleAxis a;
  a.value = v;
  return a;
}

TEST(FigureSweepValues, RangesAroundTheEnteredValue) {
  struct Case {
    double v;
    bool integer, wide, multiplicative;
    std::optional<double> step, min, max;
    double low, high;
  } cases[] = {
      {3, true, false, false, {}, {}, {}, 0, 7},
      {12, true, false, false, {}, {}, {}, -8, 32},
      {-3, true, false, false, {}, {}, {}, -7, 1},
      {2, false, false, false, {}, {}, {}, 0.5, 3.5},
      {-2, false, false, false, {}, {}, {}, -3.5, -0.5},
      {0, false, false, false, {}, {}, {}, -1, 1},
      {1, false, false, false, 0.5, {}, {}, -3, 5},
      {5, false, false, true, {}, {}, {}, 0.5, 50},
      {0, false, true, false, {}, {}, {}, -3, 3},
      {2, false, true, false, {}, {}, {}, -2, 6},
      {2, false, false, false, {}, 10.0, {}, 10, 11},   // squeezed by a bound
      {3, true, false, false, {}, 10.0, {}, 10, 14},
  };
  for (const Case& c : cases) {
    SampleAxis a = axis_at(c.v);
    a.integer = c.integer, a.wide = c.wide, a.multiplicative = c.multiplicative;
    a.step = c.step, a.min = c.min, a.max = c.max;
    auto [low, high] = figures_sweep_range(a);
    EXPECT_EQ(low, c.low) << c.v;
    EXPECT_EQ(high, c.high) << c.v;
  }
}

TEST(FigureSweepValues, SampleValues) {
  using D = std::vector<double>;
  EXPECT_EQ(figures_sweep_samples(axis_at(2), 3), (D{0.5, 2, 3.5}));
  EXPECT_EQ(figures_sweep_samples(axis_at(2), 4), (D{0.5, 1.5, 2, 2.5, 3.5}));
  SampleAxis whole = axis_at(3);
  whole.integer = true;
  EXPECT_EQ(figures_sweep_samples(whole, 41), (D{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(figures_sweep_samples(whole, 3), (D{0, 3, 6}));
  whole.value = 12;
  EXPECT_EQ(figures_sweep_samples(whole, 9).size(), 9u);  // -8 .. 32 by 5, and 12
  SampleAxis stepped = axis_at(1);
  stepped.step = 0.5;
  EXPECT_EQ(figures_sweep_samples(stepped, 5), (D{0, 0.5, 1, 1.5, 2}));
  EXPECT_EQ(figures_sweep_samples(stepped, 40).size(), 17u);
  SampleAxis listed = axis_at(40);
  listed.sample_values = D{20, 10, NAN, 30};
  EXPECT_EQ(figures_sweep_samples(listed, 3), (D{10, 20, 30, 40}));
  listed.sample_values = D{40, 20, 10};
  EXPECT_EQ(figures_sweep_samples(listed, 3), (D{40, 20, 10}));  // holds v: its own order
  SampleAxis geometric = axis_at(1);
  geometric.multiplicative = true;
  D g = figures_sweep_samples(geometric, 3);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_DOUBLE_EQ(g[0], 0.1);
  EXPECT_DOUBLE_EQ(g[1], 1);
  EXPECT_DOUBLE_EQ(g[2], 10);
}

TEST(FigureSweepValues, BisectionOrder) {
  using Z = std::vector<size_t>;
  EXPECT_EQ(figures_bisection_order(0), Z{});
  EXPECT_EQ(figures_bisection_order(1), (Z{0}));
  EXPECT_EQ(figures_bisection_order(2), (Z{0, 1}));
  EXPECT_EQ(figures_bisection_order(3), (Z{0, 2, 1}));
  EXPECT_EQ(figures_bisection_order(5), (Z{0, 4, 2, 1, 3}));
  EXPECT_EQ(figures_bisection_order(9), (Z{0, 8, 4, 2, 6, 1, 3, 5, 7}));
  Z many = figures_bisection_order(41);
  std::sort(many.begin(), many.end());
  for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(many[i], i);
}

using Points = std::vector<std::optional<std::pair<double, double>>>;

Points points_of(const std::vector<double>& ys, double x0 = 0) {
  Points p;
  for (size_t i = 0; i < ys.size(); ++i) p.push_back(std::make_pair(x0 + static_cast<double>(i), ys[i]));
  return p;
}

std::string line_chart(LineChartSpec c) {
  std::string out;
  EXPECT_TRUE(figures_line_chart(out, c));
  checked_document(out);
  return out;
}

LineChartSpec chart_of(std::vector<LineSeries> series) {
  LineChartSpec c;
  c.series = std::move(series);
  c.x_min = 0;
  c.x_max = 10;
  return c;
}

TEST(FigureLineChart, ChoosesTheValueScale) {
  struct Case {
    std::vector<double> ys;
    Strings labels;  // y tick labels
  } cases[] = {
      {{0.5, 800}, {"1", "10", "100", "1000"}},
      {{1, 900}, {"0", "200", "400", "600", "800"}},
      {{0, 1e6}, {"0", "2e+05", "4e+05", "6e+05", "8e+05", "1e+06"}},
      {{5, 5, 5}, {"4.6", "4.8", "5", "5.2", "5.4"}},
      // Eleven values 1 .. 10 and 1000: the outlier is cut, the range is 1 .. 18.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000}, {"0", "5", "10", "15"}},
      // Ten values: the 90% point is the outlier itself, which stays.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 1000}, {"0", "200", "400", "600", "800", "1000"}},
      // Subnormal values keep their margins and decimal ticks.
      {{85 * 5e-324, 42 * 5e-324, 4 * 5e-324}, {"0", "1e-322", "2e-322", "3e-322", "4e-322"}},
  };
  for (const Case& c : cases) {
    std::string body = line_chart(chart_of({LineSeries{"s", points_of(c.ys)}}));
    Strings labels = tick_labels(body);
    Strings y_labels(labels.begin() + 6, labels.end());  // after the x ticks 0, 2, .., 10
    EXPECT_EQ(y_labels, c.labels) << c.ys.size();
  }
}

TEST(FigureLineChart, FrameOnlyWithoutValuesAndMarkerAlone) {
  LineChartSpec c = chart_of({LineSeries{"s", Points{std::nullopt}}});
  std::string body = line_chart(c);
  EXPECT_EQ(count_of(body, "text-anchor=\"end\""), 0u);  // no y ticks
  EXPECT_EQ(count_of(body, "clipPath"), 0u);

  c.marker = ChartMarker{true, 5, 0};
  c.marker_label = "y = 0 at x = 5";
  body = line_chart(c);
  // The marker's 0 alone sets the range: -1 .. 1, then 6% margins.
  EXPECT_EQ(texts_of_class(body, "kop-mt"), (Strings{"y = 0 at x = 5"}));
  EXPECT_NE(body.find("<circle class=\"kop-m\" cx=\"300.0\" cy=\"161.0\" r=\"6\"/>"), std::string::npos);
}

TEST(FigureLineChart, DotsLegendAndSeriesClasses) {
  auto dots = [](const std::string& body) { return count_of(body, "<circle class=\"kop-d"); };
  // A chart of one series over x = 0 .. n - 1.
  auto chart_over = [](const Points& p) {
    LineChartSpec c = chart_of({{"s", p}});
    c.x_max = static_cast<double>(p.size() - 1);
    return c;
  };
  std::vector<double> twelve(12, 1.0), thirteen(13, 1.0), many(70, 1.0);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
  EXPECT_EQ(dots(line_chart(chart_over(points_of(twelve)))), 12u);
  EXPECT_EQ(dots(line_chart(chart_over(points_of(thirteen)))), 0u);
  // On a longer curve a point drawn alone, between gaps or at a change of
  // sign the chart breaks, still gets its dot; joined, it needs none.
  Points alone = points_of(std::vector<double>(16, 1.0));
  alone[5] = alone[7] = std::nullopt;
  std::string body = line_chart(chart_over(alone));
  EXPECT_EQ(dots(body), 1u);
  EXPECT_NE(body.find("<circle class=\"kop-d\" cx=\"259.2\""), std::string::npos);  // x = 6
  std::vector<double> swings(thirteen);
  swings[12] = -1;
  LineChartSpec last_alone = chart_over(points_of(swings));
  EXPECT_EQ(dots(line_chart(last_alone)), 1u);
  last_alone.breaks_marked = true;
  EXPECT_EQ(dots(line_chart(last_alone)), 0u);
  // A point alone that the frame clips gets none (a pole's last sample,
  // past the range the outliers are cut to).
  std::vector<double> rising(13);
  for (size_t i = 0; i < rising.size(); ++i) rising[i] = static_cast<double>(i + 1);
  rising[12] = -1e300;
  EXPECT_EQ(dots(line_chart(chart_over(points_of(rising)))), 0u);
  LineChartSpec discrete = chart_over(points_of(many));
  discrete.discrete = true;
  EXPECT_EQ(dots(line_chart(discrete)), 64u);

  std::string single = line_chart(chart_of({{"s", points_of({1, 2})}}));
  EXPECT_EQ(count_of(single, "kop-lt"), 0u);
  std::vector<LineSeries> five;
  for (int k = 0; k < 5; ++k) five.push_back({"s" + std::to_string(k), points_of({1.0 + k, 2.0 + k})});
  body = line_chart(chart_of(five));
  EXPECT_EQ(texts_of_class(body, "kop-lt"), (Strings{"s4", "s3", "s2", "s1"}));
  EXPECT_EQ(count_of(body, "<path class=\"kop-c\" "), 2u);  // the fifth series cycles back
}

TEST(FigureLineChart, BandsShadeRunsOfEqualLabels) {
  LineChartSpec c = chart_of({{"s", points_of({1, 2, 3, 4, 5})}});
  c.x_max = 4;
  for (auto [x, label] : std::vector<std::pair<double, const char*>>{
           {0, "a"}, {1, "a"}, {2, nullptr}, {3, "b"}, {4, "a"}})
    c.bands.push_back(BandMark{x, label ? std::optional<std::string>(label) : std::nullopt});
  std::string body = line_chart(c);
  EXPECT_EQ(count_of(body, "<rect class=\"kop-s\" x="), 3u);   // two bands and the legend swatch of "a"
  EXPECT_EQ(count_of(body, "<rect class=\"kop-s2\" x="), 2u);  // one band and the swatch of "b"
  EXPECT_EQ(texts_of_class(body, "kop-lt"), (Strings{"a", "b"}));
  // "a" above "b": y0 = 270 - 16 = 254.
  EXPECT_NE(body.find("<text class=\"kop-lt\" x=\"120\" y=\"254.0\">a</text>"), std::string::npos);
  // The first band runs from the first mark to the midpoint of 1 and 2.
  EXPECT_NE(body.find("<rect class=\"kop-s\" x=\"96.0\" y=\"44\" width=\"153.0\" height=\"234\"/>"),
            std::string::npos);
}

TEST(FigureLineChart, MarkerLabelStaysInsideThePlot) {
  LineChartSpec c = chart_of({{"s", points_of({0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 5})}});
  c.marker = ChartMarker{true, 10, 5};
  c.marker_label = "near the right edge";
  std::string body = line_chart(c);
  EXPECT_NE(body.find("text-anchor=\"end\">near the right edge</text>"), std::string::npos);
  EXPECT_EQ(testing::svg_marker_label_problem(body), "");
  // At the tip of a spike the label finds room beside it, clear of both flanks.
  c.marker = ChartMarker{true, 1, 10};
  c.marker_label = "top";
  body = line_chart(c);
  EXPECT_EQ(testing::svg_marker_label_problem(body), "");
}

// The label goes to the side the curve leaves free: not up and right of a
// point on a rising curve, where the old place put it; and a label that
// finds no free place near the point in full is shortened to the value.
TEST(FigureLineChart, MarkerLabelKeepsOffTheCurve) {
  struct Case {
    std::vector<double> ys;
    double x, y;
    const char* label;
    const char* short_label;
    const char* shown;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5, 5, "y = 5 at x = 5", "", "y = 5 at x = 5"},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 5, 5, "y = 5 at x = 5", "", "y = 5 at x = 5"},
      {{0, 0.1, 0.4, 0.9, 1.6, 2.5, 3.6, 4.9, 6.4, 8.1, 10}, 5, 2.5, "y = 2.5 at x = 5", "", "y = 2.5 at x = 5"},
      {{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 10, "height = 10 at the number 2 in the formula", "height = 10",
       "height = 10"},
  };
  for (const Case& k : cases) {
    LineChartSpec c = chart_of({{"s", points_of(k.ys)}});
    c.marker = ChartMarker{true, k.x, k.y};
    c.marker_label = k.label;
    c.marker_short_label = k.short_label;
    std::string body = line_chart(c);
    EXPECT_EQ(testing::svg_marker_label_problem(body), "") << k.label;
    EXPECT_EQ(texts_of_class(body, "kop-mt").back(), k.shown);
  }
}

// With no free place beside the point, the label takes the free place
// nearest it: a curve rising from the corner leaves room just right of the
// point under the curve, not rows higher up.
TEST(FigureLineChart, MarkerLabelTakesTheNearestFreePlace) {
  LineChartSpec c = chart_of({{"s", points_of({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100})}});
  c.marker = ChartMarker{true, 0, 0};
  c.marker_label = "value = 4.2e-322 at a = -740";
  std::string body = line_chart(c);
  EXPECT_EQ(testing::svg_marker_label_problem(body), "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(body, m, std::regex("<circle class=\"kop-m\" cx=\"([0-9.]+)\" cy=\"([0-9.]+)\" "
                                                    "r=\"6\"/><text class=\"kop-mt\" x=\"([0-9.]+)\" "
                                                    "y=\"([0-9.]+)\" text-anchor=\"start\">")));
  EXPECT_LT(std::stod(m[3]) - std::stod(m[1]), 40);  // its left end
  EXPECT_LT(std::fabs(std::stod(m[4]) - std::stod(m[2])), 20);  // its baseline
}

TEST(FigureLineChart, ValuesBeyondTheRangeOfDoublesDrawNoChart) {
  std::string out = "kept";
  EXPECT_FALSE(figures_line_chart(out, chart_of({{"s", points_of({-1e308, 1e308})}})));
  EXPECT_EQ(out, "kept");
  LineChartSpec wide_x = chart_of({{"s", points_of({1, 2})}});
  wide_x.x_min = -DBL_MAX, wide_x.x_max = DBL_MAX;
  EXPECT_FALSE(figures_line_chart(out, wide_x));
  // A huge outlier beyond the cut range maps to no finite place: its dot is
  // dropped, the rest is drawn.
  std::vector<double> ys = {-1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1.7e308};
  std::string body = line_chart(chart_of({{"s", points_of(ys)}}));
  EXPECT_EQ(count_of(body, "<circle class=\"kop-d\""), 10u);
}

std::string bars(const Strings& labels, const std::vector<BarSeries>& series, const std::vector<size_t>& lit = {}) {
  std::string body = figures_bars(labels, series, lit, "Category", "Value", "heading");
  if (!body.empty()) checked_document(body);
  return body;
}

BarSeries series_of(std::vector<double> values, std::string name = "s") {
  BarSeries s{std::move(name), {}};
  for (double v : values) s.values.push_back(v);
  return s;
}

TEST(FigureBarChart, ScalesWithZeroOrInDecades) {
  struct Case {
    std::vector<double> values;
    Strings ticks;
  } cases[] = {
      {{2, 5, 1e5}, {"1e+01", "1e+02", "1e+03", "1e+04", "1e+05"}},
      {{0, 5, 1e5}, {"0", "2e+04", "4e+04", "6e+04", "8e+04", "1e+05"}},
      {{-1, -4}, {"-4", "-3", "-2", "-1", "0"}},
      {{0, 0}, {"-1", "-0.5", "0", "0.5", "1"}},
      {{0.5, 1.5e308}, {"1e+00", "1e+52", "1e+104", "1e+156", "1e+208", "1e+260"}},
      // Subnormal values: ticks no finer than the doubles' own spacing.
      {{85 * 5e-324, 42 * 5e-324, 4 * 5e-324}, {"0", "1e-322", "2e-322", "3e-322", "4e-322"}},
      {{5e-324, 0}, {"0", "5e-324"}},
  };
  for (const Case& c : cases) {
    Strings labels(c.values.size(), "c");
    Strings texts = tick_labels(bars(labels, {series_of(c.values)}));
    EXPECT_EQ(Strings(texts.begin(), texts.begin() + c.ticks.size()), c.ticks) << c.values[0];
  }
  EXPECT_EQ(bars({"a", "b"}, {series_of({-1e308, 1e308})}), "");
  EXPECT_EQ(bars({}, {series_of({1})}), "");
  EXPECT_EQ(bars({"a"}, {BarSeries{"s", {std::nullopt}}}), "");
}

TEST(FigureBarChart, BarsHangFromZeroAndCarryValueLabels) {
  std::string body = bars({"a", "b"}, {series_of({-2, 0})});
  // All at or below zero: 0 is near the top; the -2 bar hangs down and its
  // label sits 13 below its lower end; the 0 bar is a 0.5-high line.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(body, m, std::regex("<rect class=\"kop-b\" x=\"[0-9.]+\" y=\"([0-9.]+)\" "
                                                    "width=\"[0-9.]+\" height=\"([0-9.]+)\"/><text class=\"kop-bt\" "
                                                    "x=\"[0-9.]+\" y=\"([0-9.]+)\" text-anchor=\"middle\">-2</text>")));
  EXPECT_NEAR(std::stod(m[3]), std::stod(m[1]) + std::stod(m[2]) + 13, 0.11);
  EXPECT_NE(body.find("height=\"0.5\"/><text class=\"kop-bt\""), std::string::npos);
  EXPECT_EQ(texts_of_class(body, "kop-bt"), (Strings{"-2", "0"}));

  // A positive label is never drawn above y 55.
  body = bars({"a"}, {series_of({7})});
  EXPECT_NE(body.find("y=\"55.0\" text-anchor=\"middle\">7</text>"), std::string::npos);
}

TEST(FigureBarChart, HighlightsLabelsAndLegend) {
  std::string body = bars({"a", "b", "c"}, {series_of({1, 2, 3})}, {1});
  EXPECT_EQ(count_of(body, "<rect class=\"kop-b4\""), 2u);
  EXPECT_EQ(count_of(body, "<rect class=\"kop-b\""), 1u);
  body = bars({"a", "b"}, {series_of({1, 2}, "one"), series_of({3, 4}, "two")}, {1});
  EXPECT_EQ(count_of(body, "<rect class=\"kop-b4\""), 0u);  // the highlight needs one series
  EXPECT_EQ(texts_of_class(body, "kop-lt"), (Strings{"two", "one"}));

  std::vector<BarSeries> four;
  for (int j = 0; j < 4; ++j) four.push_back(series_of({1, 2, 3, 4}, "s" + std::to_string(j)));
  EXPECT_EQ(texts_of_class(bars({"a", "b", "c", "d"}, four), "kop-bt").size(), 16u);
  EXPECT_EQ(texts_of_class(bars({"a", "b", "c", "d", "e"}, four), "kop-bt").size(), 0u);

  Strings thirty;
  std::vector<double> ones(30, 1.0);
  for (int i = 0; i < 30; ++i) thirty.push_back("category" + std::to_string(i));
  Strings labels = tick_labels(bars(thirty, {series_of(ones)}));
  labels.erase(labels.begin(), labels.begin() + 6);  // the value ticks
  EXPECT_EQ(labels.size(), 10u);
  EXPECT_EQ(labels[0], "cat...");
  Strings eight;
  for (int i = 0; i < 8; ++i) eight.push_back("a long category " + std::to_string(i));
  labels = tick_labels(bars(eight, {series_of(std::vector<double>(8, 1.0))}));
  EXPECT_EQ(labels.back(), "a long ca...");

  // A value that maps nowhere keeps its place but draws nothing.
  body = bars({"a", "b", "c"}, {BarSeries{"s", {2.0, NAN, 1e5}}});
  EXPECT_EQ(count_of(body, "<rect class=\"kop-b\""), 2u);
}

TEST(FigureDocumentCheck, RefusesWhatRenderersMisread) {
  std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
  EXPECT_EQ(svg_problem(head + "<rect x=\"1.0\" y=\"1\" width=\"2\" height=\"2\"/></svg>"), "");
  EXPECT_NE(svg_problem(head + "<rect x=\"nan\" y=\"1\" width=\"2\" height=\"2\"/></svg>"), "");
  EXPECT_NE(svg_problem(head + "<path d=\"M-inf,1.0\"/></svg>"), "");
  EXPECT_NE(svg_problem(head + "<title>3\x0b</title></svg>"), "");
  EXPECT_NE(svg_problem(head + "<rect></svg>"), "");
}

}  // namespace
}  // namespace ko::figures
