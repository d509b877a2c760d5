// The line chart: one or more curves over a common x axis, with an optional
// marked point (the user's own input and answer) and optional shaded bands
// where a text output keeps one value. The y scale is chosen here: linear
// with margins and outliers cut, or logarithmic over more than three decades.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "figures/svg/plot.h"

namespace ko::figures {

struct LineSeries {
  std::string name;  // shown in the legend only
  std::vector<std::optional<std::pair<double, double>>> points;  // absent: a gap
};

// One sample's label for shading; consecutive equal labels form one band.
struct BandMark {
  double x = 0;
  std::optional<std::string> label;
};

struct ChartMarker {
  bool present = false;
  double x = 0;
  double y = 0;
};

struct LineChartSpec {
  std::vector<LineSeries> series;
  std::vector<BandMark> bands;  // in increasing x
  double x_min = 0;
  double x_max = 1;
  std::string x_title;
  std::string y_title;
  ChartMarker marker;
  std::string marker_label;
  std::string marker_short_label;  // used when no place beside the point keeps the full label off the curves
  std::string heading;
  bool discrete = false;  // separate values: pad the x range, always draw dots
  bool log_x = false;
  // The series mark every break with an absent point: a curve breaks
  // nowhere else (not at a change of sign, however large its jump).
  bool breaks_marked = false;
};

// Whether values from lo to hi (the marker's among them) are drawn on a
// logarithmic scale: all positive, over more than three decades.
bool figures_log_values(double lo, double hi);

// The least and greatest values that a chart of the values ys (and of the
// marked value) shows inside its frame: on a linear scale, extremes far
// beyond the rest (a pole's last samples) are drawn past the frame's edges.
std::pair<double, double> figures_shown_values(const std::vector<double>& ys, std::optional<double> marked);

// The value scale a chart draws the values ys (and the marked value) on,
// as figures_line_chart chooses it.
PlotAxis figures_value_axis(const std::vector<double>& ys, std::optional<double> marked);

// Appends the chart body to `out`. Appends nothing and returns false when a
// scale has no finite span (values beyond the range of doubles).
bool figures_line_chart(std::string& out, const LineChartSpec& chart);

}  // namespace ko::figures
