// Bars over the choices of an input (see sampled_figures.h): the answer
// group's first value for every choice, every other input as entered.
#include <algorithm>
#include <cmath>

#include "engine/text.h"
#include "figures/svg/bar_chart.h"
#include "figures/sampled_figures.h"
#include "figures/svg/text.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

constexpr size_t kMinChoices = 2, kMaxChoices = 12;

bool flat(const std::vector<std::optional<double>>& results) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  size_t present = 0;
  for (const auto& r : results)
    if (r) ++present, lo = std::min(lo, *r), hi = std::max(hi, *r);
  return present < 2 || hi - lo <= 1e-12 * std::max(std::fabs(hi), std::fabs(lo));
}

}  // namespace

std::optional<FigureDrawing> figures_choice_bars(SampleBudget& budget, const FigureContext& c) {
  if (c.output_refs.empty()) return std::nullopt;
  const OutputRef& target = c.output_refs.front();
  for (const auto& [name, value] : c.inputs) {
    const InputRecord* r = input_record_named(c, name);
    if (!r || (r->type != "boolean" && r->type != "choice")) continue;
    const std::vector<std::string>& choices = r->choices;
    if (choices.size() < kMinChoices || choices.size() > kMaxChoices) continue;
    if (figures_samples_left(budget) < choices.size() - 1) continue;
    std::string current = unicode::to_lower(trim_white_space(figures::input_value_text(value).value_or("")));
    std::vector<std::optional<double>> results;
    std::optional<size_t> highlighted;
    for (size_t i = 0; i < choices.size(); ++i) {
      if (unicode::to_lower(choices[i]) == current) {
        results.push_back(figures_plotted_number(c.values, target));
        highlighted = i;
        continue;
      }
      std::optional<SolveResult> s = figures_sample_solve(budget, inputs_with_text(c.inputs, name, choices[i]));
      results.push_back(s ? figures_plotted_number(figures_result_values(*budget.model, budget.key, *s), target)
                          : std::nullopt);
    }
    if (flat(results)) continue;
    std::string y = output_ref_label(target, c.values);
    FigureDrawing d;
    d.body = figures_bars_one(choices, BarSeries{"", results}, highlighted,
                              capitalize_first(truncate_chars(r->label, 50)), y, c.answer_line);
    if (d.body.empty()) continue;
    d.title = truncate_chars(strip_unit_suffix(y), 60) + " for each choice of " +
              lower_first_word(truncate_chars(r->label, 50));
    d.description = capitalize_first(strip_unit_suffix(y)) + " for every choice of " + name +
                    ", every other input as you entered it (highlighted: your choice). " +
                    join_texts(labelled_value_lines(choices, results), "; ") + ".";
    return d;
  }
  return std::nullopt;
}

}  // namespace ko::figures
