// Truth tables and Karnaugh maps (see truth_table_svg.h).
#include "figures/svg/truth_table_svg.h"

#include <algorithm>
#include <cmath>

#include "engine/text.h"
#include "figures/svg/plot.h"
#include "figures/svg/text.h"
#include "py/num.h"

namespace ko::figures {

namespace {

// The height the rows of a Karnaugh map may take.
constexpr double kMapHeight = 264;

// A font size in its shortest exact form ("14", "12.705882352941178").
std::string font_size(double f) { return num_format_positional(f); }

bool counts_true(double v) { return v != 0; }

std::string cell_class(double v) { return counts_true(v) ? "kop-b" : "kop-b4"; }

std::string names_joined(const std::vector<std::string>& names, size_t from, size_t to) {
  return join_texts(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(from),
                                             names.begin() + static_cast<std::ptrdiff_t>(to)),
                    " ");
}

}  // namespace

std::string figures_bit_text(uint64_t value, size_t n) {
  std::string out;
  for (size_t i = n; i-- > 0;) out += (i < 64 && (value >> i) & 1) ? '1' : '0';
  return out;
}

std::vector<bool> figures_assignment_bits(uint64_t r, size_t n) {
  std::vector<bool> out;
  for (size_t i = 0; i < n; ++i) {
    size_t bit = n - 1 - i;
    out.push_back(bit < 64 && ((r >> bit) & 1));
  }
  return out;
}

std::vector<std::string> figures_assignment_texts(const std::vector<std::string>& variables,
                                                  const std::vector<bool>& bits) {
  std::vector<std::string> out;
  for (size_t i = 0; i < variables.size() && i < bits.size(); ++i)
    out.push_back(variables[i] + " = " + (bits[i] ? "1" : "0"));
  return out;
}

bool figures_variable_value(const std::vector<std::string>& variables, const std::vector<bool>& bits,
                            std::string_view name) {
  for (size_t i = 0; i < variables.size() && i < bits.size(); ++i)
    if (variables[i] == name) return bits[i];
  return false;
}

std::string figures_substitute_formula(std::string_view text, const std::vector<VariableOccurrence>& occurrences,
                                       const std::function<bool(std::string_view)>& bit_of,
                                       std::string_view true_text, std::string_view false_text) {
  std::string out;
  size_t pos = 0;
  for (const VariableOccurrence& o : occurrences) {
    if (o.start < pos || o.end > text.size()) continue;
    out += text.substr(pos, o.start - pos);
    out += bit_of(o.name) ? true_text : false_text;
    pos = o.end;
  }
  out += text.substr(pos);
  return out;
}

bool figures_columns_sparse(const std::vector<TruthColumn>& columns) {
  for (const TruthColumn& c : columns)
    if (std::count_if(c.values.begin(), c.values.end(), [](const auto& v) { return v.has_value(); }) >= 2)
      return false;
  return true;
}

void figures_truth_table_svg(std::string& out, const std::vector<std::string>& variables,
                             const std::vector<TruthColumn>& columns, std::optional<size_t> ringed,
                             std::string_view heading) {
  size_t n = variables.size();
  size_t rows = size_t{1} << n;
  double h = std::min(300.0 / static_cast<double>(rows + 1), 24.0);
  double table_h = h * static_cast<double>(rows + 1);
  double y0 = (300 - table_h) / 2 + 34;
  size_t cells = n + columns.size();
  double w = std::min(440.0 / static_cast<double>(cells), 72.0);
  double table_w = static_cast<double>(cells) * w;
  double x0 = (520 - table_w) / 2;
  std::string f = font_size(std::clamp(0.72 * h, 8.0, 14.0));
  double t = 0.72 * h;
  auto text_attrs = [&](double x, double y) {
    return "\" x=\"" + fixed1(x) + "\" y=\"" + fixed1(y) + "\" text-anchor=\"middle\" font-size=\"" + f + "\">";
  };

  figures_title_text(out, heading);
  size_t clip = std::max<size_t>(static_cast<size_t>(std::floor(w / 6.8)), 3);
  for (size_t j = 0; j < cells; ++j) {
    const std::string& name = j < n ? variables[j] : columns[j - n].name;
    out += "<text class=\"kop-bt" + text_attrs((static_cast<double>(j) + 0.5) * w + x0, y0 + t) +
           xml_escape(truncate_chars(name, clip)) + "</text>";
  }
  double xs = static_cast<double>(n) * w + x0;
  out += "<line class=\"kop-g\" x1=\"" + fixed1(xs) + "\" y1=\"" + fixed1(y0) + "\" x2=\"" + fixed1(xs) + "\" y2=\"" +
         fixed1(y0 + table_h) + "\"/>";
  out += "<line class=\"kop-g\" x1=\"" + fixed1(x0) + "\" y1=\"" + fixed1(y0 + h) + "\" x2=\"" + fixed1(x0 + table_w) +
         "\" y2=\"" + fixed1(y0 + h) + "\"/>";
  for (size_t u = 0; u < rows; ++u) {
    double top = static_cast<double>(u + 1) * h + y0;
    for (size_t j = 0; j < n; ++j)
      out += "<text class=\"kop-t" + text_attrs((static_cast<double>(j) + 0.5) * w + x0, top + t) +
             ((u >> (n - 1 - j)) & 1 ? "1" : "0") + "</text>";
    for (size_t k = 0; k < columns.size(); ++k) {
      double cx = static_cast<double>(k) * w + xs;
      const std::vector<std::optional<double>>& values = columns[k].values;
      if (u < values.size() && values[u]) {
        double v = *values[u];
        out += "<rect class=\"" + cell_class(v) + "\" x=\"" + fixed1(cx + 3) + "\" y=\"" + fixed1(top + 1) +
               "\" width=\"" + fixed1(w - 6) + "\" height=\"" + fixed1(h - 2) + "\"/>";
        out += "<text class=\"kop-bt" + text_attrs(cx + w / 2, top + t) + xml_escape(figure_number(v, 4)) + "</text>";
      } else {
        out += "<text class=\"kop-t" + text_attrs(cx + w / 2, top + t) + "-</text>";
      }
    }
    if (ringed && *ringed == u)
      out += "<rect class=\"kop-k\" x=\"" + fixed1(x0 - 2) + "\" y=\"" + fixed1(top) + "\" width=\"" +
             fixed1(table_w + 4) + "\" height=\"" + fixed1(h) + "\"/>";
  }
}

void figures_karnaugh_svg(std::string& out, const std::vector<std::string>& variables,
                          const std::vector<std::optional<double>>& values, std::optional<size_t> ringed,
                          std::string_view heading) {
  size_t n = variables.size();
  size_t r = n / 2, c = n - r;
  size_t row_count = size_t{1} << r, col_count = size_t{1} << c;
  // The rows start at y 74 and must end on the 340-high canvas: eight rows
  // of the 380 / 8 the width allows would run 114 units past its bottom.
  double s = std::min({380.0 / static_cast<double>(col_count), kMapHeight / static_cast<double>(row_count), 48.0});
  double fv = std::clamp(0.4 * s, 8.0, 14.0);
  std::string f = font_size(fv);
  figures_title_text(out, heading);
  double x0 = (380 - static_cast<double>(col_count) * s) / 2 + 120;
  double xc = x0 + static_cast<double>(col_count) * s / 2;
  out += "<text class=\"kop-l\" x=\"" + fixed1(xc) + "\" y=\"48\" text-anchor=\"middle\">" +
         xml_escape(names_joined(variables, r, n)) + "</text>";
  out += "<text class=\"kop-l\" x=\"" + fixed1(x0 - 40) + "\" y=\"68.0\" text-anchor=\"end\">" +
         xml_escape(names_joined(variables, 0, r)) + "</text>";
  for (size_t u = 0; u < col_count; ++u)
    out += "<text class=\"kop-lt\" x=\"" + fixed1((static_cast<double>(u) + 0.5) * s + x0) +
           "\" y=\"68.0\" text-anchor=\"middle\">" + figures_bit_text(u ^ (u >> 1), c) + "</text>";
  std::string side = fixed1(s - 2);
  for (size_t v = 0; v < row_count; ++v) {
    double top = static_cast<double>(v) * s + 74;
    double mid = top + s / 2;
    size_t gv = v ^ (v >> 1);
    out += "<text class=\"kop-lt\" x=\"" + fixed1(x0 - 6) + "\" y=\"" + fixed1(mid + 4) + "\" text-anchor=\"end\">" +
           figures_bit_text(gv, r) + "</text>";
    for (size_t u = 0; u < col_count; ++u) {
      size_t index = (u ^ (u >> 1)) | (gv << c);
      double cx = static_cast<double>(u) * s + x0;
      std::string box = "\" x=\"" + fixed1(cx) + "\" y=\"" + fixed1(top) + "\" width=\"" + side + "\" height=\"" +
                        side + "\"/>";
      if (index < values.size() && values[index]) {
        double value = *values[index];
        out += "<rect class=\"" + cell_class(value) + box;
        out += "<text class=\"kop-bt\" x=\"" + fixed1(cx + s / 2 - 1) + "\" y=\"" + fixed1(mid + 0.35 * fv) +
               "\" text-anchor=\"middle\" font-size=\"" + f + "\">" + xml_escape(figure_number(value, 4)) + "</text>";
      } else {
        out += "<rect class=\"kop-f" + box;
      }
      if (ringed && *ringed == index)
        out += "<rect class=\"kop-k\" x=\"" + fixed1(cx - 2) + "\" y=\"" + fixed1(top - 2) + "\" width=\"" +
               fixed1(s + 2) + "\" height=\"" + fixed1(s + 2) + "\"/>";
    }
  }
}

}  // namespace ko::figures
