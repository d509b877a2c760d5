// Roots in the complex plane (see sampled_figures.h): up to four complex
// outputs as marked points, each traced while the best input runs over its
// sweep range, and the unit circle when an output speaks of a radius.
#include <algorithm>
#include <cmath>

#include "figures/svg/plot.h"
#include "figures/sampled_figures.h"
#include "figures/sweep_values.h"
#include "figures/svg/text.h"
#include "figures/svg/text_width.h"

namespace ko::figures {

namespace {

constexpr size_t kMaxRoots = 4, kMaxTraceSamples = 31;
constexpr const char* kTraceClass[] = {"kop-c", "kop-c2", "kop-c3", "kop-c4"};

using Complex = std::pair<double, double>;

struct Root {
  std::string name;
  double re;
  double im;
};

struct Sample {
  double x;
  std::vector<std::optional<Complex>> points;  // one per selected name
};

std::optional<Complex> first_complex(const std::vector<FigureValue>& values, const std::string& name) {
  for (const FigureValue& v : values)
    if (v.name == name) return figures_complex_value(v.value);
  return std::nullopt;
}

size_t trace_samples(uint64_t left) {
  uint64_t c = std::max<uint64_t>(std::min<uint64_t>(left, 9), left * 3 / 10);
  if (c < 3) c = 2;
  return static_cast<size_t>(std::min<uint64_t>(c, kMaxTraceSamples));
}

std::vector<std::vector<Complex>> traces_along(SampleBudget& budget, const FigureContext& c, const SampleAxis& swept,
                                               const std::vector<std::string>& names) {
  std::vector<double> xs = figures_sweep_samples(swept, trace_samples(figures_samples_left(budget)));
  std::vector<Sample> samples;
  for (size_t i : figures_bisection_order(xs.size())) {
    if (sample_budget_exhausted(budget)) break;
    std::optional<SolveResult> r = figures_sample_solve(budget, sample_inputs_at(c.inputs, swept, xs[i]));
    if (!r) continue;
    std::vector<FigureValue> values = figures_result_values(*budget.model, budget.key, *r);
    Sample s{xs[i], {}};
    for (const std::string& name : names) s.points.push_back(first_complex(values, name));
    samples.push_back(std::move(s));
  }
  std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.x < b.x; });
  std::vector<std::vector<Complex>> traces(names.size());
  for (const Sample& s : samples)
    for (size_t k = 0; k < names.size(); ++k)
      if (s.points[k]) traces[k].push_back(*s.points[k]);
  return traces;
}

bool speaks_of_radius(const std::vector<FigureValue>& values) {
  return std::any_of(values.begin(), values.end(), [](const FigureValue& v) {
    return v.meaning.find("radius") != std::string::npos || v.name == "radius";
  });
}

}  // namespace

std::optional<FigureDrawing> figures_complex_roots(SampleBudget& budget, const FigureContext& c,
                                                   const SampleAxis* swept) {
  std::vector<std::string> names;
  for (const FigureValue& v : c.values)
    if (names.size() < kMaxRoots && v.value.is_object() && v.value.find("re") && v.value.find("im"))
      names.push_back(v.name);
  if (names.empty()) return std::nullopt;
  std::vector<Root> roots;
  for (const std::string& name : names)
    if (std::optional<Complex> z = first_complex(c.values, name)) roots.push_back(Root{name, z->first, z->second});
  std::vector<std::vector<Complex>> traces(names.size());
  if (swept) traces = traces_along(budget, c, *swept, names);

  bool circle = speaks_of_radius(c.values);
  std::vector<double> xs, ys;
  for (const auto& t : traces)
    for (auto [re, im] : t) xs.push_back(re), ys.push_back(im);
  for (const Root& r : roots) xs.push_back(r.re), ys.push_back(r.im);
  xs.push_back(0), ys.push_back(0);
  if (circle) xs.insert(xs.end(), {-1, 1}), ys.insert(ys.end(), {-1, 1});
  std::optional<EqualScale> scale = equal_scale_axes(xs, ys);
  if (!scale) return std::nullopt;
  const PlotAxis &xa = scale->x, &ya = scale->y;

  FigureDrawing d;
  figures_axes(d.body, xa, ya, "Real part", "Imaginary part", c.answer_line);
  figures_clip_group_open(d.body);
  if (circle)
    d.body += "<circle class=\"kop-c4\" stroke-dasharray=\"5 4\" cx=\"" + fixed1(plot_map(xa, 0)) + "\" cy=\"" +
              fixed1(plot_map(ya, 0)) + "\" r=\"" + fixed1(plot_map(xa, 1) - plot_map(xa, 0)) + "\"/>";
  for (size_t t = 0; t < traces.size(); ++t) {
    std::vector<std::optional<std::pair<double, double>>> points(traces[t].begin(), traces[t].end());
    std::string path = figures_path_data(points, xa, ya);
    if (!path.empty()) d.body += std::string("<path class=\"") + kTraceClass[t % 4] + "\" d=\"" + path + "\"/>";
  }
  d.body += "</g>";
  std::string listed;
  for (size_t k = 0; k < roots.size(); ++k) {
    const Root& r = roots[k];
    double px = plot_map(xa, r.re), py = plot_map(ya, r.im);
    std::string text = r.name + " = " + figures_complex_text(r.re, r.im);
    Anchored at = anchored_beside(px, 9, text_width(text, kHeadingStyle));
    double y = baseline_on_canvas(py - 8 + 16.0 * static_cast<double>(k), kHeadingStyle);
    d.body += "<circle class=\"kop-m\" cx=\"" + fixed1(px) + "\" cy=\"" + fixed1(py) + "\" r=\"6\"/>";
    d.body += "<text class=\"kop-mt\" x=\"" + fixed1(at.x) + "\" y=\"" + fixed1(y) + "\"" +
              anchor_attribute(at) + ">" +
              xml_escape(text) + "</text>";
    listed += (k ? ", " : "") + text;
  }
  d.title = swept ? "The roots in the complex plane as " + figures_input_name(*swept) + " varies"
                  : "The roots in the complex plane";
  d.description = "Your inputs give " + listed + ".";
  if (swept) {
    auto [lo, hi] = figures_sweep_range(*swept);
    d.description += " The lines trace each root as " + figures_input_name(*swept) + " runs from " +
                     figure_number(lo, 4) + " to " + figure_number(hi, 4) + " (the other inputs as entered).";
  }
  if (circle) d.description += " Dashed: the unit circle.";
  return d;
}

}  // namespace ko::figures
