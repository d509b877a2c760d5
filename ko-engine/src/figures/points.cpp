// Points and vectors in the plane (see answer_figures.h), both on one scale
// across and up: the rows of a two-column matrix input as points, or the
// two-entry vectors of the inputs and the answer as arrows from the origin.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/coerce.h"
#include "engine/text.h"
#include "figures/answer_figures.h"
#include "figures/svg/plot.h"
#include "figures/svg/text.h"
#include "figures/svg/text_width.h"

namespace ko::figures {

namespace {

constexpr size_t kMinPoints = 3, kMaxPoints = 400, kMaxSquareRows = 20, kSquaresDrawn = 40, kMaxVectors = 5;
constexpr const char* kPointClass[] = {"kop-d", "kop-d2", "kop-d3", "kop-d4"};

struct VectorItem {
  std::string name;
  double x = 0;
  double y = 0;
  bool answer = false;
};

struct PointSet {
  std::string name;
  std::vector<std::pair<double, double>> points;
};

std::optional<TypedInput> typed(const FigureContext& c, const std::string& name, const InputValue& value) {
  const InputRecord* r = input_record_named(c, name);
  if (!r || !r->spec) return std::nullopt;
  Result<TypedInput> t = coerce_input(*r->spec, value);
  if (!t.ok()) return std::nullopt;
  return std::move(t).value();
}

std::vector<std::pair<double, double>> pairs_of(const TypedInput::Matrix& m) {
  std::vector<std::pair<double, double>> out;
  for (const auto& row : m) out.emplace_back(row[0], row[1]);
  return out;
}

bool two_columns(const TypedInput::Matrix& m) { return !m.empty() && m.front().size() == 2; }

std::string sig(double x) { return figure_number(x, 4); }

std::string point_text(double x, double y) { return "(" + sig(x) + ", " + sig(y) + ")"; }

std::string p1(double x) { return fixed1(x); }

// What the points figure reads from the request and the answer.
struct PointsFigure {
  std::string points_name;
  std::vector<std::pair<double, double>> points;
  std::vector<std::string> labels;  // empty, or one per point
  std::string label_source;
  std::vector<PointSet> squares;
  std::vector<VectorItem> stars;
  std::optional<std::pair<double, double>> w;
  std::optional<double> b;
};

void read_labels(const FigureContext& c, PointsFigure& f) {
  size_t n = f.points.size();
  for (const FigureValue& v : c.values) {
    if (!v.value.is_array() || v.value.items().size() != n) continue;
    const JsonValue::Array& items = v.value.items();
    if (!std::all_of(items.begin(), items.end(), [](const JsonValue& i) { return i.is_number() || i.is_string(); }))
      continue;
    for (const JsonValue& i : items) f.labels.push_back(i.is_string() ? i.text() : sig(json_finite_number(i).value_or(0)));
    f.label_source = v.name;
    return;
  }
  for (const auto& [name, value] : c.inputs) {
    std::optional<TypedInput> t = typed(c, name, value);
    const auto* xs = t ? std::get_if<std::vector<double>>(&t->v) : nullptr;
    if (!xs || xs->size() != n) continue;
    for (double x : *xs) f.labels.push_back(sig(x));
    f.label_source = name;
    return;
  }
}

void read_squares(const FigureContext& c, PointsFigure& f) {
  for (const FigureValue& v : c.values)
    if (std::optional<NumberRows> m = figures_json_matrix(v.value); m && m->front().size() == 2)
      f.squares.push_back(PointSet{v.name, pairs_of(*m)});
  for (const auto& [name, value] : c.inputs) {
    std::optional<TypedInput> t = typed(c, name, value);
    const auto* m = t ? std::get_if<TypedInput::Matrix>(&t->v) : nullptr;
    if (m && two_columns(*m) && name != f.points_name && m->size() <= kMaxSquareRows)
      f.squares.push_back(PointSet{name, pairs_of(*m)});
  }
}

std::optional<FigureDrawing> draw_points(const FigureContext& c, PointsFigure& f) {
  std::vector<double> xs, ys;
  auto add = [&](double x, double y) { xs.push_back(x), ys.push_back(y); };
  for (auto [x, y] : f.points) add(x, y);
  for (const PointSet& s : f.squares)
    for (auto [x, y] : s.points) add(x, y);
  for (const VectorItem& v : f.stars) add(v.x, v.y);
  std::optional<EqualScale> scale = equal_scale_axes(xs, ys);
  if (!scale) return std::nullopt;
  const PlotAxis &xa = scale->x, &ya = scale->y;
  auto px = [&](double x) { return plot_map(xa, x); };
  auto py = [&](double y) { return plot_map(ya, y); };

  std::vector<std::string> distinct;  // the labels in order of first appearance
  for (const std::string& label : f.labels)
    if (std::find(distinct.begin(), distinct.end(), label) == distinct.end()) distinct.push_back(label);
  std::vector<LegendEntry> legend;
  if (!distinct.empty() && distinct.size() <= 4)
    for (size_t k = 0; k < distinct.size(); ++k) legend.push_back({f.label_source + " " + distinct[k], kPointClass[k]});

  FigureDrawing d;
  figures_axes(d.body, xa, ya, "First column", "Second column", c.answer_line, figures_legend_left(legend));
  figures_clip_group_open(d.body);
  if (f.w && f.b) {
    auto [w1, w2] = *f.w;
    double b = *f.b;
    std::optional<std::array<double, 4>> ends;
    if (std::fabs(w2) > 1e-300)
      ends = std::array<double, 4>{xa.min, -(w1 * xa.min + b) / w2, xa.max, -(w1 * xa.max + b) / w2};
    else if (std::fabs(w1) > 1e-300)
      ends = std::array<double, 4>{-b / w1, ya.min, -b / w1, ya.max};
    if (ends) {
      double a1 = px((*ends)[0]), a2 = py((*ends)[1]), b1 = px((*ends)[2]), b2 = py((*ends)[3]);
      if (std::isfinite(a1) && std::isfinite(a2) && std::isfinite(b1) && std::isfinite(b2))
        d.body += "<line class=\"kop-c4\" stroke-dasharray=\"6 4\" x1=\"" + p1(a1) + "\" y1=\"" + p1(a2) + "\" x2=\"" +
                  p1(b1) + "\" y2=\"" + p1(b2) + "\"/>";
    }
  }
  for (size_t i = 0; i < f.points.size(); ++i) {
    const char* cls = "kop-d";
    if (!f.labels.empty()) cls = kPointClass[(std::find(distinct.begin(), distinct.end(), f.labels[i]) - distinct.begin()) % 4];
    d.body += std::string("<circle class=\"") + cls + "\" cx=\"" + p1(px(f.points[i].first)) + "\" cy=\"" +
              p1(py(f.points[i].second)) + "\" r=\"5\"/>";
  }
  for (const PointSet& s : f.squares)
    for (size_t i = 0; i < s.points.size() && i < kSquaresDrawn; ++i)
      d.body += "<rect class=\"kop-k\" x=\"" + p1(px(s.points[i].first) - 6) + "\" y=\"" +
                p1(py(s.points[i].second) - 6) + "\" width=\"12\" height=\"12\"/>";
  for (const VectorItem& v : f.stars) {
    double x = px(v.x), y = py(v.y);
    auto at = [](double a, double b) { return p1(a) + "," + p1(b); };
    d.body += "<path class=\"kop-m\" d=\"M" + at(x, y - 9) + " L" + at(x + 8, y + 6) + " L" + at(x - 8, y - 3) + " L" +
              at(x + 8, y - 3) + " L" + at(x - 8, y + 6) + " Z\"/>";
  }
  d.body += "</g>";
  if (!legend.empty()) figures_legend(d.body, legend);
  d.title = "The points of " + f.points_name + " in the plane";
  d.description = "The " + std::to_string(f.points.size()) + " rows of " + f.points_name +
                  " as points (first column across, second up)";
  if (!f.labels.empty()) d.description += ", coloured by " + f.label_source;
  d.description += ".";
  for (const PointSet& s : f.squares)
    d.description += " Squares: " + s.name + " (" + std::to_string(s.points.size()) + " points).";
  for (const VectorItem& v : f.stars) d.description += " Star: " + v.name + " = " + point_text(v.x, v.y) + ".";
  if (f.w && f.b) d.description += " Line: where w.x + b = 0.";
  return d;
}

std::string unit_of(const FigureContext& c, const VectorItem& v) {
  if (v.answer) {
    for (const FigureValue& o : c.values)
      if (o.name == v.name) return o.unit;
    return {};
  }
  const InputRecord* r = input_record_named(c, v.name);
  return r ? r->unit : std::string();
}

// A vector's label as placed: its x with the text-anchor, and its baseline.
struct VectorLabel {
  Anchored at{0, "start"};
  double baseline = 0;
  Box box{0, 0, 0, 0};
};

// The label beside a vector's tip at (x, y) (the origin at height
// origin_y), of width w, that meets none of the boxes taken: up right of
// the tip, clear of the arrow that comes from the left, or, when the canvas
// has no room there, left of it on the side away from the arrow; else the
// other side across or up and down; else a row further off, and so on.
VectorLabel vector_label(double x, double y, double origin_y, double w, const std::vector<Box>& taken) {
  constexpr double kRow = 15;  // a label's height and a little room
  Anchored preferred = anchored_beside(x, 7, w);
  std::vector<Anchored> across{preferred};
  if (preferred.anchor[0] != 's' && x + 7 + w <= kCanvasWidth - kCanvasMargin) across.push_back({x + 7, "start"});
  if (preferred.anchor[0] != 'e' && x - 7 - w >= kCanvasMargin) across.push_back({x - 7, "end"});
  bool above = preferred.anchor[0] == 's' || y < origin_y;
  double near = above ? y - 7 : y + 17, far = above ? y + 17 : y - 7;
  auto place = [&](const Anchored& at, double baseline) {
    baseline = baseline_on_canvas(baseline, kValueStyle);
    return VectorLabel{at, baseline, text_box(at.x, at.anchor, baseline, w, kValueStyle).widened(2, 1)};
  };
  for (double row = 0; row * kRow < kCanvasHeight; ++row) {
    for (double base : {near, far}) {
      double baseline = base + (base < y ? -row : row) * kRow;
      for (const Anchored& at : across) {
        VectorLabel l = place(at, baseline);
        if (std::none_of(taken.begin(), taken.end(), [&](const Box& b) { return b.meets(l.box); })) return l;
      }
    }
  }
  return place(preferred, near);
}

// The vectors' labels, placed answers first (they are what was asked) and
// then the inputs, each clear of those placed before it.
std::vector<VectorLabel> vector_labels(const std::vector<VectorItem>& kept, const std::vector<std::string>& texts,
                                       const EqualScale& scale) {
  std::vector<VectorLabel> out(kept.size());
  std::vector<Box> taken;
  double origin_y = plot_map(scale.y, 0);
  for (bool answers : {true, false})
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].answer != answers) continue;
      double x = plot_map(scale.x, kept[i].x), y = plot_map(scale.y, kept[i].y);
      out[i] = vector_label(x, y, origin_y, text_width(texts[i], kValueStyle), taken);
      taken.push_back(out[i].box);
    }
  return out;
}

std::optional<FigureDrawing> draw_vectors(const FigureContext& c, std::vector<VectorItem> vectors) {
  for (const FigureValue& v : c.values)
    if (v.value.is_array() && v.value.items().size() == 2)
      if (auto xy = input_number_list(v.value.items())) vectors.push_back(VectorItem{v.name, (*xy)[0], (*xy)[1], true});
  auto first_answer = std::find_if(vectors.begin(), vectors.end(), [](const VectorItem& v) { return v.answer; });
  if (first_answer == vectors.end()) return std::nullopt;
  std::string unit = unit_of(c, *first_answer);
  std::vector<VectorItem> kept;
  std::vector<std::string> zeros;
  for (VectorItem& v : vectors) {
    if (unit_of(c, v) != unit) continue;
    if (v.x == 0 && v.y == 0)
      zeros.push_back(v.name);
    else
      kept.push_back(std::move(v));
  }
  if (kept.size() < 2 || std::none_of(kept.begin(), kept.end(), [](const VectorItem& v) { return v.answer; }))
    return std::nullopt;
  if (kept.size() > kMaxVectors) kept.resize(kMaxVectors);

  std::vector<double> xs{0}, ys{0};
  for (const VectorItem& v : kept) xs.push_back(v.x), ys.push_back(v.y);
  std::optional<EqualScale> scale = equal_scale_axes(xs, ys);
  if (!scale) return std::nullopt;
  FigureDrawing d;
  figures_axes(d.body, scale->x, scale->y, "First entry", "Second entry", c.answer_line);
  double origin_y = plot_map(scale->y, 0);
  std::string ox = p1(plot_map(scale->x, 0)), oy = p1(origin_y);
  static constexpr const char* kLine[] = {"kop-c", "kop-c2", "kop-c3"};
  static constexpr const char* kDot[] = {"kop-d", "kop-d2", "kop-d3"};
  std::vector<std::string> texts;
  for (const VectorItem& v : kept) texts.push_back(v.name + " " + point_text(v.x, v.y));
  std::vector<VectorLabel> labels = vector_labels(kept, texts, *scale);
  std::string listed;
  for (size_t i = 0; i < kept.size(); ++i) {
    const VectorItem& v = kept[i];
    double x = plot_map(scale->x, v.x), y = plot_map(scale->y, v.y);
    d.body += std::string("<line class=\"") + (v.answer ? kLine[i % 3] : "kop-c4") + "\" x1=\"" + ox + "\" y1=\"" + oy +
              "\" x2=\"" + p1(x) + "\" y2=\"" + p1(y) + "\"/>";
    d.body += std::string("<circle class=\"") + (v.answer ? kDot[i % 3] : "kop-d4") + "\" cx=\"" + p1(x) +
              "\" cy=\"" + p1(y) + "\" r=\"4.5\"/>";
    d.body += "<text class=\"kop-bt\" x=\"" + p1(labels[i].at.x) + "\" y=\"" + p1(labels[i].baseline) + "\"" +
              anchor_attribute(labels[i].at) + ">" + xml_escape(texts[i]) + "</text>";
    listed += (i ? ", " : "") + v.name + " = " + point_text(v.x, v.y);
  }
  d.title = "The vectors in the plane";
  d.description = "Each vector drawn from the origin: " + listed + " (answers drawn bold).";
  if (!zeros.empty()) d.description += " Zero (not drawn): " + join_texts(zeros, ", ") + ".";
  return d;
}

}  // namespace

std::optional<FigureDrawing> figures_points(const FigureContext& c) {
  std::vector<VectorItem> vectors;
  std::optional<PointsFigure> figure;
  for (const auto& [name, value] : c.inputs) {
    const InputRecord* r = input_record_named(c, name);
    if (r && r->type == "edges") return std::nullopt;
    std::optional<TypedInput> t = typed(c, name, value);
    if (!t) continue;
    if (const auto* xs = std::get_if<std::vector<double>>(&t->v); xs && xs->size() == 2) {
      vectors.push_back(VectorItem{name, (*xs)[0], (*xs)[1], false});
    } else if (const auto* m = std::get_if<TypedInput::Matrix>(&t->v);
               m && !figure && two_columns(*m) && m->size() >= kMinPoints && m->size() <= kMaxPoints) {
      figure.emplace();
      figure->points_name = name;
      figure->points = pairs_of(*m);
    }
  }
  if (!figure) return draw_vectors(c, std::move(vectors));
  read_labels(c, *figure);
  read_squares(c, *figure);
  for (const VectorItem& v : vectors) {
    if (v.name == "w" && !figure->w) figure->w = std::make_pair(v.x, v.y);
    if (v.name != "w") figure->stars.push_back(v);
  }
  for (const auto& [name, value] : c.inputs) {
    if (name != "b") continue;
    if (std::optional<std::string> text = figures::input_value_text(value))
      if (auto read = split_number_unit(*text)) figure->b = read->first;
    break;
  }
  return draw_points(c, *figure);
}

}  // namespace ko::figures
