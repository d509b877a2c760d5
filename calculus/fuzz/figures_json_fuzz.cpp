// libFuzzer entry: any bytes as a figures request, answered as the desktop
// asks for figures: first the JSON solve entry, then the figures entry with
// the same text. A request whose key is a capability of the figure fixture
// model goes to that model (its fake run answers in every shape a figure
// kind draws), any other to the Calculus model. The figures run on the real
// clock, as the desktop's do: a frozen clock leaves some sweeps bounded by
// their solve counts alone (Gauss-Legendre nodes at every sampled n), far
// beyond libFuzzer's timeout. A finding repeats with `figure_lines --model ID`.
// Every answer must be a JSON list of figures {slug, title, svg, caption}
// whose documents are well-formed SVG that librsvg reads and renders, with
// no coordinate written as nan or inf; no crash, sanitizer report or
// runaway computation on the way. Built by scripts/fuzz.sh.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/solve_json.h"
#include "figure_fixture.h"
#include "figures/figures_json.h"
#include "figures/svg_check.h"
#include "json/json.h"
#include "lib/calculus_model.h"

namespace {

const ko::ModelPack& model_for(std::string_view request) {
  const ko::ModelPack& fixture = ko::figure_fixture::fixture_model();
  auto parsed = ko::json_parse(request);
  const ko::JsonValue* key = parsed.ok() ? parsed->find("key") : nullptr;
  if (key && key->is_string() && ko::find_procedure(fixture.procedures, key->text())) return fixture;
  return ko::calculus::calculus_model();
}

[[noreturn]] void fail(std::string_view why) {
  std::fprintf(stderr, "figures_json_fuzz: %.*s\n", static_cast<int>(why.size()), why.data());
  __builtin_trap();
}

void check_figure(const ko::JsonValue& figure) {
  if (!figure.is_object()) fail("a figure is not an object");
  for (const char* member : {"slug", "title", "svg", "caption"}) {
    const ko::JsonValue* v = figure.find(member);
    if (!v || !v->is_string()) fail(std::string("a figure has no text ") + member);
  }
  std::string problem = ko::figures::testing::svg_problem(figure.find("svg")->text());
  if (!problem.empty()) fail(problem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const ko::ModelPack& model = model_for(request);
  ko::solve_json(model, request);
  auto figures = ko::json_parse(ko::figures::figures_json(model, request));
  if (!figures.ok() || !figures->is_array()) fail("the answer is not a JSON list");
  for (const ko::JsonValue& figure : figures->items()) check_figure(figure);
  return 0;
}
