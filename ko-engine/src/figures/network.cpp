// The network figure (see answer_figures.h): the graph of an edge-list
// input, or of the edge lists an answer gives, with the nodes the answer
// names filled, the nodes other inputs name ringed and a computed value
// under each node.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/coerce.h"
#include "engine/text.h"
#include "figures/answer_figures.h"
#include "figures/svg/plot.h"
#include "figures/svg/text.h"

namespace ko::figures {

namespace {

constexpr size_t kMaxEdges = 60, kMaxNodes = 32, kMaxListItems = 64, kMaxWeightLabels = 30;

struct Point {
  double x = 0;
  double y = 0;
};

struct Graph {
  std::vector<Edge> edges;
  std::string source;
  bool from_input = false;
  std::vector<std::string> nodes;
  std::vector<Point> positions;
  bool at_coordinates = false;
  std::vector<std::string> answer_nodes;
  std::vector<std::string> input_nodes;
  std::string values_source;
  std::vector<std::string> node_values;  // empty, or one per node

  bool is_node(std::string_view name) const { return std::find(nodes.begin(), nodes.end(), name) != nodes.end(); }
};

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::optional<TypedInput> typed_input(const FigureContext& c, const std::string& name, const InputValue& value,
                                      std::string_view type) {
  const InputRecord* r = input_record_named(c, name);
  if (!r || r->type != type || !r->spec) return std::nullopt;
  Result<TypedInput> t = coerce_input(*r->spec, value);
  if (!t.ok()) return std::nullopt;
  return std::move(t).value();
}

bool edges_from_inputs(const FigureContext& c, Graph& g) {
  for (const auto& [name, value] : c.inputs) {
    std::optional<TypedInput> t = typed_input(c, name, value, "edges");
    if (!t) continue;
    const auto* edges = std::get_if<std::vector<Edge>>(&t->v);
    if (!edges) continue;
    if (edges->empty()) return false;
    g.edges = *edges;
    g.source = name;
    g.from_input = true;
    return true;
  }
  return false;
}

std::string end_name(const JsonValue& v) { return v.is_string() ? v.text() : json_write(v); }

// False when an edge list of the answer holds an item that is no edge.
bool edges_from_answer(const FigureContext& c, Graph& g) {
  for (const FigureValue& v : c.values) {
    if (v.name.find("edge") == std::string::npos || !v.value.is_array()) continue;
    const JsonValue::Array& items = v.value.items();
    for (size_t i = 0; i < items.size() && i < kMaxEdges; ++i) {
      const JsonValue& item = items[i];
      if (!item.is_array() || item.items().size() < 2) return false;
      g.edges.push_back(Edge{end_name(item.items()[0]), end_name(item.items()[1]), std::nullopt});
    }
    g.source = v.name;
  }
  return true;
}

void collect_nodes(Graph& g) {
  for (const Edge& e : g.edges)
    for (const std::string* n : {&e.u, &e.v})
      if (!contains(g.nodes, *n)) g.nodes.push_back(*n);
}

// A node name read as a row index: an optional "+" and decimal digits.
std::optional<uint64_t> row_index(std::string_view name) {
  if (!name.empty() && name[0] == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  uint64_t k = 0;
  for (char ch : name) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(ch - '0');
    if (k > (UINT64_MAX - d) / 10) return std::nullopt;
    k = k * 10 + d;
  }
  return k;
}

std::optional<std::vector<Point>> coordinates_from_inputs(const FigureContext& c, const Graph& g) {
  std::optional<std::vector<Point>> found;
  for (const auto& [name, value] : c.inputs) {
    std::optional<TypedInput> t = typed_input(c, name, value, "matrix");
    if (!t) continue;
    const auto* m = std::get_if<TypedInput::Matrix>(&t->v);
    if (!m || m->empty() || m->front().size() != 2) continue;
    std::vector<Point> points;
    for (const std::string& node : g.nodes) {
      std::optional<uint64_t> k = row_index(node);
      if (!k || *k >= m->size() || (*m)[*k].size() < 2) break;
      points.push_back(Point{(*m)[*k][0], (*m)[*k][1]});
    }
    if (points.size() == g.nodes.size()) found = std::move(points);
  }
  return found;
}

// A node name an answer item gives: a string, or a whole number in decimal.
std::optional<std::string> item_name(const JsonValue& item) {
  if (item.is_string()) return item.text();
  int64_t n = 0;
  if (item.is_number() && json_number_as_i64(item.text(), &n)) return std::to_string(n);
  return std::nullopt;
}

bool names_a_best_node(std::string_view name) {
  for (std::string_view w : {"best", "most", "node", "nearest", "farthest"})
    if (name.find(w) != std::string_view::npos) return true;
  return false;
}

void read_answer_nodes(const FigureContext& c, Graph& g) {
  for (const FigureValue& v : c.values) {
    if (v.value.is_array()) {
      const JsonValue::Array& items = v.value.items();
      if (items.empty() || items.size() > kMaxListItems) continue;
      std::vector<std::optional<std::string>> names;
      for (const JsonValue& item : items) names.push_back(item_name(item));
      bool all_numbers = std::all_of(items.begin(), items.end(), [](const JsonValue& i) { return json_finite_number(i); });
      bool all_nodes = std::all_of(names.begin(), names.end(), [&](const auto& n) { return n && g.is_node(*n); });
      if (items.size() == g.nodes.size() && all_numbers && g.node_values.empty() && !all_nodes) {
        g.values_source = v.name;
        for (const JsonValue& item : items) g.node_values.push_back(figure_number(*json_finite_number(item), 3));
      } else if (all_nodes && items.size() < g.nodes.size()) {
        for (const auto& n : names)
          if (!contains(g.answer_nodes, *n)) g.answer_nodes.push_back(*n);
      }
      continue;
    }
    std::optional<std::string> text;
    if (v.value.is_string()) text = v.value.text();
    int64_t n = 0;
    if (v.value.is_number() && json_number_as_i64(v.value.text(), &n)) text = std::to_string(n);
    if (text && g.is_node(*text) && names_a_best_node(v.name)) g.answer_nodes.push_back(*text);
  }
}

std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find_first_of(",; ", i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = trim_white_space(text.substr(i, end - i));
    if (!piece.empty()) out.emplace_back(piece);
    i = end + 1;
  }
  return out;
}

void read_input_nodes(const FigureContext& c, Graph& g) {
  for (const auto& [name, value] : c.inputs) {
    if (name == g.source) continue;
    const InputRecord* r = input_record_named(c, name);
    if (!r) continue;
    std::string text = figures::input_value_text(value).value_or("");
    std::vector<std::string> tokens;
    if (r->type == "number")
      tokens.emplace_back(trim_white_space(text));
    else if (r->type == "text" || r->type == "integer" || r->type == "vector")
      tokens = split_names(text);
    else
      continue;
    if (tokens.empty() || tokens.size() >= g.nodes.size()) continue;
    if (!std::all_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return g.is_node(t); })) continue;
    for (const std::string& t : tokens)
      if (!contains(g.input_nodes, t)) g.input_nodes.push_back(t);
  }
}

std::vector<Point> ellipse_positions(size_t n) {
  std::vector<Point> out;
  for (size_t i = 0; i < n; ++i) {
    double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n) - std::numbers::pi / 2;
    out.push_back(Point{300 + 136.25 * std::cos(t), 165 + 109 * std::sin(t)});
  }
  return out;
}

void widen(double& lo, double& hi) {
  if (hi > lo && std::isfinite(hi - lo)) return;
  double pad = lo == 0 ? 1 : 0.1 * std::fabs(lo);
  lo -= pad;
  hi += pad;
}

// The given coordinates on the canvas, one scale in both directions.
std::vector<Point> placed(const std::vector<Point>& points) {
  double xlo = HUGE_VAL, xhi = -HUGE_VAL, ylo = HUGE_VAL, yhi = -HUGE_VAL;
  for (const Point& p : points)
    xlo = std::min(xlo, p.x), xhi = std::max(xhi, p.x), ylo = std::min(ylo, p.y), yhi = std::max(yhi, p.y);
  double span = std::max({xhi - xlo, yhi - ylo, 1e-300});
  double cx = (xlo + xhi) / 2, cy = (ylo + yhi) / 2;
  double half = 0.58 * span, halfx = half * 408 / 234;
  double x0 = cx - halfx, x1 = cx + halfx, y0 = cy - half, y1 = cy + half;
  widen(x0, x1);
  widen(y0, y1);
  std::vector<Point> out;
  for (const Point& p : points)
    out.push_back(Point{96 + 408 * (p.x - x0) / (x1 - x0), 278 - 234 * (p.y - y0) / (y1 - y0)});
  return out;
}

bool all_finite(const std::vector<Point>& points) {
  return std::all_of(points.begin(), points.end(),
                     [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

std::string body_of(const FigureContext& c, const Graph& g) {
  std::string out;
  figures_title_text(out, c.answer_line);
  auto at = [&](const std::string& name) {
    return g.positions[std::find(g.nodes.begin(), g.nodes.end(), name) - g.nodes.begin()];
  };
  bool weights_shown = g.edges.size() <= kMaxWeightLabels;
  for (const Edge& e : g.edges) {
    Point a = at(e.u), b = at(e.v);
    out += "<line class=\"kop-k\" x1=\"" + fixed1(a.x) + "\" y1=\"" + fixed1(a.y) + "\" x2=\"" + fixed1(b.x) +
           "\" y2=\"" + fixed1(b.y) + "\"/>";
    if (weights_shown && e.weight)
      out += "<text class=\"kop-vt\" x=\"" + fixed1((a.x + b.x) / 2 + 4) + "\" y=\"" + fixed1((a.y + b.y) / 2 - 4) +
             "\" text-anchor=\"middle\">" + xml_escape(figure_number(*e.weight, 4)) + "</text>";
  }
  double r = g.nodes.size() <= 16 ? 13 : 9;
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    const Point& p = g.positions[i];
    std::string cx = fixed1(p.x), cy = fixed1(p.y);
    if (contains(g.input_nodes, g.nodes[i]))
      out += "<circle class=\"kop-k\" cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"" + fixed1(r + 5) + "\"/>";
    out += std::string("<circle class=\"") + (contains(g.answer_nodes, g.nodes[i]) ? "kop-d" : "kop-d4") +
           "\" cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"" + (r == 13 ? "13" : "9") + "\"/>";
    out += "<text class=\"kop-bt\" x=\"" + cx + "\" y=\"" + fixed1(p.y + 4.5) + "\" text-anchor=\"middle\">" +
           xml_escape(truncate_chars(g.nodes[i], 4)) + "</text>";
    if (!g.node_values.empty())
      out += "<text class=\"kop-vt\" x=\"" + cx + "\" y=\"" + fixed1(p.y + r + 15) + "\" text-anchor=\"middle\">" +
             xml_escape(g.node_values[i]) + "</text>";
  }
  return out;
}

}  // namespace

std::optional<FigureDrawing> figures_network(const FigureContext& c) {
  Graph g;
  if (!edges_from_inputs(c, g)) {
    if (c.values.empty() || !edges_from_answer(c, g)) return std::nullopt;
  }
  if (g.edges.empty() || g.edges.size() > kMaxEdges) return std::nullopt;
  collect_nodes(g);
  if (g.nodes.size() > kMaxNodes) return std::nullopt;
  std::optional<std::vector<Point>> coords = coordinates_from_inputs(c, g);
  read_answer_nodes(c, g);
  read_input_nodes(c, g);
  if (coords) {
    g.positions = placed(*coords);
    g.at_coordinates = all_finite(g.positions);
  }
  // Coordinates beyond the doubles' range leave no finite place: the ellipse then.
  if (!g.at_coordinates) g.positions = ellipse_positions(g.nodes.size());

  FigureDrawing d;
  d.body = body_of(c, g);
  if (g.from_input)
    d.title = "The network of " + g.source + " (" + std::to_string(g.nodes.size()) + " nodes, " +
              std::to_string(g.edges.size()) + " edges)";
  else
    d.title = "The computed " + g.source + " as a graph";
  bool weighted = std::any_of(g.edges.begin(), g.edges.end(), [](const Edge& e) { return e.weight.has_value(); });
  d.description = "The " + std::to_string(g.edges.size()) + " edges as given" +
                  (weighted ? " (weights written on them)" : "") + ", drawn " +
                  (g.at_coordinates ? "at the given coordinates" : "with the nodes on a circle") + ".";
  if (!g.answer_nodes.empty()) d.description += " Filled: nodes named by the answer (" + join_texts(g.answer_nodes, ", ") + ").";
  if (!g.input_nodes.empty()) d.description += " Ringed: nodes named in the inputs (" + join_texts(g.input_nodes, ", ") + ").";
  if (!g.node_values.empty()) d.description += " Under each node: its " + g.values_source + ".";
  return d;
}

}  // namespace ko::figures
