// The fallback figure: the answer's numbers of its most common unit side by
// side as bars, so that an answer always has something to look at (see
// answer_figures.h).
#include "figures/answer_figures.h"
#include "figures/svg/bar_chart.h"
#include "figures/svg/text.h"

namespace ko::figures {

namespace {

constexpr size_t kMaxShown = 12;

struct Numeric {
  const FigureValue* value;
  double x;
};

// The numbers of the unit most of them share; of equal counts the earlier.
std::vector<Numeric> largest_unit_group(const std::vector<Numeric>& numbers) {
  size_t best = 0, best_count = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    size_t count = 0;
    for (const Numeric& n : numbers) count += n.value->unit == numbers[i].value->unit;
    if (count > best_count) best = i, best_count = count;
  }
  std::vector<Numeric> group;
  for (const Numeric& n : numbers)
    if (n.value->unit == numbers[best].value->unit) group.push_back(n);
  return group;
}

}  // namespace

std::optional<FigureDrawing> figures_side_by_side(const FigureContext& c, size_t minimum) {
  std::vector<Numeric> numbers;
  for (const FigureValue& v : c.values)
    if (std::optional<double> x = json_finite_number(v.value)) numbers.push_back({&v, *x});
  if (numbers.empty()) return std::nullopt;
  std::vector<Numeric> group = largest_unit_group(numbers);
  if (group.size() < minimum) return std::nullopt;

  std::vector<std::string> labels;
  BarSeries series;
  std::string items;
  for (size_t i = 0; i < group.size() && i < kMaxShown; ++i) {
    const FigureValue& v = *group[i].value;
    labels.push_back(truncate_chars(v.name, 12));
    series.values.emplace_back(group[i].x);
    if (i) items += "; ";
    items += v.name + " (" + (v.meaning.empty() ? v.name : v.meaning) + ") = " + figure_number(group[i].x, 4);
  }
  const std::string& unit = group.front().value->unit;
  std::string y_title = unit.empty() || unit == "1" ? "Value" : "Value (" + unit + ")";
  FigureDrawing d;
  d.body = figures_bars(labels, {series}, {}, "", y_title, c.answer_line);
  if (d.body.empty()) return std::nullopt;
  std::string lead;
  if (group.size() == 1) {
    d.title = figures_computed_title(strip_unit_suffix(output_ref_label({group.front().value->name, {}}, c.values)));
    lead = "The answer";
  } else {
    d.title = "The computed values side by side";
    lead = "Every answer of one unit";
  }
  d.description = lead + " for your inputs: " + items + ".";
  return d;
}

}  // namespace ko::figures
