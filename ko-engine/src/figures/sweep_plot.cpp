// The sweep plot (see sweep_plot.h).
#include "figures/sweep_plot.h"

#include <algorithm>
#include <cmath>

#include "engine/coerce.h"
#include "figures/named_breaks_hook.h"
#include "figures/svg/line_chart.h"
#include "figures/sweep_breaks.h"
#include "figures/sweep_values.h"
#include "figures/svg/text.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

// A check's solve may take this many times the steps a solve usually takes.
constexpr uint64_t kCheckWorkTimes = 4;

struct SweepPoint {
  double x = 0;
  std::vector<std::optional<double>> values;  // one per plotted output
  std::optional<std::string> label;
  std::vector<std::optional<size_t>> list_lengths;  // per plotted list entry: its list's length
  bool meaningful() const {
    return label || std::any_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
  }
};

std::string sig(double x) { return figure_number(x, 4); }

// Collects the points of one sweep.
struct Sweep {
  SampleBudget& budget;
  const FigureContext& c;
  const SampleAxis& axis;
  std::vector<SweepPoint> points;
  std::vector<double> too_long;
  size_t solved = 0;

  SweepPoint read(double x, const std::vector<FigureValue>& values) const {
    SweepPoint p{x, {}, std::nullopt, {}};
    for (const OutputRef& ref : axis.outputs) {
      p.values.push_back(figures_plotted_number(values, ref));
      const FigureValue* list = ref.index ? figure_value_named(values, ref.name) : nullptr;
      p.list_lengths.push_back(list && list->value.is_array() ? std::optional<size_t>(list->value.items().size())
                                                              : std::nullopt);
    }
    if (axis.label_output)
      if (const FigureValue* v = figure_value_named(values, *axis.label_output)) p.label = input_value_short_text(v->value);
    return p;
  }

  void add_entered() { points.push_back(read(axis.value, c.values)); }

  void solve_at(double x) {
    ++solved;
    std::optional<SolveResult> r = figures_sample_solve(budget, sample_inputs_at(c.inputs, axis, x));
    if (r)
      points.push_back(read(x, figures_result_values(*budget.model, budget.key, *r)));
    else if (budget.limit_hit)
      too_long.push_back(x);
    else
      points.push_back(SweepPoint{x, std::vector<std::optional<double>>(axis.outputs.size()), std::nullopt, {}});
  }

  size_t meaningful() const {
    return std::count_if(points.begin(), points.end(), [](const SweepPoint& p) { return p.meaningful(); });
  }

  void sort_points() {
    std::stable_sort(points.begin(), points.end(), [](const SweepPoint& a, const SweepPoint& b) { return a.x < b.x; });
  }

  void step_through(size_t n) {
    add_entered();
    size_t max_solved = 4 * std::max<size_t>(n, 24);
    for (int k = 1; k <= 400; ++k) {
      for (double x : {axis.value - k, axis.value + k}) {
        if (meaningful() > 15 || sample_budget_exhausted(budget) || solved >= max_solved) {
          sort_points();
          return;
        }
        if ((axis.min && x < *axis.min) || (axis.max && x > *axis.max)) continue;
        solve_at(x);
      }
    }
    sort_points();
  }

  void pass(const std::vector<double>& xs) {
    double tol = std::max(std::fabs(axis.value), 1e-300) * 1e-12;
    for (size_t i : figures_bisection_order(xs.size())) {
      double x = xs[i];
      if (std::any_of(points.begin(), points.end(), [&](const SweepPoint& p) { return p.x == x; })) continue;
      if (std::find(too_long.begin(), too_long.end(), x) != too_long.end()) continue;
      if (std::fabs(x - axis.value) <= tol) {
        add_entered();
      } else if (!sample_budget_exhausted(budget)) {
        solve_at(x);
      }
    }
    sort_points();
  }

  // Once more between the neighbours of the stretch where answers exist,
  // when most samples gave none.
  void refine() {
    size_t m = meaningful(), total = points.size();
    if (m == 0 || 2 * m >= total || figures_samples_left(budget) < 8) return;
    size_t f = total, l = 0;
    for (size_t i = 0; i < total; ++i)
      if (points[i].meaningful()) f = std::min(f, i), l = i;
    double a = points[f > 0 ? f - 1 : 0].x;
    double b = points[std::min(l + 1, total - 1)].x;
    uint64_t s = figures_samples_left(budget);
    uint64_t count = std::min<uint64_t>(std::max<uint64_t>(std::min<uint64_t>(s, 8), s / 2), 25);
    if (count < 2) return;
    std::vector<double> xs;
    for (uint64_t i = 1; i < count; ++i)
      xs.push_back(a + static_cast<double>(i) * (b - a) / static_cast<double>(count));
    pass(xs);
  }

  // The plotted values at x solved once more for a check, within a few
  // times the steps a solve usually takes (on a formula's pole a solve can
  // work a hundred times as long toward a value it cannot verify): nothing
  // when the budget is spent or the solve ran longer (`ran_long`).
  std::optional<std::vector<std::optional<double>>> check_at(double x, bool& ran_long) {
    ran_long = false;
    if (sample_budget_exhausted(budget)) return std::nullopt;
    uint64_t usual = sample_usual_steps(budget);
    uint64_t most = usual > UINT64_MAX / kCheckWorkTimes ? UINT64_MAX : usual * kCheckWorkTimes;
    std::optional<SolveResult> r = figures_sample_solve(budget, sample_inputs_at(c.inputs, axis, x), most);
    if (r) return read(x, figures_result_values(*budget.model, budget.key, *r)).values;
    ran_long = budget.limit_hit;
    if (ran_long) return std::nullopt;
    return std::vector<std::optional<double>>(axis.outputs.size());
  }

  void through_values(size_t n) {
    pass(figures_sweep_samples(axis, std::max<size_t>(n, 3)));
    if (!axis.integer && !axis.step && !axis.sample_values) refine();
  }
};

// Whether a plotted list entry changes meaning along the sweep: its list
// has another length at some sample than in the answer, so "entry 1" would
// join the first of two roots to the only root, or to nothing.
bool list_lengths_vary(const std::vector<SweepPoint>& points, const SampleAxis& axis, const FigureContext& c) {
  for (size_t k = 0; k < axis.outputs.size(); ++k) {
    if (!axis.outputs[k].index) continue;
    const FigureValue* list = figure_value_named(c.values, axis.outputs[k].name);
    std::optional<size_t> entered;
    if (list && list->value.is_array()) entered = list->value.items().size();
    for (const SweepPoint& p : points)
      if (k < p.list_lengths.size() && p.list_lengths[k] && p.list_lengths[k] != entered) return true;
  }
  return false;
}

// The request's inputs as the model's run receives them, those that read:
// a number as written without a unit, anything else as its type reads.
TypedInputMap typed_inputs(const FigureContext& c) {
  TypedInputMap out;
  for (const auto& [name, value] : c.inputs) {
    const InputRecord* r = input_record_named(c, name);
    if (!r || !r->spec) continue;
    if (r->type == "number") {
      std::optional<std::string> text = figures::input_value_text(value);
      auto read = text ? split_number_unit(*text) : std::nullopt;
      if (read && read->second.empty()) out[name] = TypedInput::number(read->first);
    } else if (Result<TypedInput> typed = coerce_input(*r->spec, value); typed.ok()) {
      out[name] = std::move(typed).value();
    }
  }
  return out;
}

// The breaks the model's formulas name between the first and last sample
// of a plain number input's sweep: none for a number inside a text or a
// list, whose value the formulas do not take as a whole.
std::vector<NamedBreak> named_breaks_of(const SampleBudget& budget, const FigureContext& c, const SampleAxis& axis,
                                        const std::vector<double>& xs) {
  if (!budget.model || axis.entry || axis.text || xs.size() < 2) return {};
  return figures_named_breaks(budget.model->model, budget.key, typed_inputs(c), axis.name, xs.front(), xs.back());
}

// The answer's own value of the first plotted output: the marked point.
std::optional<double> y0_of(const FigureContext& c, const SampleAxis& axis) {
  if (axis.outputs.empty()) return std::nullopt;
  return figures_plotted_number(c.values, axis.outputs.front());
}

bool flat_values(const std::vector<SweepPoint>& points) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  bool any = false;
  for (const SweepPoint& p : points)
    if (p.meaningful())
      for (const auto& v : p.values)
        if (v) any = true, lo = std::min(lo, *v), hi = std::max(hi, *v);
  return !any || hi - lo <= std::max(std::fabs(hi), std::fabs(lo)) * 1e-12;
}

// The distinct labels of the meaningful points, in order of first appearance.
std::vector<std::string> distinct_labels(const std::vector<SweepPoint>& points) {
  std::vector<std::string> out;
  for (const SweepPoint& p : points)
    if (p.meaningful() && p.label && std::find(out.begin(), out.end(), *p.label) == out.end()) out.push_back(*p.label);
  return out;
}

std::string unit_in_answer(const std::vector<FigureValue>& values, const std::string& name) {
  const FigureValue* v = figure_value_named(values, name);
  return v ? v->unit : std::string();
}

std::string y_title_of(const FigureContext& c, const SampleAxis& axis, size_t series_count) {
  if (series_count == 0) return {};
  const OutputRef& first = axis.outputs.front();
  std::string unit = unit_in_answer(c.values, first.name);
  bool shown_unit = !unit.empty() && unit != "1";
  if (axis.outputs.size() == 1 || series_count == 1) {
    std::string l = output_ref_label(first, c.values);
    if (unicode::char_count(l) < 35) return l;
    return figures_series_name(first) + (shown_unit ? " (" + unit + ")" : "");
  }
  return !first.index && shown_unit ? "Value (" + unit + ")" : "Value";
}

bool has_as(std::string_view phrase) { return phrase.find(" as ") != std::string_view::npos; }

// "{Y} as {X} varies"; a Y that already says "as" ("the limit of f(x) as
// x -> a") is plotted "against" X instead, so that the title keeps one "as".
std::string sweep_title(const std::string& y, const std::string& x) {
  if (has_as(y)) return y + " against " + x;
  return close_apposition(y) + " as " + close_apposition(x) + " varies";
}

// The swept value as a formula names it: "a = 2", or "the number 3 in f".
std::string axis_value_text(const SampleAxis& axis, double v) {
  if (axis.text) return "the number " + sig(v) + " in " + axis.name;
  return figures_input_name(axis) + " = " + sig(v);
}

// The user's own value: "your a = 2 m", or "the number 3 in your f".
std::string your_value_text(const SampleAxis& axis, double v, const std::string& unit_suffix) {
  if (axis.text) return "the number " + sig(v) + " in your " + axis.name;
  return "your " + figures_input_name(axis) + " = " + sig(v) + unit_suffix;
}

}  // namespace

std::optional<FigureDrawing> figures_sweep_plot(SampleBudget& budget, const FigureContext& c, const SampleAxis& axis,
                                                size_t n, uint64_t kept_for_later) {
  if (axis.outputs.empty() && !axis.label_output) return std::nullopt;
  Sweep sweep{budget, c, axis, {}, {}, 0};
  {
    SampleReserve reserve(budget, kept_for_later);
    if (axis.neighbourhood)
      sweep.step_through(n);
    else
      sweep.through_values(n);
  }

  size_t m = sweep.meaningful();
  if (m < ((axis.integer || axis.step) ? 2u : 3u)) return std::nullopt;
  if (list_lengths_vary(sweep.points, axis, c)) return std::nullopt;
  std::vector<std::string> labels = distinct_labels(sweep.points);
  bool varied = labels.size() >= 2 && labels.size() <= 4;
  bool flat = flat_values(sweep.points);
  if (flat && !varied) return std::nullopt;

  double xmin = HUGE_VAL, xmax = -HUGE_VAL;
  for (const SweepPoint& p : sweep.points)
    if (p.meaningful()) xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
  double v = axis.value;
  double low = std::min(xmin, v), high = std::max(xmax, v);
  std::vector<SweepPoint> kept;
  for (SweepPoint& p : sweep.points)
    if (p.x >= low && p.x <= high) kept.push_back(std::move(p));

  LineChartSpec chart;
  if (!flat) {
    // Breaks are looked for only where the input varies continuously: an
    // order, or a list of values, has no answers between its samples, and
    // its curve is drawn joined throughout.
    bool continuous = !axis.integer && !axis.sample_values;
    std::vector<double> xs;
    std::vector<std::vector<std::optional<double>>> curves(axis.outputs.size());
    for (const SweepPoint& p : kept) {
      xs.push_back(p.x);
      for (size_t k = 0; k < curves.size(); ++k) curves[k].push_back(p.values[k]);
    }
    SweepResolve resolve = [&sweep](double x, bool& ran_long) { return sweep.check_at(x, ran_long); };
    std::vector<std::vector<bool>> all_breaks =
        continuous ? figures_sweep_breaks(budget, resolve, xs, curves, y0_of(c, axis), named_breaks_of(budget, c, axis, xs))
                   : std::vector<std::vector<bool>>(curves.size(), std::vector<bool>(kept.size(), false));
    for (size_t k = 0; k < axis.outputs.size(); ++k) {
      LineSeries s{figures_series_name(axis.outputs[k]), {}};
      const std::vector<bool>& breaks = all_breaks[k];
      size_t present = 0;
      for (size_t i = 0; i < kept.size(); ++i) {
        const SweepPoint& p = kept[i];
        if (p.values[k]) ++present, s.points.emplace_back(std::make_pair(p.x, *p.values[k]));
        else s.points.emplace_back(std::nullopt);
        if (breaks[i]) s.points.emplace_back(std::nullopt);
      }
      if (present >= 2) chart.series.push_back(std::move(s));
    }
  }
  if (varied)
    for (const SweepPoint& p : kept) chart.bands.push_back(BandMark{p.x, p.label});
  chart.x_min = low;
  chart.x_max = high;
  chart.x_title = figures_input_axis_title(axis);
  chart.y_title = y_title_of(c, axis, chart.series.size());

  std::string name = figures_input_name(axis);
  std::string unit_suffix = axis.unit.empty() || axis.unit == "1" ? std::string() : " " + axis.unit;
  std::optional<double> y0 = y0_of(c, axis);
  std::string ref_name = axis.outputs.empty() ? std::string() : figures_series_name(axis.outputs.front());
  if (!flat && y0) {
    chart.marker = ChartMarker{true, v, *y0};
    chart.marker_short_label = ref_name + " = " + sig(*y0);
    chart.marker_label = chart.marker_short_label + " at " + axis_value_text(axis, v);
  } else {
    chart.marker_label = your_value_text(axis, v, "");
  }
  chart.heading = c.answer_line;
  chart.discrete = axis.integer || axis.step;
  chart.log_x = axis.multiplicative;
  chart.breaks_marked = true;

  FigureDrawing d;
  if (!figures_line_chart(d.body, chart)) return std::nullopt;

  std::string y_text;
  if (!axis.outputs.empty() && !flat)
    y_text = output_ref_label(axis.outputs.front(), c.values);
  else if (axis.label_output)
    y_text = figures_output_label(c.values, *axis.label_output);
  d.title = sweep_title(capitalize_first(truncate_chars(strip_unit_suffix(y_text), 60)),
                        label_in_sentence(truncate_chars(axis.label, 50)));
  std::string y_lead = capitalize_first(strip_unit_suffix(y_text));
  d.description = (has_as(y_lead) ? y_lead + ", while " : close_apposition(y_lead) + " as ") + name + " runs from " +
                  sig(xmin) + " to " + sig(xmax) + unit_suffix + ", every other input as you entered it (" +
                  std::to_string(m) + " solutions).";
  size_t blank = std::count_if(kept.begin(), kept.end(), [](const SweepPoint& p) { return !p.meaningful(); });
  if (blank > 0)
    d.description += " Values in this range where the inputs admit no answer (" + std::to_string(blank) + " of " +
                     std::to_string(kept.size()) + ") are left out.";
  size_t slow = std::count_if(sweep.too_long.begin(), sweep.too_long.end(),
                              [&](double x) { return x >= low && x <= high; });
  if (slow > 0)
    d.description += " " + std::to_string(slow) + (slow == 1 ? " value" : " values") +
                     " that would take too long to compute here " + (slow == 1 ? "is" : "are") + " left out.";
  if (chart.marker.present)
    d.description += " Marked: " + your_value_text(axis, v, unit_suffix) + " gives " + ref_name + " = " + sig(*y0) + ".";
  if (varied) {
    std::string shown;
    for (size_t i = 0; i < labels.size() && i < 4; ++i) shown += (i ? ", " : "") + labels[i];
    d.description += " Shaded by " + lower_first_word(figures_output_label(c.values, axis.label_output.value_or(""))) +
                     ": " + shown + ".";
  }
  return d;
}

}  // namespace ko::figures
