// The bar chart: values per category as vertical bars, several series side
// by side within a category, on a linear scale that includes zero or a
// logarithmic one when the positive values span more than four decades.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ko::figures {

struct BarSeries {
  std::string name;  // shown in the legend only
  std::vector<std::optional<double>> values;  // one per category; absent: no bar
};

// The chart body; empty when there is no label or no present value, and
// when the values reach beyond the range of doubles (no finite scale).
// Highlighted categories count only with exactly one series. With at most
// 16 bars each carries its value, unless that label would meet another or
// cover another bar even when rounded to three significant digits and set
// beside its bar over a lower neighbour.
std::string figures_bars(const std::vector<std::string>& labels, const std::vector<BarSeries>& series,
                         const std::vector<size_t>& highlighted, std::string_view x_title, std::string_view y_title,
                         std::string_view heading);

// The same chart with one series and at most one highlighted category.
std::string figures_bars_one(const std::vector<std::string>& labels, const BarSeries& series,
                             std::optional<size_t> highlighted, std::string_view x_title, std::string_view y_title,
                             std::string_view heading);

}  // namespace ko::figures
