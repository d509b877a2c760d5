// Bars of an object answer's named numbers, one per numeric entry labelled
// with its key (see answer_figures.h).
#include "figures/answer_figures.h"
#include "figures/svg/bar_chart.h"
#include "figures/svg/text.h"

namespace ko::figures {

namespace {

constexpr size_t kMaxEntries = 30;

bool complex_form(const JsonValue& v) { return v.find("re") && v.find("im"); }

}  // namespace

std::optional<FigureDrawing> figures_named_values(const FigureContext& c, size_t minimum) {
  for (const FigureValue& v : c.values) {
    if (!v.value.is_object() || complex_form(v.value)) continue;
    const JsonValue::Object& members = v.value.members();
    if (members.size() > kMaxEntries || members.size() < minimum) continue;
    std::vector<std::string> labels;
    BarSeries series{v.name, {}};
    std::string items;
    for (const auto& [key, member] : members) {
      std::optional<double> x = json_finite_number(member);
      if (!x) continue;
      labels.push_back(truncate_chars(key, 10));
      series.values.emplace_back(*x);
      if (!items.empty()) items += ", ";
      items += key + " " + figure_number(*x, 4);
    }
    if (labels.size() < minimum || labels.empty()) continue;
    std::string y_title = output_ref_label({v.name, {}}, c.values);
    FigureDrawing d;
    d.body = figures_bars(labels, {series}, {}, "", y_title, c.answer_line);
    if (d.body.empty()) continue;
    d.title = figures_computed_title(strip_unit_suffix(y_title));
    d.description = capitalize_first(strip_unit_suffix(y_title)) + " for your inputs: " + items + ".";
    return d;
  }
  return std::nullopt;
}

}  // namespace ko::figures
