// The heat map body (see heat_map.h).
#include "figures/heat_map.h"

#include <algorithm>
#include <cmath>

#include "figures/plot.h"
#include "figures/text.h"
#include "py/num.h"

namespace ko::figures {

namespace {

constexpr double kGridLeft = 110, kGridWidth = 394, kGridTop = 52, kGridHeight = 254, kMaxCell = 70;

std::string whole(double x) { return num_format_fixed(x, 0); }

size_t label_step(size_t count) { return std::max<size_t>((count + 15) / 16, 1); }

}  // namespace

std::string figures_heat_map(const std::vector<std::vector<double>>& rows, const std::vector<std::string>& row_labels,
                             const std::vector<std::string>& column_labels, std::string_view heading) {
  std::string out;
  figures_title_text(out, heading);
  if (rows.empty()) return out;
  double r = static_cast<double>(rows.size());
  size_t cols = rows.front().size();
  double c = static_cast<double>(cols);
  double s = std::min({kGridWidth / c, kGridHeight / r, kMaxCell});
  double x0 = kGridLeft + (kGridWidth - s * c) / 2;
  double m = 0;
  for (const auto& row : rows)
    for (double v : row)
      if (std::isfinite(v)) m = std::max(m, std::fabs(v));
  double fs = std::min(std::max(0.32 * s, 8.0), 14.0);
  bool values_shown = rows.size() * cols <= 144;
  std::string side = fixed1(s - 1), full = fixed1(s), fs_text = whole(fs);
  out.reserve(out.size() + rows.size() * cols * (values_shown ? 170 : 80));

  for (size_t i = 0; i < rows.size(); ++i) {
    double y = kGridTop + static_cast<double>(i) * s;
    std::string ys = fixed1(y);
    for (size_t j = 0; j < rows[i].size(); ++j) {
      double v = rows[i][j];
      double x = x0 + static_cast<double>(j) * s;
      if (!std::isfinite(v)) {
        out += "<rect class=\"kop-f\" x=\"" + fixed1(x) + "\" y=\"" + ys + "\" width=\"" + full + "\" height=\"" +
               full + "\"/>";
        continue;
      }
      double opacity = m > 0 ? std::fabs(v) * 0.78 / m + 0.12 : 0.12;
      out += std::string("<rect class=\"") + (v < 0 ? "kop-hn" : "kop-hp") + "\" x=\"" + fixed1(x) + "\" y=\"" + ys +
             "\" width=\"" + side + "\" height=\"" + side + "\" fill-opacity=\"" + num_format_fixed(opacity, 2) +
             "\"/>";
      if (!values_shown) continue;
      out += "<text class=\"kop-ht\" x=\"" + fixed1(x + s / 2) + "\" y=\"" + fixed1(y + s / 2 + 0.35 * fs) +
             "\" text-anchor=\"middle\" font-size=\"" + fs_text + "\">" + xml_escape(num_format_sig(v, 3)) +
             "</text>";
    }
  }

  std::string fl = whole(std::min(std::max(0.6 * s, 8.0), 12.0));
  size_t rs = label_step(rows.size()), cs = label_step(cols);
  for (size_t k = 0; k < row_labels.size(); k += rs)
    out += "<text class=\"kop-lt\" x=\"" + fixed1(x0 - 5) + "\" y=\"" +
           fixed1(kGridTop + (static_cast<double>(k) + 0.5) * s + 4) + "\" text-anchor=\"end\" font-size=\"" + fl +
           "\">" + xml_escape(truncate_chars(row_labels[k], 10)) + "</text>";
  size_t n = static_cast<size_t>(std::floor(s * static_cast<double>(cs) / 7.5));
  n = n < 3 ? 2 : std::min<size_t>(n, 8);
  std::string label_y = fixed1(kGridTop + r * s + 15);
  for (size_t k = 0; k < column_labels.size(); k += cs)
    out += "<text class=\"kop-lt\" x=\"" + fixed1(x0 + (static_cast<double>(k) + 0.5) * s) + "\" y=\"" + label_y +
           "\" text-anchor=\"middle\" font-size=\"" + fl + "\">" + xml_escape(figures_tail_text(column_labels[k], n)) +
           "</text>";
  return out;
}

}  // namespace ko::figures
