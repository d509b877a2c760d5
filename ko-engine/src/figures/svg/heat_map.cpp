// The heat map body (see heat_map.h).
#include "figures/svg/heat_map.h"

#include <algorithm>
#include <cmath>

#include "figures/svg/plot.h"
#include "figures/svg/text.h"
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
  // Cells share their column's x and their row's y: each is written once.
  size_t widest = 0;
  for (const auto& row : rows) widest = std::max(widest, row.size());
  std::vector<std::string> xs, text_xs;
  for (size_t j = 0; j < widest; ++j) {
    double x = x0 + static_cast<double>(j) * s;
    xs.push_back(fixed1(x));
    if (values_shown) text_xs.push_back(fixed1(x + s / 2));
  }
  out.reserve(out.size() + rows.size() * widest * (values_shown ? 170 : 90) + 64 * (rows.size() + cols));

  for (size_t i = 0; i < rows.size(); ++i) {
    double y = kGridTop + static_cast<double>(i) * s;
    std::string ys = fixed1(y), text_y = values_shown ? fixed1(y + s / 2 + 0.35 * fs) : std::string();
    for (size_t j = 0; j < rows[i].size(); ++j) {
      double v = rows[i][j];
      out += "<rect class=\"";
      if (!std::isfinite(v)) {
        out.append("kop-f\" x=\"").append(xs[j]).append("\" y=\"").append(ys).append("\" width=\"");
        out.append(full).append("\" height=\"").append(full).append("\"/>");
        continue;
      }
      double opacity = m > 0 ? std::fabs(v) * 0.78 / m + 0.12 : 0.12;
      out.append(v < 0 ? "kop-hn" : "kop-hp").append("\" x=\"").append(xs[j]).append("\" y=\"").append(ys);
      out.append("\" width=\"").append(side).append("\" height=\"").append(side).append("\" fill-opacity=\"");
      out.append(num_format_fixed(opacity, 2)).append("\"/>");
      if (!values_shown) continue;
      out.append("<text class=\"kop-ht\" x=\"").append(text_xs[j]).append("\" y=\"").append(text_y);
      out.append("\" text-anchor=\"middle\" font-size=\"").append(fs_text).append("\">");
      out.append(xml_escape(figure_number(v, 3))).append("</text>");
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
