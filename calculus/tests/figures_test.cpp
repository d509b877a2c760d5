// Figures of the Calculus model: the worked examples get their sweeps, the
// answers' lists, vectors, choices and values get their own kinds, the
// figures of a solved request reuse its answer, and every golden figure is
// a document librsvg renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/solve_json.h"
#include "figures/figures_json.h"
#include "figures/svg_check.h"
#include "json/json.h"
#include "lib/calculus_model.h"

namespace ko::figures {
namespace {

const ModelPack& model() { return calculus::calculus_model(); }

FigureClock frozen() {
  return [] { return std::chrono::nanoseconds{0}; };
}

std::vector<std::string> titles_of(const std::string& list_json) {
  auto list = json_parse(list_json);
  EXPECT_TRUE(list.ok()) << list_json;
  std::vector<std::string> out;
  if (!list.ok()) return out;
  for (const JsonValue& f : list->items()) {
    out.push_back(f.find("title")->text());
    EXPECT_EQ(testing::svg_problem(f.find("svg")->text()), "") << f.find("slug")->text();
  }
  return out;
}

using Titles = std::vector<std::string>;

TEST(CalculusFigures, WorkedExamplesGetTwoSweeps) {
  struct Case {
    const char* request;
    Titles titles;
  } cases[] = {
      {R"J({"key":"derivative_at_point","inputs":{"f":"x^3 - 2x","a":"2"},"target":null})J",
       {"f'(a) as the point x = a varies", "f'(a) as the number 3 in f (x^3 - 2x) varies"}},
      {R"J({"key":"definite_integral","inputs":{"f":"x^2","a":"0","b":"3"},"target":null})J",
       {"The value of the integral as the upper limit varies", "The value of the integral as the lower limit varies"}},
  };
  for (const Case& c : cases) {
    solve_json(model(), c.request);
    EXPECT_EQ(titles_of(figures_json(model(), c.request)), c.titles) << c.request;
  }
}

TEST(CalculusFigures, TheStoredAnswerGivesTheSameFigures) {
  const char* request = R"J({"key":"derivative_at_point","inputs":{"f":"x^3 - 2x","a":"2"},"target":null})J";
  last_solve().reset();
  std::string fresh = figures_json(model(), request, frozen());
  solve_json(model(), request);
  ASSERT_TRUE(last_solve());
  EXPECT_EQ(figures_json(model(), request, frozen()), fresh);
  EXPECT_EQ(last_solve()->request_key, request_cache_key(*json_parse(request)));
}

TEST(CalculusFigures, ScalesAndShadingTheModelReaches) {
  // Gamma over 1.125 .. 7.875 spans 0.886 .. 3922: a logarithmic value scale.
  std::string gamma = figures_json(model(), R"J({"key":"gamma_function","inputs":{"x":"4.5"}})J", frozen());
  EXPECT_NE(gamma.find(">1000</text>"), std::string::npos);
  // The Hessian test of x^2 + k y^2 + 4xy at the origin turns from a saddle
  // point to a local minimum as k passes 4: the sweep of k is shaded so.
  std::string hessian = figures_json(
      model(), R"R({"key":"hessian_classification","inputs":{"f":"x^2 + 3y^2 + 4x*y","p":"0, 0"}})R", frozen());
  EXPECT_NE(hessian.find("Shaded by local minimum, local maximum or saddle point: saddle point, local minimum."),
            std::string::npos);
  // |x - 1.45| has slope -1 near 1: a step of 0.5 shows the effect of a.
  std::string kink =
      figures_json(model(), R"R({"key":"derivative_at_point","inputs":{"f":"sqrt((x - 1.45)^2)","a":"1"}})R", frozen());
  EXPECT_NE(kink.find("f'(a) as a runs from -3 to 5, every other input as you entered it (17 solutions)."),
            std::string::npos);
  titles_of(gamma);
  titles_of(hessian);
  titles_of(kink);
}

TEST(CalculusFigures, GoldenFiguresAreSoundDocuments) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KO_FIGURE_GOLDEN_DIR)) {
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".expected.jsonl")) continue;
    ++files;
    std::ifstream in(entry.path());
    ASSERT_TRUE(in) << name;
    std::string line;
    size_t figures = 0;
    while (std::getline(in, line)) {
      figures += titles_of(line).size();
      auto list = json_parse(line);
      if (!list.ok()) continue;
      for (const JsonValue& f : list->items()) {
        EXPECT_EQ(testing::svg_text_off_canvas(f.find("svg")->text()), "") << name << ": " << f.find("slug")->text();
        EXPECT_EQ(testing::svg_texts_meeting(f.find("svg")->text()), "") << name << ": " << f.find("slug")->text();
      }
    }
    EXPECT_GT(figures, 4u) << name;
  }
  EXPECT_GE(files, 4u);
}

TEST(CalculusFigures, ListsVectorsChoicesAndValuesSideBySide) {
  struct Case {
    const char* request;
    Titles titles;
  } cases[] = {
      {R"J({"key":"gradient","inputs":{"f":"x^2 + y^2","p":"1, 2"},"target":null})J",
       {"Its length as the point (x, y) or (x, y, z), entry 2, varies", "The vectors in the plane",
        "The gradient vector, as computed"}},
      {R"J({"key":"error_function","inputs":{"x":"0.5"},"target":null})J",
       {"erf(x) as the argument x varies", "The computed values side by side"}},
      {R"J({"key":"numerical_derivative","inputs":{"f":"x^2","a":"1","h":"0.1","method":"central"},"target":null})J",
       {"The difference quotient as the point x = a varies",
        "The difference quotient for each choice of forward, backward or central difference",
        "The difference quotient as the number 2 in f (x^2) varies"}},
  };
  for (const Case& c : cases) {
    solve_json(model(), c.request);
    EXPECT_EQ(titles_of(figures_json(model(), c.request, frozen())), c.titles) << c.request;
  }
}

// ---- Figures that never mislead ----

struct Drawn {
  std::string title, caption, svg;
};

// The figures of a request after its own solve, with the clock frozen.
std::vector<Drawn> drawn(const std::string& request) {
  solve_json(model(), request);
  auto list = json_parse(figures_json(model(), request, frozen()));
  EXPECT_TRUE(list.ok()) << request;
  std::vector<Drawn> out;
  if (!list.ok()) return out;
  for (const JsonValue& f : list->items())
    out.push_back({f.find("title")->text(), f.find("caption")->text(), f.find("svg")->text()});
  return out;
}

std::string request_of(const char* key, const char* inputs) {
  return std::string("{\"key\":\"") + key + "\",\"inputs\":" + inputs + ",\"target\":null}";
}

// The contents of the text elements whose start tag holds `attributes`.
std::vector<std::string> texts_with(const std::string& svg, const std::string& attributes) {
  std::vector<std::string> out;
  std::regex text("<text class=\"kop-t\" " + attributes + "[^>]*>([^<]*)</text>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

bool mentions(const std::vector<Drawn>& figures, const std::string& part) {
  for (const Drawn& d : figures)
    if (d.title.find(part) != std::string::npos || d.caption.find(part) != std::string::npos ||
        d.svg.find(part) != std::string::npos)
      return true;
  return false;
}

// The request's own numbers are varied before the digits of its formula,
// and a text that restates a formula (f'(x) as an expression) is no verdict
// whose every change would outrank them.
TEST(CalculusFigures, NumericInputsAreSweptBeforeTheDigitsOfAFormula) {
  struct Case {
    const char* key;
    const char* inputs;
    const char* first;
  } cases[] = {
      {"derivative_at_point", R"J({"f":"x^3 - 2x","a":"2"})J", "f'(a) as the point x = a varies"},
      {"second_derivative_at_point", R"J({"f":"x^4 - 3x^2","a":"1"})J", "f''(a) as the point x = a varies"},
      {"newton_method", R"J({"f":"x^2 - 2","x0":"1","n":"3"})J", "The n-th iterate as the starting value x_0 varies"},
      {"washer_volume", R"J({"f":"x + 2","g":"1","a":"0","b":"1"})J", "The volume of the solid as the right end varies"},
      {"parametric_slope", R"J({"xt":"t^2","yt":"t^3","t0":"1"})J", "dy/dx at t0 as the parameter value varies"},
  };
  for (const Case& c : cases) {
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    ASSERT_FALSE(figures.empty()) << c.key;
    EXPECT_EQ(figures.front().title, c.first);
    bool digits_seen = false;
    for (const Drawn& d : figures) {
      bool sweep = d.title.ends_with(" varies");
      bool digit = d.title.find(" as the number ") != std::string::npos;
      EXPECT_FALSE(sweep && !digit && digits_seen) << c.key << ": " << d.title;
      digits_seen |= digit;
    }
    EXPECT_FALSE(mentions(figures, "Shaded by")) << c.key;  // the formula shades nothing
  }
}

// Titles, captions and axis titles write a leading symbol, function or
// expression as the model writes it.
TEST(CalculusFigures, SymbolsKeepTheirCase) {
  struct Case {
    const char* key;
    const char* inputs;
    const char* written;
    const char* wrong;
  } cases[] = {
      {"derivative_at_point", R"J({"f":"x^3 - 2x","a":"2"})J", "f'(a) as", "F'(a)"},
      {"second_derivative_at_point", R"J({"f":"x^4 - 3x^2","a":"1"})J", "f''(a) as", "F''(a)"},
      {"implicit_derivative", R"J({"F":"x^2 + y^2 = 25","p":"3, 4"})J", "dy/dx at the point", "Dy/dx"},
      {"ftc_derivative", R"J({"f":"sin(t)","a":"0","g":"x^2","x0":"1"})J", "d/dx of the integral", "D/dx"},
      {"velocity_acceleration", R"J({"s":"t^3 - 6t^2 + 9t","t0":"2"})J", "v(t0) = s'(t0) as", "V(t0)"},
      {"taylor_polynomial", R"J({"f":"exp(x)","a":"0","n":"3","x1":"0.5"})J", "The computed c_0 .. c_n", "C_0"},
      {"newton_method", R"J({"f":"x^2 - 2","x0":"1","n":"3"})J", "The computed x_1 .. x_n", "X_1"},
      {"riemann_zeta", R"J({"s":"3"})J", "zeta(s), the sum", "Zeta(s)"},
      {"error_function", R"J({"x":"0.5"})J", "erf(x) as", "Erf(x)"},
      {"curvature", R"J({"f":"x^2","a":"0"})J", "kappa at x = a as", "Kappa"},
  };
  for (const Case& c : cases) {
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    EXPECT_TRUE(mentions(figures, c.written)) << c.key;
    EXPECT_FALSE(mentions(figures, c.wrong)) << c.key;
  }
}

// No text leaves the canvas and no two texts meet: a long heading is
// wrapped after a value and shown whole, a long axis title is set smaller
// (and a y title longer than the plot is high shortened at a word), labels
// of vectors near the edge move to the side that has room, and away from
// each other; bar values that would run together are written with fewer
// digits or left out; a heading with no room beside the legend is cut.
TEST(CalculusFigures, EveryTextStaysOnTheCanvas) {
  struct Case {
    const char* key;
    const char* inputs;
    const char* whole;  // a text that used to be cut, shown in full
  } cases[] = {
      {"derivative_at_point", R"J({"f":"x^3 - 2x","a":"2"})J", ">derivative_expression = 3*x^2 - 2<"},
      {"derivative_at_point", R"J({"f":"tan(x)","a":"1"})J", ">derivative_expression = tan(x)^2 + 1<"},
      {"taylor_polynomial", R"J({"f":"exp(x)","a":"0","n":"3","x1":"0.5"})J", ">coefficients = [1, 1, 0.5, 0.1667]<"},
      {"gradient", R"J({"f":"x^3*y^2 + 1000y^3","p":"100, 20"})J", ">gradient (1.2e+07, 4.12e+07)<"},
      {"partial_derivative", R"J({"f":"x^2*y + y^3","var":"x","p":"1, 2"})J", ">The partial derivative at the point<"},
      // The value over the last (and tallest) bar moves left to stay on the canvas.
      {"taylor_polynomial", R"J({"f":"exp(20x)","a":"0","n":"10","x1":"0.5"})J", ">2.82e+06<"},
      {"taylor_polynomial", R"J({"f":"exp(x)","a":"-300","n":"4","x1":"-300"})J", ">5.15e-131<"},
      {"taylor_polynomial", R"J({"f":"exp(x)","a":"-300","n":"12","x1":"40"})J", ">2.145e-132<"},
      {"gradient", R"J({"f":"x^2 + y^2","p":"40, 2"})J", ">gradient (80, 4)<"},
      {"critical_points_classify", R"J({"f":"x^4 - 8x^2"})J", ">critical_points = [-2, 0, 2];  ...<"},
  };
  for (const Case& c : cases) {
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    for (const Drawn& d : figures) {
      EXPECT_EQ(testing::svg_text_off_canvas(d.svg), "") << c.key << ": " << d.title;
      EXPECT_EQ(testing::svg_texts_meeting(d.svg), "") << c.key << ": " << d.title;
    }
    EXPECT_TRUE(mentions(figures, c.whole)) << c.key << ": " << c.whole;
  }
}

// Where a data x is drawn, from the first and last x ticks of a plot.
std::optional<double> pixel_of(const std::string& svg, double x) {
  std::vector<std::pair<double, double>> ticks;  // (pixel, value)
  std::regex tick("<text class=\"kop-t\" x=\"([-0-9.]+)\" y=\"298\" text-anchor=\"middle\">([^<]*)<");
  for (std::sregex_iterator it(svg.begin(), svg.end(), tick), end; it != end; ++it)
    ticks.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  if (ticks.size() < 2) return std::nullopt;
  auto [p0, t0] = ticks.front();
  auto [p1, t1] = ticks.back();
  return p0 + (x - t0) * (p1 - p0) / (t1 - t0);
}

// The first curve's path data.
std::string first_curve(const std::string& svg) {
  std::smatch m;
  if (!std::regex_search(svg, m, std::regex("<path class=\"kop-c\" d=\"([^\"]*)\""))) return {};
  return m[1];
}

// The first curve's points as drawn, each with whether a piece starts there.
struct PathPoint {
  bool starts;
  std::string x, y;
};
std::vector<PathPoint> path_points(const std::string& d) {
  std::vector<PathPoint> out;
  std::regex point("([ML])(-?[0-9.]+),(-?[0-9.]+)");
  for (std::sregex_iterator it(d.begin(), d.end(), point), end; it != end; ++it)
    out.push_back({(*it)[1] == "M", (*it)[2], (*it)[3]});
  return out;
}

// The sample solutions a sweep's caption counts.
size_t solutions_in(const std::string& caption) {
  std::smatch m;
  return std::regex_search(caption, m, std::regex("\\((\\d+) solutions\\)")) ? std::stoul(m[1]) : 0;
}

bool has_dot(const std::string& svg, const PathPoint& p) {
  return svg.find("<circle class=\"kop-d\" cx=\"" + p.x + "\" cy=\"" + p.y + "\"") != std::string::npos;
}

// Every point of the first curve that is drawn alone in the frame, with
// no line to either neighbour, has its dot.
void expect_lone_points_dotted(const std::string& svg, const char* key) {
  std::vector<PathPoint> ps = path_points(first_curve(svg));
  auto in_frame = [](const PathPoint& p) {
    double x = std::stod(p.x), y = std::stod(p.y);
    return x >= 96 && x <= 504 && y >= 44 && y <= 278;
  };
  for (size_t i = 0; i < ps.size(); ++i) {
    if (ps[i].starts && (i + 1 == ps.size() || ps[i + 1].starts) && in_frame(ps[i])) {
      EXPECT_TRUE(has_dot(svg, ps[i])) << key << ": no dot at " << ps[i].x << "," << ps[i].y;
    }
  }
}

// A sweep whose curve must break at given x.
struct BreakCase {
  const char* key;
  const char* inputs;
  size_t figure;               // which sweep
  std::vector<double> breaks;  // x where no segment may pass
  size_t pieces;               // pieces of its curve; 0: not counted
};

// No segment of the figure's first curve passes the x of its breaks, and
// a point left alone between breaks keeps its dot.
void expect_breaks(const BreakCase& c) {
  std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
  ASSERT_GT(figures.size(), c.figure) << c.key << " " << c.inputs;
  const std::string& svg = figures[c.figure].svg;
  std::string d = first_curve(svg);
  if (c.pieces) {
    EXPECT_EQ(static_cast<size_t>(std::count(d.begin(), d.end(), 'M')), c.pieces) << c.key << " " << c.inputs;
  }
  for (double x : c.breaks) {
    std::optional<double> p = pixel_of(svg, x);
    ASSERT_TRUE(p) << c.key;
    for (auto [x1, x2] : testing::svg_curve_spans(svg))
      EXPECT_FALSE(x1 < *p && x2 > *p) << c.key << " " << c.inputs << " across " << x;
  }
  expect_lone_points_dotted(svg, c.key);
}

const double pi = 3.141592653589793;

// A curve breaks where the answers between two samples break: a pole, with
// or without a change of sign, whether the answers refuse there (Gamma at
// -3, 1/(x - 0.37) at 0.37) or only grow (tan at 3 pi/2 as b varies, tan'
// on a logarithmic scale, Newton's x_3 running off to infinity and back),
// and a step (the derivative of |x - 1.45|). No line joins the two sides,
// neither as a steep stroke nor as a finite peak; a point left alone
// between breaks keeps its dot.
TEST(CalculusFigures, CurvesBreakWhereTheAnswersDo) {
  const BreakCase cases[] = {
      {"gamma_function", R"J({"x":"-2.5"})J", 0, {-4, -3, -2, -1}, 5},
      // Between -17 and -12 Gamma is below 1e-9, and was drawn flat on 0.
      {"gamma_function", R"J({"x":-10.5})J", 0,
       {-18, -17, -16, -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3}, 17},
      {"gamma_function", R"J({"x":-6.5})J", 0, {-11, -10, -9, -8, -7, -6, -5, -4, -3, -2}, 11},
      {"derivative_at_point", R"J({"f":"sqrt((x - 1.45)^2)","a":"1"})J", 0, {1.45}, 2},
      // b = 4.6875 gives 10.47 and b = 4.8 gives -3.41: a jump of 14 units.
      {"average_rate_of_change", R"J({"f":"tan(x)","a":1,"b":3})J", 0, {pi / 2, 3 * pi / 2}, 3},
      {"limit_at_point", R"J({"f":"1/(x-1)^2","a":1.2})J", 0, {1}, 2},
      {"derivative_at_point", R"J({"f":"tan(x)","a":1.2})J", 0, {pi / 2}, 2},
      {"tangent_line", R"J({"f":"1/(x-0.37)","a":0})J", 0, {0.37}, 2},
      // x_3 falls to -infinity and comes back from +infinity between x0 = 0.6625 and 0.7.
      {"newton_method", R"J({"f":"sin(x)/x","x0":1,"n":3})J", 0, {0.68}, 0},
      // x_12 goes from the root -1 to 1 at x0 = -1/sqrt(3), where f' is 0,
      // and from 1 to 0 at -1/sqrt(5).
      {"newton_method", R"J({"f":"x^3 - x","x0":-0.3,"n":12})J", 0, {-0.5773502691896258, -0.4472135954999579}, 0},
  };
  for (const BreakCase& c : cases) expect_breaks(c);
}

// A pole at a number of few digits breaks the curve though a solve that
// lands on it works a hundred times as long as one beside it (tan(pi x)'s
// f'' at 2.5, 1/sin(pi x)'s at 2): that solve is cut short, and one beside
// it shows the pole's size.
TEST(CalculusFigures, PolesAtSimpleNumbersBreak) {
  const BreakCase cases[] = {
      {"second_derivative_at_point", R"J({"f":"tan(pi*x)","a":2.3})J", 0, {1.5, 2.5, 3.5}, 4},
      {"second_derivative_at_point", R"J({"f":"1/sin(pi*x)","a":2.3})J", 0, {1, 2, 3, 4}, 5},
  };
  for (const BreakCase& c : cases) expect_breaks(c);
}

// Every pole of a train breaks its curve, however many pairs beside it the
// answers showed joined, and none is taken for a line on the far side of
// it: the slopes of csc(2x) and 1/sin(3x), a pole near each sample. A pole
// without a change of sign, steep on one side only, breaks where the
// sizes grow toward it (3 sec^2(3x), the slope of tan(3x)), and so does
// one that lies between two large values (1/sin(x)'s slope at 3 pi, between
// 43804 at 9.42 and 36671 at 9.43).
TEST(CalculusFigures, EveryPoleOfATrainBreaks) {
  std::vector<double> tan3x;
  for (int k = 1; k <= 13; ++k) tan3x.push_back(pi / 6 + k * pi / 3);
  const BreakCase cases[] = {
      {"tangent_line", R"J({"f":"csc(2x)","a":39.1})J", 0,
       {9 * pi / 2, 5 * pi, 23 * pi / 2, 12 * pi, 37 * pi / 2, 19 * pi}, 0},
      {"tangent_line", R"J({"f":"1/sin(3x)","a":23.4})J", 0, {19 * pi / 3}, 0},
      {"tangent_line", R"J({"f":"tan(3x)","a":7.93})J", 0, tan3x, 12},
      {"derivative_at_point", R"J({"f":"1/sin(x)","a":15.1})J", 0,
       {2 * pi, 3 * pi, 4 * pi, 5 * pi, 6 * pi, 7 * pi, 8 * pi}, 0},
  };
  for (const BreakCase& c : cases) expect_breaks(c);
}

// Gamma's sweep is cut at every pole inside it and nowhere else, however
// many it crosses (two in one pair at -29.5): no budget of checks decides
// a pole the model names. The sweep samples 41 points evenly from 1.75 x
// to 0.25 x, Gamma refuses at a pole (-4 and -1 at -2.5), and each drawn
// point starts a piece exactly where a whole number at or below 0 lies
// between it and the drawn point before it. A request at a pole (-40,
// -300) is refused and has no figure.
TEST(CalculusFigures, GammaSweepsAreCutAtEveryPole) {
  calculus::register_calculus_model();  // installs the model's named breaks, as the program does
  struct Case {
    const char* x;
    size_t pieces;  // 0: no figure
  } cases[] = {
      {"-20.5", 31}, {"-29.5", 41}, {"-6.267", 10}, {"-13.06", 20}, {"-2.5", 5}, {"-100.5", 41},
      {"4.5", 1},    {"-0.5", 1},   {"-40", 0},     {"-300", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    std::vector<Drawn> figures = drawn(request_of("gamma_function", (std::string("{\"x\":") + c.x + "}").c_str()));
    if (c.pieces == 0) {
      EXPECT_TRUE(figures.empty());
      continue;
    }
    ASSERT_FALSE(figures.empty());
    double x = std::stod(c.x), low = std::min(1.75 * x, 0.25 * x), high = std::max(1.75 * x, 0.25 * x);
    std::vector<double> answered;
    for (int i = 0; i <= 40; ++i)
      if (double s = low + i * (high - low) / 40; !(s <= 0 && s == std::floor(s))) answered.push_back(s);
    std::vector<PathPoint> ps = path_points(first_curve(figures.front().svg));
    ASSERT_EQ(ps.size(), answered.size());
    EXPECT_EQ(static_cast<size_t>(std::count_if(ps.begin(), ps.end(), [](const PathPoint& p) { return p.starts; })),
              c.pieces);
    for (size_t j = 1; j < ps.size(); ++j) {
      double pole = std::min(std::floor(answered[j]), 0.0);  // the last pole before answered[j]
      bool between = pole > answered[j - 1];
      EXPECT_EQ(ps[j].starts, between) << "between " << answered[j - 1] << " and " << answered[j];
    }
  }
}

// A step on a sloped curve breaks it, though its answers keep to no two
// levels: the average rate of atan(tan(2x)) over -3.82 .. b, whose steps
// at b = -7 pi/4, -5 pi/4 and -3 pi/4 go from -9.8 to 2 and from 2 to 0.
TEST(CalculusFigures, StepsOnASlopeBreak) {
  const BreakCase cases[] = {
      {"average_rate_of_change", R"J({"f":"atan(tan(2*x))","a":-3.82,"b":-3.52})J", 1,
       {-7 * pi / 4, -5 * pi / 4, -3 * pi / 4}, 0},
  };
  for (const BreakCase& c : cases) expect_breaks(c);
}

// The break checks of a sweep keep to their share of the budget: the
// figures after it are drawn as they would be without them (the number 1
// in 1/sin(pi x), the point x1 of a Taylor polynomial of tan(pi x)).
TEST(CalculusFigures, BreakChecksKeepTheLaterFigures) {
  struct Case {
    const char* key;
    const char* inputs;
    Titles titles;
  } cases[] = {
      {"derivative_at_point", R"J({"f":"1/sin(pi*x)","a":8.3})J",
       {"f'(a) as the point x = a varies", "f'(a) as the number 1 in f (1/sin(pi*x)) varies"}},
      {"taylor_polynomial", R"J({"f":"tan(pi*x)","a":8.12,"n":3,"x1":8.17})J",
       {"T_n(x1) as the centre x = a varies", "The computed c_0 .. c_n, the coefficients of (x - a)^k",
        "T_n(x1) as the point x1 where the polynomial is evaluated varies"}},
  };
  for (const Case& c : cases) {
    Titles titles;
    for (const Drawn& d : drawn(request_of(c.key, c.inputs))) titles.push_back(d.title);
    EXPECT_EQ(titles, c.titles) << c.key << " " << c.inputs;
  }
}

// A sweep whose samples on one stretch run into their step limit keeps the
// samples beside it, and leaves the figure after it its samples.
// x - asin(sin(x)) is 0 on [-pi/2, pi/2] and 2x - pi past it, and the
// answers on the flat stretch prove their 0 with inverse trigonometric
// functions in balls at tens of thousands of bits, each charged hundreds of
// thousands of steps: a sample refused there spends only its limit, not the
// charge of a function it never took, the answers past pi/2, a few
// thousand steps each, are still drawn, and no costly sample after a run of
// cheap ones takes the steps kept for the next sweep.
TEST(CalculusFigures, SweepsKeepTheirSamplesBesideCostlyStretches) {
  struct Case {
    const char* key;
    const char* inputs;
    Titles titles;  // the first figures'
    size_t least;   // solutions of the first
  } cases[] = {
      {"tangent_line", R"J({"f":"x - asin(sin(x))","a":2})J", {"f(a) as the point of tangency x = a varies"}, 6},
      {"normal_line", R"J({"f":"x - asin(sin(x))","a":2})J", {"f(a) as the point x = a varies"}, 6},
      {"tangent_line", R"J({"f":"x - acos(cos(x))","a":4})J", {"f(a) as the point of tangency x = a varies"}, 5},
      {"normal_line", R"J({"f":"x - acos(cos(x))","a":4})J", {"f(a) as the point x = a varies"}, 5},
      {"linear_approximation", R"J({"f":"x - atan(tan(x))","a":4.712,"x1":4.762389})J",
       {"L(x1) as the base point a varies"}, 3},
      {"tangent_line", R"J({"f":"x - atan(tan(x))","a":3.14159})J", {"f(a) as the point of tangency x = a varies"}, 15},
      {"normal_line", R"J({"f":"3*(x - asin(sin(x)))","a":3.14159})J",
       {"f(a) as the point x = a varies", "Slope -1/f'(a) as the number 3 in f (3*(x - asin(sin(x)))) varies"}, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.inputs);
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    ASSERT_GE(figures.size(), c.titles.size());
    for (size_t i = 0; i < c.titles.size(); ++i) EXPECT_EQ(figures[i].title, c.titles[i]);
    EXPECT_GE(solutions_in(figures.front().caption), c.least);
  }
}

// A request's figure, by its place in the figure list.
struct FigureOfRequest {
  const char* key;
  const char* inputs;
  size_t figure;
};

// The points of the figure's first curve, checked to be one piece holding
// every sample its caption counts.
std::vector<PathPoint> expect_one_piece_of_every_sample(const FigureOfRequest& c, Drawn& out) {
  std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
  if (figures.size() <= c.figure) {
    ADD_FAILURE() << c.key << ": no figure " << c.figure + 1;
    return {};
  }
  out = figures[c.figure];
  std::vector<PathPoint> ps = path_points(first_curve(out.svg));
  EXPECT_EQ(std::count_if(ps.begin(), ps.end(), [](const PathPoint& p) { return p.starts; }), 1)
      << c.key << " " << c.inputs << ": " << out.title;
  EXPECT_EQ(ps.size(), solutions_in(out.caption)) << c.key << " " << c.inputs;
  return ps;
}

// A curve whose answers are continuous is one piece with every sample
// drawn, however large its jumps or changes of sign between samples, where
// the answers between two samples show a line: tanh's steep rise, a fall
// toward 0 on a logarithmic scale, an exponential's last rise, and
// oscillations sampled a few times a period or less (the integral of
// cos(20x) as b varies ran out at b = 3.8; J_0 around 300 lost J_0(75);
// P_50 over x was cut in four; 2x sin(x^2) up to x = 14).
TEST(CalculusFigures, ContinuousCurvesStayWhole) {
  const FigureOfRequest cases[] = {
      {"limit_at_point", R"J({"f":"tanh(40*(x - 1))","a":"1.1"})J", 0},
      {"arc_length", R"J({"f":"cosh(x)","a":0,"b":1e-06})J", 0},
      {"disk_volume", R"J({"f":"x^2","a":0,"b":1e-06})J", 0},
      {"definite_integral", R"J({"f":"exp(x)","a":-745,"b":-740})J", 1},
      {"ftc_derivative", R"J({"f":"sin(t)","g":"x^2","a":0,"x0":8})J", 0},
      {"definite_integral", R"J({"f":"cos(20*x)","a":0,"b":3})J", 1},
      {"bessel_j", R"J({"n":0,"x":300})J", 0},
      {"legendre_polynomial", R"J({"n":50,"x":0.5})J", 1},
  };
  for (const FigureOfRequest& c : cases) {
    Drawn figure;
    expect_one_piece_of_every_sample(c, figure);
  }
}

// A sweep over an order (k, n, a degree, a whole number in a formula) has
// no answers between its integers: its curve is drawn joined throughout,
// never split where it swings (b_1 stood alone beside b_k's zigzag;
// 40320 at n = 8 stood alone; the partial sums of r = -40 split at n = 8).
TEST(CalculusFigures, OrderSweepsAreNeverSplit) {
  const FigureOfRequest cases[] = {
      {"fourier_coefficients", R"J({"f":"x","L":3.14159,"k":2})J", 0},
      {"nth_derivative_at_point", R"J({"f":"1/x","n":4,"a":1})J", 0},
      {"nth_derivative_at_point", R"J({"f":"sin(x)","n":"4","a":"1"})J", 0},
      {"geometric_partial_sum", R"J({"a":2,"r":-40,"n":4})J", 0},
      // The number 3 in x^3 - 2x, at a = -40: 0, 1, .., 7.
      {"derivative_at_point", R"J({"f":"x^3 - 2x","a":-40})J", 1},
  };
  for (const FigureOfRequest& c : cases) {
    Drawn order;
    for (const PathPoint& p : expect_one_piece_of_every_sample(c, order))
      EXPECT_TRUE(has_dot(order.svg, p)) << c.key << ": no dot at " << p.x;
  }
}

// Neighbouring tick labels never read the same: digits are added until
// they differ.
TEST(CalculusFigures, NeighbouringTickLabelsDiffer) {
  const char* requests[][2] = {
      {"riemann_zeta", R"J({"s":"40"})J"},
      {"geometric_series_sum", R"J({"a":"1000000","r":"0.000001"})J"},
  };
  for (const auto& [key, inputs] : requests) {
    std::vector<Drawn> figures = drawn(request_of(key, inputs));
    ASSERT_FALSE(figures.empty()) << key;
    for (const Drawn& d : figures)
      for (const std::string& which : {std::string("x=\"90\""), std::string("x=\"[-0-9.]+\" y=\"298\"")}) {
        std::vector<std::string> labels = texts_with(d.svg, which);
        for (size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]) << key << ": " << d.title;
      }
  }
}

// Figures draw and mark the answers' own values: a tiny value beside a
// large output of another meaning (f(x1) = e^40 beside T_4(40), an area of
// 1e18 beside x_bar) is itself, not 0, and values positive over more than
// three decades get a logarithmic scale; a value the answer gives as 0 (b_k
// of an even function), or a difference of two outputs that only rounding
// kept from 0, is 0 and not swept.
TEST(CalculusFigures, FiguresPlotTheAnswersOwnValues) {
  struct Case {
    const char* key;
    const char* inputs;
    std::vector<std::string> said;    // each in some figure's caption or document
    std::vector<std::string> unsaid;  // in none
  } cases[] = {
      {"taylor_polynomial", R"J({"f":"exp(x)","a":"0","n":"4","x1":"40"})J",
       {"gives value = 1.182e+05", ">1e+04</text>"}, {"value = 0"}},
      {"normal_line", R"J({"f":"x^2","a":"8000"})J", {"gives slope = -6.25e-05"}, {"slope = 0"}},
      {"regularized_gamma", R"J({"a":"25","x":"3"})J", {"gives P = 3.072e-15", ">1e-16</text>"}, {"P = 0"}},
      // The curve of x_bar ran on at 0 from b = 1.5e6 on, its scale from 0.
      {"centroid_region", R"J({"f":"x^2","a":"0","b":"1000000.0"})J", {"gives x_bar = 7.5e+05"},
       {"text-anchor=\"end\">0</text>"}},
      {"fourier_coefficients", R"J({"f":"x^2","L":"1","k":"10"})J", {"b_k = 0"}, {"The sine coefficient b_k as"}},
      // S_6 - exact is -8.9e-16 beside 3.999999999999999 and 4: not swept as a zig-zag.
      {"simpson_rule", R"J({"f":"x^3","a":"0","b":"2","n":"4"})J", {"gives approximation = 4"}, {"S_n - exact as"}},
  };
  for (const Case& c : cases) {
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    ASSERT_FALSE(figures.empty()) << c.key;
    auto anywhere = [&](const std::string& part) {
      return std::any_of(figures.begin(), figures.end(), [&](const Drawn& d) {
        return d.caption.find(part) != std::string::npos || d.svg.find(part) != std::string::npos;
      });
    };
    for (const std::string& part : c.said) EXPECT_TRUE(anywhere(part)) << c.key << ": " << part;
    for (const std::string& part : c.unsaid) EXPECT_FALSE(anywhere(part)) << c.key << ": " << part;
  }
}

// The leading figure shows how the answer moves, not its rounding: a
// residual that flips sign at the thirtieth digit, or a tail that
// underflows to 0 beside erf = 1 (one stroke beside a flat line), ranks as
// a figure that shows nothing. A tiny value of one sign, or a small one
// beside a huge output, still leads where it moves most, and so does an
// exact 0 alone in its answer (the curvature 0 of a line beside that of
// x^2 at 300, 9e-9, whose reciprocal led as the exponent varied).
TEST(CalculusFigures, LeadingFiguresShowMoreThanRounding) {
  struct Case {
    const char* key;
    const char* inputs;
    const char* first;
    const char* absent;  // begins no title (nullptr: no such check)
  } cases[] = {
      {"newton_method", R"J({"f":"x^2 - 2","x0":"1","n":"50"})J", "The n-th iterate as the starting value x_0 varies",
       "f(x_n) as"},
      {"error_function", R"J({"x":"40"})J", "erf(x) as the argument x varies", "erfc(x) = 1 - erf(x) as"},
      {"error_function", R"J({"x":"20"})J", "erf(x) as the argument x varies", "erfc(x) = 1 - erf(x) as"},
      {"curvature", R"J({"f":"x^2","a":"300"})J", "kappa at x = a as the point x = a varies", "1/kappa as"},
      {"error_function", R"J({"x":"10"})J", "erfc(x) = 1 - erf(x) as the argument x varies", nullptr},
      {"regularized_gamma", R"J({"a":"25","x":"3"})J",
       "The lower regularized gamma function P(a, x) as the parameter a varies", nullptr},
      {"extrema_on_interval", R"J({"f":"x^3 - 3x","a":"0","b":"2000000"})J", "The smallest value as the left end varies",
       nullptr},
  };
  for (const Case& c : cases) {
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    ASSERT_FALSE(figures.empty()) << c.key;
    EXPECT_EQ(figures.front().title, c.first) << c.key << " " << c.inputs;
    if (!c.absent) continue;
    for (const Drawn& d : figures) EXPECT_FALSE(d.title.starts_with(c.absent)) << c.key << ": " << d.title;
  }
}

// A figure that says nothing is not drawn: letter shifts where no letter
// moves, a figure identical to an earlier one, a sweep of "entry 1" of a
// list whose length changes along the sweep.
TEST(CalculusFigures, FiguresThatSayNothingAreLeftOut) {
  struct Case {
    const char* key;
    const char* inputs;
    const char* absent;
  } cases[] = {
      {"nth_derivative_at_point", R"J({"f":"sin(2x)","n":"4","a":"1"})J", "How far each letter"},
      {"derivative_at_point", R"J({"f":"tan(x)","a":"1"})J", "How far each letter"},
      {"critical_points_classify", R"J({"f":"x^3 - 3x"})J", "entry 1"},
      {"laplacian", R"J({"f":"x^2 + y^2","p":"1, 1"})J", ""},
  };
  for (const Case& c : cases) {
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    ASSERT_FALSE(figures.empty()) << c.key;
    for (size_t i = 0; i < figures.size(); ++i) {
      if (*c.absent) {
        EXPECT_EQ(figures[i].title.find(c.absent), std::string::npos) << c.key << ": " << figures[i].title;
      }
      for (size_t j = 0; j < i; ++j) EXPECT_NE(figures[i].title, figures[j].title) << c.key;
    }
  }
}

// Titles and captions read as sentences, and entries keep their indices.
TEST(CalculusFigures, TitlesAndCaptionsRead) {
  struct Case {
    const char* key;
    const char* inputs;
    const char* reads;
    const char* not_written;
  } cases[] = {
      {"derivative_at_point", R"J({"f":"x^3 - 2x","a":"2"})J", "Marked: the number 3 in your f gives derivative = 10.",
       "your the number"},
      {"double_integral_rectangle", R"J({"f":"x*y","a":"0","b":"2","c":"0","d":"3"})J",
       "The value of the double integral as the upper limit of y varies", " to varies"},
      {"greens_theorem", R"J({"P":"-y","Q":"x","a":"0","b":"1","c":"0","d":"2"})J",
       "The boundary line integral as the lower limit of x varies", " from varies"},
      {"limit_at_point", R"J({"f":"(x^2 - 4)/(x - 2)","a":"2"})J",
       "The limit of f(x) as x -> a against the point x = a", "x -> a as"},
      {"area_enclosed_curves", R"J({"f":"x^2","g":"x"})J", "All intersection x-values, as computed",
       "The computed all"},
      {"arithmetic_series_sum", R"J({"a1":"2","d":"3","n":"10"})J",
       "S_n, the sum of the first n terms, as the number of terms varies", "terms as"},
  };
  for (const Case& c : cases) {
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    EXPECT_TRUE(mentions(figures, c.reads)) << c.key;
    EXPECT_FALSE(mentions(figures, c.not_written)) << c.key;
  }
  // The Taylor coefficients c_0 .. c_3 are labelled from 0.
  for (const Drawn& d : drawn(request_of("taylor_polynomial", R"J({"f":"exp(x)","a":"0","n":"3","x1":"0.5"})J")))
    if (d.title.starts_with("The computed c_0")) {
      EXPECT_EQ(texts_with(d.svg, "x=\"[-0-9.]+\" y=\"298\""), (std::vector<std::string>{"0", "1", "2", "3"}));
    }
}

// The marker's label sits where no curve runs, inside the frame.
TEST(CalculusFigures, MarkerLabelsKeepOffTheCurves) {
  const char* requests[][2] = {
      {"definite_integral", R"J({"f":"x^2","a":"0","b":"3"})J"},
      {"derivative_at_point", R"J({"f":"x^3 - 2x","a":"2"})J"},
      {"laplacian", R"J({"f":"x^2 + y^2","p":"1, 1"})J"},
      {"arc_length", R"J({"f":"cosh(x)","a":"0","b":"1"})J"},
      // A wide label by a sine over the whole frame: free only against the
      // frame's left edge, away from the point.
      {"second_derivative_at_point", R"J({"f":"sin(x)^2","a":"2.5"})J"},
  };
  for (const auto& [key, inputs] : requests) {
    std::vector<Drawn> figures = drawn(request_of(key, inputs));
    ASSERT_FALSE(figures.empty()) << key;
    for (const Drawn& d : figures) EXPECT_EQ(testing::svg_marker_label_problem(d.svg), "") << key << ": " << d.title;
  }
}

using Strings = std::vector<std::string>;

// A decimal text such as "5e-324" as its value times 1e300, read without
// passing through the subnormal double nearest it.
double decimal_e300(const std::string& text) {
  size_t e = text.find('e');
  if (e == std::string::npos) return std::stod(text) * 1e300;
  return std::stod(text.substr(0, e)) * std::pow(10.0, std::stoi(text.substr(e + 1)) + 300);
}

// The y ticks of a plot, from the lowest: (label, pixel of the grid line).
std::vector<std::pair<std::string, double>> y_ticks(const std::string& svg) {
  std::vector<std::pair<std::string, double>> out;
  std::regex tick("<text class=\"kop-t\" x=\"90\" y=\"([-0-9.]+)\" text-anchor=\"end\"[^>]*>([^<]*)</text>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), tick), end; it != end; ++it)
    out.emplace_back((*it)[2], std::stod((*it)[1]) - 5);
  return out;
}

// Figures of answers at the ends of the doubles (e^-740 = 4.2e-322 lies 85
// steps of the smallest subnormal above zero, e^-745 rounds to that step):
// decimal ticks no finer than the doubles' spacing, numbers with no more
// digits than they carry, bars standing at their values between the ticks,
// marker labels beside their points, and every text on the canvas.
TEST(CalculusFigures, FiguresAtTheEndsOfTheDoubles) {
  struct Case {
    const char* key;
    const char* inputs;
    const char* title;
    Strings ticks;
    Strings values;  // the bars' value labels
  } cases[] = {
      {"taylor_polynomial", R"J({"f":"exp(x)","a":"-740","n":"4","x1":"-740"})J",
       "The computed c_0 .. c_n, the coefficients of (x - a)^k", {"0", "1e-322", "2e-322", "3e-322", "4e-322"},
       {"4.2e-322", "4.2e-322", "2.08e-322", "7e-323", "2e-323"}},
      {"taylor_polynomial", R"J({"f":"exp(x)","a":"-740","n":"4","x1":"-740"})J", "T_n(x1) as the centre x = a varies",
       {"1e-321", "1e-279", "1e-237", "1e-195", "1e-153", "1e-111"}, {}},
      {"taylor_polynomial", R"J({"f":"exp(x)","a":"-745","n":"4","x1":"-745"})J",
       "The computed c_0 .. c_n, the coefficients of (x - a)^k", {"0", "5e-324"},
       {"5e-324", "5e-324", "0", "0", "0"}},
      {"simpson_rule", R"J({"f":"exp(x)","a":"-745","b":"-740","n":"4"})J", "The computed values side by side",
       {"0", "1e-322", "2e-322", "3e-322", "4e-322"}, {"4.2e-322", "4.15e-322", "5e-324"}},
  };
  for (const Case& c : cases) {
    std::vector<Drawn> figures = drawn(request_of(c.key, c.inputs));
    const Drawn* shown = nullptr;
    for (const Drawn& d : figures) {
      EXPECT_EQ(testing::svg_text_off_canvas(d.svg), "") << c.key << ": " << d.title;
      EXPECT_EQ(testing::svg_marker_label_problem(d.svg), "") << c.key << ": " << d.title;
      if (d.title == c.title) shown = &d;
    }
    ASSERT_TRUE(shown) << c.key << ": " << c.title;
    std::vector<std::pair<std::string, double>> ticks = y_ticks(shown->svg);
    Strings labels;
    for (const auto& t : ticks) labels.push_back(t.first);
    EXPECT_EQ(labels, c.ticks) << c.key;
    // Each bar's top lies where its value falls between the first and last tick.
    std::regex bar("<rect class=\"kop-b[0-9]?\" x=\"[0-9.]+\" y=\"([0-9.]+)\" width=\"[0-9.]+\" "
                   "height=\"[0-9.]+\"/><text class=\"kop-bt\" x=\"[0-9.]+\" y=\"[0-9.]+\" "
                   "text-anchor=\"middle\">([^<]*)</text>");
    Strings values;
    for (std::sregex_iterator it(shown->svg.begin(), shown->svg.end(), bar), end; it != end; ++it) {
      values.push_back((*it)[2]);
      // In units of 1e-300: a bar stands at its double (the label is that
      // double's shortest text), a tick at its decimal value.
      double top = std::stod((*it)[1]), v = std::strtod((*it)[2].str().c_str(), nullptr) * 1e300;
      double v0 = decimal_e300(ticks.front().first), v1 = decimal_e300(ticks.back().first);
      double p0 = ticks.front().second, p1 = ticks.back().second;
      if (v > 0) {
        EXPECT_NEAR(top, p0 + (v - v0) / (v1 - v0) * (p1 - p0), 0.6) << c.key << ": " << (*it)[2];
      }
    }
    EXPECT_EQ(values, c.values) << c.key;
  }
  // The marked answer's label sits beside its point in the bottom corner,
  // not rows above it, and the exponential curve is drawn whole.
  std::vector<Drawn> figures = drawn(request_of("taylor_polynomial", cases[1].inputs));
  ASSERT_FALSE(figures.empty());
  const Drawn& sweep = figures.front();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(sweep.svg, m,
                                std::regex("<circle class=\"kop-m\" cx=\"([0-9.]+)\" cy=\"([0-9.]+)\" r=\"6\"/>"
                                           "<text class=\"kop-mt\" x=\"([0-9.]+)\" y=\"([0-9.]+)\"")));
  EXPECT_LT(std::fabs(std::stod(m[4]) - std::stod(m[2])), 20);
  EXPECT_LT(std::fabs(std::stod(m[3]) - std::stod(m[1])), 40);
  std::string d = first_curve(sweep.svg);
  EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 1);
}

}  // namespace
}  // namespace ko::figures
