// A matrix answer (a Jacobian, a Hessian, any table of numbers) as a heat
// map, one cell per entry (see answer_figures.h).
#include "figures/answer_figures.h"
#include "figures/svg/heat_map.h"
#include "figures/svg/text.h"

namespace ko::figures {

namespace {

std::vector<std::string> positions(size_t n) {
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 1; i <= n; ++i) out.push_back(std::to_string(i));
  return out;
}

}  // namespace

std::optional<FigureDrawing> figures_matrix_heat_map(const FigureContext& c) {
  for (const FigureValue& v : c.values) {
    if (v.name.find("edge") != std::string::npos) continue;
    std::optional<NumberRows> rows = figures_json_matrix(v.value);
    if (!rows) continue;
    size_t r = rows->size(), cols = rows->front().size();
    if (r * cols <= 1) continue;
    FigureDrawing d;
    d.body = figures_heat_map(*rows, positions(r), positions(cols), c.answer_line);
    std::string label = v.meaning.empty() ? v.name : v.meaning;
    d.title = figures_computed_title(truncate_chars(label, 60)) + " (" + std::to_string(r) + " x " +
              std::to_string(cols) + ")";
    d.description = "Each cell is one entry of " + v.name + " for your inputs (row by row; shade by size and sign).";
    return d;
  }
  return std::nullopt;
}

}  // namespace ko::figures
