// Figures of the Calculus model: the worked examples get their sweeps, the
// answers' lists, vectors, choices and values get their own kinds, the
// figures of a solved request reuse its answer, and every golden figure is
// a document librsvg renders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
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
      {R"({"key":"derivative_at_point","inputs":{"f":"x^3 - 2x","a":"2"},"target":null})",
       {"f'(a) as the point x = a varies", "f'(a) as the number 3 in f (x^3 - 2x) varies"}},
      {R"({"key":"definite_integral","inputs":{"f":"x^2","a":"0","b":"3"},"target":null})",
       {"The value of the integral as the upper limit varies", "The value of the integral as the lower limit varies"}},
  };
  for (const Case& c : cases) {
    solve_json(model(), c.request);
    EXPECT_EQ(titles_of(figures_json(model(), c.request)), c.titles) << c.request;
  }
}

TEST(CalculusFigures, TheStoredAnswerGivesTheSameFigures) {
  const char* request = R"({"key":"derivative_at_point","inputs":{"f":"x^3 - 2x","a":"2"},"target":null})";
  last_solve().reset();
  std::string fresh = figures_json(model(), request, frozen());
  solve_json(model(), request);
  ASSERT_TRUE(last_solve());
  EXPECT_EQ(figures_json(model(), request, frozen()), fresh);
  EXPECT_EQ(last_solve()->request_key, request_cache_key(*json_parse(request)));
}

TEST(CalculusFigures, ScalesAndShadingTheModelReaches) {
  // Gamma over 1.125 .. 7.875 spans 0.886 .. 3922: a logarithmic value scale.
  std::string gamma = figures_json(model(), R"({"key":"gamma_function","inputs":{"x":"4.5"}})", frozen());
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
    while (std::getline(in, line)) figures += titles_of(line).size();
    EXPECT_GT(figures, 4u) << name;
  }
  EXPECT_GE(files, 4u);
}

TEST(CalculusFigures, ListsVectorsChoicesAndValuesSideBySide) {
  struct Case {
    const char* request;
    Titles titles;
  } cases[] = {
      {R"({"key":"gradient","inputs":{"f":"x^2 + y^2","p":"1, 2"},"target":null})",
       {"Its length as the point (x, y) or (x, y, z), entry 2, varies", "The vectors in the plane",
        "The gradient vector, as computed"}},
      {R"({"key":"error_function","inputs":{"x":"0.5"},"target":null})",
       {"erf(x) as the argument x varies", "The computed values side by side"}},
      {R"({"key":"numerical_derivative","inputs":{"f":"x^2","a":"1","h":"0.1","method":"central"},"target":null})",
       {"The difference quotient as the point x = a varies",
        "The difference quotient for each choice of forward, backward or central difference",
        "The difference quotient as the number 2 in f (x^2) varies"}},
  };
  for (const Case& c : cases) {
    solve_json(model(), c.request);
    EXPECT_EQ(titles_of(figures_json(model(), c.request, frozen())), c.titles) << c.request;
  }
}

}  // namespace
}  // namespace ko::figures
