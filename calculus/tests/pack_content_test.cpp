// The Calculus model's embedded pack: its text layout, its capability
// records against the capability table, and its documented questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pack.h"
#include "json/json.h"
#include "lib/pack_text.h"

namespace ko::calculus {
namespace {

// What the pack holds; every figure follows from the capability records.
struct Totals {
  int procedures, forms, solved_forms, refused_forms;
  int inputs, number_inputs, text_inputs, integer_inputs, vector_inputs, choice_inputs;
  int outputs, number_outputs, vector_outputs, text_outputs;
  int questions, templates, templates_also_questions, checks;
  int topics, topic_first_parts, primary_not_first;
};
constexpr Totals kTotals{
    71, 209, 161, 48,
    216, 106, 81, 16, 11, 2,
    132, 114, 12, 6,
    204, 120, 115, 324,
    34, 14, 6};

// One row per capability: key, name, topic, inputs in order as symbol:type,
// outputs in order as symbol (kind number) or symbol:kind.
struct CapRow {
  const char* key;
  const char* name;
  const char* topic;
  const char* inputs;
  const char* outputs;
};

const CapRow kCaps[] = {
    {"arc_length", "Arc length of a graph", "integrals / arc length", "f:text a:number b:number", "arc_length"},
    {"area_between_curves", "Area between two curves", "integrals / area", "f:text g:text a:number b:number", "area net_integral crossings:vector"},
    {"area_enclosed_curves", "Area enclosed by two curves", "integrals / area", "f:text g:text", "area x_left x_right intersections:vector"},
    {"arithmetic_series_sum", "Sum of an arithmetic series", "series", "a1:number d:number n:integer", "sum last_term"},
    {"average_rate_of_change", "Average rate of change", "derivatives / rates of change", "f:text a:number b:number", "average_rate fa fb"},
    {"average_value", "Average value of a function", "integrals / applications", "f:text a:number b:number", "average_value integral"},
    {"bessel_j", "Bessel function of the first kind", "special functions", "n:integer x:number", "J"},
    {"beta_function", "Beta function", "special functions", "a:number b:number", "beta"},
    {"centroid_region", "Centroid of a region under a curve", "integrals / centroids", "f:text a:number b:number", "area x_bar y_bar"},
    {"chebyshev_polynomial", "Chebyshev polynomial", "special functions / orthogonal polynomials", "n:integer x:number", "T"},
    {"critical_points_classify", "Critical points and their classification", "derivatives / optimization", "f:text", "critical_points:vector local_maxima:vector local_minima:vector"},
    {"curl", "Curl", "vector calculus", "P:text Q:text R:text p:vector", "curl:vector"},
    {"curvature", "Curvature of a graph", "derivatives / curvature", "f:text a:number", "curvature radius_of_curvature"},
    {"definite_integral", "Definite integral", "integrals", "f:text a:number b:number", "integral"},
    {"derivative_at_point", "Derivative at a point", "derivatives", "f:text a:number", "derivative derivative_expression:text"},
    {"directional_derivative", "Directional derivative", "multivariable calculus", "f:text p:vector u:vector", "directional_derivative"},
    {"disk_volume", "Volume of revolution (disk method)", "integrals / volumes of revolution", "f:text a:number b:number", "volume"},
    {"divergence", "Divergence", "vector calculus", "P:text Q:text R:text p:vector", "divergence"},
    {"divergence_theorem_box", "Outward flux through a box (divergence theorem)", "vector calculus", "P:text Q:text R:text x0:number x1:number y0:number y1:number z0:number z1:number", "flux"},
    {"double_integral_rectangle", "Double integral over a rectangle", "multiple integrals", "f:text a:number b:number c:number d:number", "integral"},
    {"double_integral_region", "Double integral over a region", "multiple integrals", "f:text a:number b:number g1:text g2:text", "integral"},
    {"error_function", "Error function", "special functions", "x:number", "erf erfc"},
    {"extrema_on_interval", "Absolute extrema on a closed interval", "derivatives / optimization", "f:text a:number b:number", "absolute_max absolute_min critical_points:vector"},
    {"fourier_coefficients", "Fourier coefficients", "Fourier series", "f:text L:number k:integer", "a0 a_k b_k"},
    {"ftc_derivative", "Derivative of an integral (fundamental theorem)", "integrals", "f:text a:number g:text x0:number", "derivative"},
    {"gamma_function", "Gamma function", "special functions", "x:number", "gamma"},
    {"gauss_legendre", "Gauss-Legendre quadrature", "numerical integration", "f:text a:number b:number n:integer", "approximation exact error"},
    {"geometric_partial_sum", "Partial sum of a geometric series", "series", "a:number r:number n:integer", "sum"},
    {"geometric_series_sum", "Sum of an infinite geometric series", "series", "a:number r:number", "sum"},
    {"gradient", "Gradient", "multivariable calculus", "f:text p:vector", "gradient:vector magnitude"},
    {"greens_theorem", "Green's theorem on a rectangle", "vector calculus", "P:text Q:text a:number b:number c:number d:number", "circulation double_integral"},
    {"hessian_classification", "Second derivative test (two variables)", "multivariable calculus / optimization", "f:text p:vector", "fxx fxy fyy D classification:text"},
    {"implicit_derivative", "Implicit differentiation", "derivatives", "F:text p:vector", "dy_dx"},
    {"improper_integral", "Improper integral to infinity", "integrals / improper integrals", "f:text a:number", "integral"},
    {"inflection_points", "Inflection points", "derivatives / concavity", "f:text", "inflection_points:vector"},
    {"jacobian_determinant", "Jacobian determinant", "multivariable calculus / change of variables", "xu:text yv:text p:vector", "jacobian"},
    {"laplacian", "Laplacian", "vector calculus", "f:text p:vector", "laplacian"},
    {"left_riemann_sum", "Left Riemann sum", "integrals / Riemann sums", "f:text a:number b:number n:integer", "approximation"},
    {"legendre_polynomial", "Legendre polynomial", "special functions / orthogonal polynomials", "n:integer x:number", "P"},
    {"limit_at_infinity", "Limit at infinity", "limits", "f:text", "limit"},
    {"limit_at_point", "Limit at a point", "limits", "f:text a:number", "limit"},
    {"line_integral_scalar", "Line integral with respect to arc length", "vector calculus", "f:text xt:text yt:text t0:number t1:number", "line_integral"},
    {"line_integral_vector", "Line integral of a vector field", "vector calculus", "P:text Q:text xt:text yt:text t0:number t1:number", "line_integral"},
    {"linear_approximation", "Linear approximation", "derivatives / linearization", "f:text a:number x1:number", "approximation actual error slope"},
    {"mean_value_theorem", "Mean value theorem", "derivatives", "f:text a:number b:number", "secant_slope c_values:vector"},
    {"midpoint_rule", "Midpoint rule", "numerical integration", "f:text a:number b:number n:integer", "approximation exact error"},
    {"newton_method", "Newton's method", "numerical methods / root finding", "f:text x0:number n:integer", "x_n f_x_n iterates:vector"},
    {"normal_line", "Normal line", "derivatives / tangent and normal lines", "f:text a:number", "slope intercept y0"},
    {"nth_derivative_at_point", "Higher derivative at a point", "derivatives", "f:text n:integer a:number", "nth_derivative nth_derivative_expression:text"},
    {"numerical_derivative", "Finite-difference derivative", "numerical differentiation", "f:text a:number h:number method:choice", "approximation exact error"},
    {"parametric_arc_length", "Arc length of a parametric curve", "parametric curves", "xt:text yt:text t0:number t1:number", "arc_length"},
    {"parametric_slope", "Slope and concavity of a parametric curve", "parametric curves", "xt:text yt:text t0:number", "dy_dx d2y_dx2"},
    {"partial_derivative", "Partial derivative", "multivariable calculus", "f:text var:choice p:vector", "partial"},
    {"polar_area", "Area in polar coordinates", "polar curves", "r:text al:number be:number", "area"},
    {"ratio_test", "Ratio test", "series", "a:text", "ratio_limit verdict:text"},
    {"regularized_gamma", "Regularized incomplete gamma functions", "special functions", "a:number x:number", "P Q"},
    {"riemann_zeta", "Riemann zeta function", "special functions / series", "s:number", "zeta"},
    {"right_riemann_sum", "Right Riemann sum", "integrals / Riemann sums", "f:text a:number b:number n:integer", "approximation"},
    {"second_derivative_at_point", "Second derivative at a point", "derivatives", "f:text a:number", "second_derivative second_derivative_expression:text"},
    {"series_sum", "Sum of an infinite series", "series", "a:text k:integer", "sum"},
    {"shell_volume", "Volume of revolution (shell method)", "integrals / volumes of revolution", "f:text a:number b:number", "volume"},
    {"simpson_rule", "Simpson's rule", "numerical integration", "f:text a:number b:number n:integer", "approximation exact error"},
    {"surface_area_graph", "Surface area of a graph", "multiple integrals", "f:text a:number b:number c:number d:number", "surface_area"},
    {"surface_area_revolution", "Surface area of revolution", "integrals / surface area", "f:text a:number b:number", "surface_area"},
    {"tangent_line", "Tangent line", "derivatives / tangent and normal lines", "f:text a:number", "slope intercept y0 equation:text"},
    {"tangent_plane", "Tangent plane", "multivariable calculus", "f:text p:vector", "z0 fx fy c"},
    {"taylor_polynomial", "Taylor polynomial", "series / Taylor", "f:text a:number n:integer x1:number", "coefficients:vector value function_value error"},
    {"trapezoid_rule", "Trapezoidal rule", "numerical integration", "f:text a:number b:number n:integer", "approximation exact error"},
    {"triple_integral_box", "Triple integral over a box", "multiple integrals", "f:text x0:number x1:number y0:number y1:number z0:number z1:number", "integral"},
    {"velocity_acceleration", "Velocity and acceleration from position", "derivatives / motion", "s:text t0:number", "velocity acceleration speed position"},
    {"washer_volume", "Volume of revolution (washer method)", "integrals / volumes of revolution", "f:text g:text a:number b:number", "volume"},
};

// The six capabilities whose main output is not their first.
const std::map<std::string, std::string> kPrimaryNotFirst = {
    {"centroid_region", "x_bar"},          {"fourier_coefficients", "b_k"}, {"gradient", "magnitude"},
    {"hessian_classification", "D"},       {"tangent_plane", "c"},          {"taylor_polynomial", "value"},
};

// Inputs limited beyond the text length: integer ranges, vector lengths
// ("lo hi") and the texts of choice inputs.
struct LimitRow {
  const char* key;
  const char* symbol;
  const char* type;
  const char* limits;
};

const LimitRow kLimits[] = {
    {"arithmetic_series_sum", "n", "integer", "1 1000000"},
    {"bessel_j", "n", "integer", "0 50"},
    {"chebyshev_polynomial", "n", "integer", "0 500"},
    {"curl", "p", "vector", "3 3"},
    {"directional_derivative", "p", "vector", "2 3"},
    {"directional_derivative", "u", "vector", "2 3"},
    {"divergence", "p", "vector", "3 3"},
    {"fourier_coefficients", "k", "integer", "1 50"},
    {"gauss_legendre", "n", "integer", "1 64"},
    {"geometric_partial_sum", "n", "integer", "1 500"},
    {"gradient", "p", "vector", "2 3"},
    {"hessian_classification", "p", "vector", "2 2"},
    {"implicit_derivative", "p", "vector", "2 2"},
    {"jacobian_determinant", "p", "vector", "2 2"},
    {"laplacian", "p", "vector", "2 3"},
    {"left_riemann_sum", "n", "integer", "1 100000"},
    {"legendre_polynomial", "n", "integer", "0 200"},
    {"midpoint_rule", "n", "integer", "1 100000"},
    {"newton_method", "n", "integer", "1 50"},
    {"nth_derivative_at_point", "n", "integer", "1 12"},
    {"numerical_derivative", "method", "choice", "forward backward central"},
    {"partial_derivative", "var", "choice", "x y z"},
    {"partial_derivative", "p", "vector", "2 3"},
    {"right_riemann_sum", "n", "integer", "1 100000"},
    {"series_sum", "k", "integer", "0 1000"},
    {"simpson_rule", "n", "integer", "1 100000"},
    {"tangent_plane", "p", "vector", "2 2"},
    {"taylor_polynomial", "n", "integer", "0 12"},
    {"trapezoid_rule", "n", "integer", "1 100000"},
};

const ModelPack& pack() {
  static const ModelPack loaded = [] {
    auto r = pack_load(calculus_pack_text());
    if (!r.ok()) {
      ADD_FAILURE() << "the pack does not load: " << r.err().msg;
      return ModelPack{};
    }
    return std::move(*r);
  }();
  return loaded;
}

const JsonValue& raw_pack() {
  static const JsonValue parsed = [] {
    auto r = json_parse(calculus_pack_text());
    if (!r.ok()) {
      ADD_FAILURE() << r.err().msg;
      return JsonValue();
    }
    return std::move(*r);
  }();
  return parsed;
}

const CapRow* cap_row(std::string_view key) {
  for (const auto& row : kCaps)
    if (key == row.key) return &row;
  return nullptr;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A question split into its number tokens (runs of digits with an optional
// decimal part) and the texts between them.
struct NumberSplit {
  std::vector<std::string> texts;
  std::vector<std::string> numbers;
};

NumberSplit split_numbers(std::string_view q) {
  NumberSplit out;
  std::string text;
  size_t i = 0;
  auto digit = [&](size_t k) { return k < q.size() && std::isdigit(static_cast<unsigned char>(q[k])); };
  while (i < q.size()) {
    if (!digit(i)) {
      text += q[i++];
      continue;
    }
    size_t j = i;
    while (digit(j)) ++j;
    if (j < q.size() && q[j] == '.' && digit(j + 1)) {
      ++j;
      while (digit(j)) ++j;
    }
    out.texts.push_back(std::move(text));
    text.clear();
    out.numbers.emplace_back(q.substr(i, j - i));
    i = j;
  }
  out.texts.push_back(std::move(text));
  return out;
}

// Number tokens in which two questions differ, or -1 when they differ in more
// than numbers.
int number_tokens_changed(std::string_view a, std::string_view b) {
  NumberSplit x = split_numbers(a), y = split_numbers(b);
  if (x.texts != y.texts || x.numbers.size() != y.numbers.size()) return -1;
  int changed = 0;
  for (size_t i = 0; i < x.numbers.size(); ++i) changed += x.numbers[i] != y.numbers[i];
  return changed;
}

std::string text_member(const JsonValue& v, std::string_view name) {
  const JsonValue* m = v.find(name);
  return m && m->is_string() ? m->text() : std::string();
}

std::vector<std::string> member_names(const JsonValue& v) {
  std::vector<std::string> out;
  for (const auto& m : v.members()) out.push_back(m.first);
  return out;
}

bool is_float_text(const std::string& t) { return t.find_first_of(".eE") != std::string::npos; }

// Why a documented value does not fit its input, or "" when it does.
std::string value_fault(const InputSpec& in, const JsonValue& v) {
  if (in.type == "number") {
    if (!v.is_number() || !is_float_text(v.text())) return "a number written as a float";
  } else if (in.type == "integer") {
    int64_t n = 0;
    if (!v.is_number() || !json_number_as_i64(v.text(), &n)) return "an integer";
    if (in.min && static_cast<double>(n) < in.min->value) return "at least the minimum";
    if (in.max && static_cast<double>(n) > in.max->value) return "at most the maximum";
  } else if (in.type == "vector") {
    if (!v.is_array()) return "a list";
    for (const auto& x : v.items())
      if (!x.is_number() || !is_float_text(x.text())) return "a list of floats";
    if (in.min_length && v.items().size() < *in.min_length) return "long enough";
    if (in.max_length && v.items().size() > *in.max_length) return "short enough";
  } else if (in.type == "text") {
    if (!v.is_string() || v.text().empty() || v.text().size() > 300) return "a text of 1 to 300 characters";
  } else if (in.type == "choice") {
    if (!v.is_string() || !contains(in.choices, v.text())) return "one of the choices";
  } else {
    return "of a known type";
  }
  return "";
}

// Checks that the inputs object of a form or of a variant names every input
// of its capability once, each with a value of the input's type.
void expect_inputs_fit(const Procedure& p, const JsonValue& inputs, const std::string& where) {
  ASSERT_TRUE(inputs.is_object()) << where;
  std::vector<std::string> names = member_names(inputs), symbols;
  for (const auto& in : p.inputs) symbols.push_back(in.symbol);
  std::sort(symbols.begin(), symbols.end());
  EXPECT_EQ(names, symbols) << where;
  for (const auto& in : p.inputs) {
    const JsonValue* v = inputs.find(in.symbol);
    if (!v) continue;
    std::string fault = value_fault(in, *v);
    EXPECT_EQ(fault, "") << where << ": " << in.symbol << " " << json_write(*v) << " is not " << fault;
  }
}

// ---------------------------------------------------------------------------

TEST(CalculusPackText, IsOneAsciiLineWithSortedKeysAndBlankSeparators) {
  std::string_view text = calculus_pack_text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  bool in_string = false, escaped = false;
  size_t faults = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f) {
      ADD_FAILURE() << "byte " << int(c) << " at " << i;
      break;
    }
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    // The layout of a writer with default separators: ", " and ": ".
    if ((c == ',' || c == ':') && (i + 1 >= text.size() || text[i + 1] != ' ')) ++faults;
    if (c == ' ' && i > 0 && text[i - 1] != ',' && text[i - 1] != ':') ++faults;
  }
  EXPECT_EQ(faults, 0u);

  const JsonValue& root = raw_pack();
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(member_names(root), (std::vector<std::string>{"distribution", "forms", "kinds", "labels", "model",
                                                         "procedures", "relations", "skipped", "terms", "version"}));
  // Keys in byte order in every object, at every depth.
  std::vector<const JsonValue*> todo{&root};
  size_t objects = 0;
  while (!todo.empty()) {
    const JsonValue* v = todo.back();
    todo.pop_back();
    if (v->is_array())
      for (const auto& x : v->items()) todo.push_back(&x);
    if (!v->is_object()) continue;
    ++objects;
    std::vector<std::string> names = member_names(*v);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()) &&
                std::adjacent_find(names.begin(), names.end()) == names.end())
        << json_write(*v).substr(0, 120);
    for (const auto& m : v->members()) todo.push_back(&m.second);
  }
  EXPECT_GT(objects, 100u);
}

TEST(CalculusPack, LoadsWithItsIdentityAndTheOneKind) {
  const ModelPack& p = pack();
  EXPECT_EQ(p.model, "calculus");
  EXPECT_EQ(p.distribution, "calculus-kestro");
  EXPECT_EQ(p.version, "1.0.3");
  EXPECT_TRUE(p.relations.empty());
  EXPECT_TRUE(p.labels.empty());
  EXPECT_FALSE(p.native_run);
  ASSERT_EQ(p.kinds.size(), 1u);
  ASSERT_EQ(p.kinds.count("number"), 1u);
  const pack::Kind& k = p.kinds.at("number");
  EXPECT_EQ(k.unit, "1");
  EXPECT_FALSE(k.difference);
  EXPECT_TRUE(k.dim == Dims{});
  const JsonValue* skipped = raw_pack().find("skipped");
  ASSERT_TRUE(skipped && skipped->is_array());
  EXPECT_TRUE(skipped->items().empty());
  ASSERT_TRUE(p.terms.is_object());
  EXPECT_EQ(member_names(p.terms), (std::vector<std::string>{"context", "implied", "kind_tags", "refine",
                                                            "role_default_tags", "sign", "unsupported"}));
  for (const auto& m : p.terms.members()) {
    bool empty = (m.second.is_array() && m.second.items().empty()) ||
                 (m.second.is_object() && m.second.members().empty());
    EXPECT_TRUE(empty) << m.first;
  }
  EXPECT_TRUE(p.terms.find("kind_tags")->is_object());
}

TEST(CalculusPack, ProceduresFollowTheCapabilityTable) {
  const auto& procs = pack().procedures;
  ASSERT_EQ(static_cast<int>(procs.size()), kTotals.procedures);
  ASSERT_EQ(procs.size(), std::size(kCaps));
  EXPECT_EQ(procs.front().key, "arc_length");
  EXPECT_EQ(procs.back().key, "washer_volume");
  for (size_t i = 1; i < procs.size(); ++i) EXPECT_LT(procs[i - 1].key, procs[i].key);
  for (const Procedure& p : procs) {
    SCOPED_TRACE(p.key);
    const CapRow* row = cap_row(p.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(p.name, row->name);
    EXPECT_EQ(p.topic, row->topic);
    std::vector<std::string> ins, outs;
    for (const auto& in : p.inputs) ins.push_back(in.symbol + ":" + in.type);
    for (const auto& out : p.outputs) {
      outs.push_back(out.kind == "number" ? out.symbol : out.symbol + ":" + out.kind);
      EXPECT_FALSE(out.expr.has_value()) << out.symbol;
      EXPECT_FALSE(out.meaning.empty()) << out.symbol;
    }
    EXPECT_EQ(join(ins), row->inputs);
    EXPECT_EQ(join(outs), row->outputs);
    auto other = kPrimaryNotFirst.find(p.key);
    ASSERT_FALSE(p.outputs.empty());
    EXPECT_EQ(p.primary, other == kPrimaryNotFirst.end() ? p.outputs.front().symbol : other->second);
    EXPECT_TRUE(p.native);
    EXPECT_TRUE(p.conditions.empty());
    EXPECT_TRUE(p.equations.empty());
  }
}

TEST(CalculusPack, RecordListsStayWithinTheirSizes) {
  for (const Procedure& p : pack().procedures) {
    SCOPED_TRACE(p.key);
    auto within = [](size_t n, size_t lo, size_t hi) { return n >= lo && n <= hi; };
    EXPECT_TRUE(within(p.assumptions.size(), 1, 3));
    EXPECT_TRUE(within(p.keywords.size(), 1, 4));
    EXPECT_TRUE(within(p.inputs.size(), 1, 9));
    EXPECT_TRUE(within(p.outputs.size(), 1, 5));
    EXPECT_TRUE(within(p.questions.size(), 2, 6));
    EXPECT_TRUE(within(p.templates.size(), 1, 3));
    EXPECT_FALSE(p.method.empty());
    for (const auto& list : {p.assumptions, p.keywords, p.questions, p.templates})
      for (const auto& s : list) EXPECT_FALSE(s.empty());
  }
}

TEST(CalculusPack, InputsCarryTheirKindAndLimits) {
  std::map<std::pair<std::string, std::string>, const LimitRow*> limits;
  for (const auto& row : kLimits) limits[{row.key, row.symbol}] = &row;
  for (const Procedure& p : pack().procedures) {
    for (const InputSpec& in : p.inputs) {
      SCOPED_TRACE(p.key + " " + in.symbol);
      EXPECT_EQ(in.kind, "number");
      EXPECT_TRUE(in.required);
      EXPECT_FALSE(in.meaning.empty());
      auto it = limits.find({p.key, in.symbol});
      const LimitRow* row = it == limits.end() ? nullptr : it->second;
      if (row) {
        EXPECT_EQ(in.type, row->type);
      }
      std::string got;
      if (in.type == "integer") {
        ASSERT_TRUE(in.min && in.max);
        got = in.min->text + " " + in.max->text;
      } else if (in.type == "vector") {
        ASSERT_TRUE(in.min_length && in.max_length);
        got = std::to_string(*in.min_length) + " " + std::to_string(*in.max_length);
      } else if (in.type == "choice") {
        got = join(in.choices);
      }
      EXPECT_EQ(got, row ? row->limits : "");
      if (in.type != "choice") {
        EXPECT_TRUE(in.choices.empty());
      }
      if (in.type != "integer") {
        EXPECT_FALSE(in.min || in.max);
      }
      if (in.type == "text") {
        EXPECT_EQ(in.max_length, std::optional<uint64_t>(300));
        EXPECT_FALSE(in.min_length);
      } else if (in.type != "vector") {
        EXPECT_FALSE(in.min_length || in.max_length);
      }
    }
  }
}

// "solve('key', sym=value, ...)": one argument per input in the input order,
// texts, choices and vectors quoted, numbers bare.
TEST(CalculusPack, StructuredExampleCallsTheCapabilityWithEveryInput) {
  for (const Procedure& p : pack().procedures) {
    SCOPED_TRACE(p.structured_example);
    const std::string& ex = p.structured_example;
    std::string head = "solve('" + p.key + "'";
    ASSERT_EQ(ex.rfind(head, 0), 0u);
    ASSERT_EQ(ex.back(), ')');
    size_t pos = head.size();
    for (const InputSpec& in : p.inputs) {
      std::string lead = ", " + in.symbol + "=";
      ASSERT_EQ(ex.compare(pos, lead.size(), lead), 0) << in.symbol;
      pos += lead.size();
      bool quoted = in.type == "text" || in.type == "vector" || in.type == "choice";
      size_t end;
      if (quoted) {
        ASSERT_EQ(ex[pos], '\'');
        end = ex.find('\'', pos + 1);
        ASSERT_NE(end, std::string::npos);
        std::string value = ex.substr(pos + 1, end - pos - 1);
        EXPECT_FALSE(value.empty());
        if (in.type == "choice") {
          EXPECT_TRUE(contains(in.choices, value)) << value;
        }
        if (in.type == "vector") {
          size_t parts = words(value).size();
          EXPECT_TRUE(parts >= *in.min_length && parts <= *in.max_length) << value;
        }
        ++end;
      } else {
        end = ex.find_first_of(",)", pos);
        std::string value = ex.substr(pos, end - pos);
        EXPECT_TRUE(!value.empty() && value.find_first_not_of("-0123456789.") == std::string::npos) << value;
        if (in.type == "integer") {
          EXPECT_EQ(value.find('.'), std::string::npos) << value;
        }
      }
      pos = end;
    }
    EXPECT_EQ(pos, ex.size() - 1);
  }
}

TEST(CalculusPack, FormsHoldEachCapabilitysTemplatesThenItsOtherQuestions) {
  const ModelPack& p = pack();
  std::set<std::string> refused;
  for (const JsonValue& f : p.forms)
    if (text_member(f, "outcome") == "INVALID_INPUT") refused.insert(text_member(f, "q"));
  size_t next = 0;
  for (const Procedure& proc : p.procedures) {
    SCOPED_TRACE(proc.key);
    std::vector<std::string> expected = proc.templates;
    for (const auto& q : proc.questions)
      if (!contains(proc.templates, q)) expected.push_back(q);
    for (const auto& q : expected) {
      ASSERT_LT(next, p.forms.size());
      const JsonValue& f = p.forms[next++];
      EXPECT_EQ(text_member(f, "q"), q);
      if (text_member(f, "outcome") == "SOLVED") {
        EXPECT_EQ(member_names(f), (std::vector<std::string>{"checks", "inputs", "key", "outcome", "q"}));
        EXPECT_EQ(text_member(f, "key"), proc.key);
      } else {
        EXPECT_EQ(member_names(f), (std::vector<std::string>{"outcome", "q"}));
        EXPECT_EQ(text_member(f, "outcome"), "INVALID_INPUT");
      }
    }
    // Refused questions stand last among the questions, and none is a template.
    bool seen_refused = false;
    for (const auto& q : proc.questions) {
      bool r = refused.count(q) > 0;
      EXPECT_FALSE(seen_refused && !r) << q;
      seen_refused = seen_refused || r;
    }
    for (const auto& t : proc.templates) EXPECT_EQ(refused.count(t), 0u) << t;
  }
  EXPECT_EQ(next, p.forms.size());
}

TEST(CalculusPack, SolvedFormsStateEveryInputOfTheirCapability) {
  const ModelPack& p = pack();
  for (const JsonValue& f : p.forms) {
    if (text_member(f, "outcome") != "SOLVED") continue;
    std::string q = text_member(f, "q");
    const Procedure* proc = find_procedure(p.procedures, text_member(f, "key"));
    ASSERT_NE(proc, nullptr) << q;
    expect_inputs_fit(*proc, *f.find("inputs"), q);
    const JsonValue* checks = f.find("checks");
    ASSERT_TRUE(checks && checks->is_array()) << q;
    EXPECT_LE(checks->items().size(), 6u) << q;
    for (const JsonValue& c : checks->items()) {
      ASSERT_EQ(member_names(c), (std::vector<std::string>{"inputs", "q"})) << q;
      expect_inputs_fit(*proc, *c.find("inputs"), text_member(c, "q"));
    }
  }
}

// Whether a documented value reads as the number written in a question,
// directly or through the forms the questions use: a sign, "pi/3", "2pi",
// "-1/4".
bool value_states_number(const JsonValue& v, double written) {
  const double pi = 3.141592653589793;
  auto near = [](double a, double b) { return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b)); };
  if (v.is_string()) return false;
  if (v.is_array()) {
    for (const auto& x : v.items())
      if (value_states_number(x, written)) return true;
    return false;
  }
  if (!v.is_number()) return false;
  double x = json_number_as_double(v.text());
  for (double candidate : {written, pi / written, pi * written, 1 / written})
    if (near(x, candidate) || near(x, -candidate)) return true;
  return false;
}

// A variant restates its question with one stated number changed, and the
// one input that number gives changes with it.
TEST(CalculusPack, EachVariantChangesOneNumberAndTheInputItStates) {
  std::set<std::string> all_questions;
  for (const JsonValue& f : pack().forms) all_questions.insert(text_member(f, "q"));
  for (const JsonValue& f : pack().forms) {
    const JsonValue* checks = f.find("checks");
    if (!checks) continue;
    std::string q = text_member(f, "q");
    const JsonValue& inputs = *f.find("inputs");
    std::set<std::string> variants;
    for (const JsonValue& c : checks->items()) {
      std::string cq = text_member(c, "q");
      SCOPED_TRACE(q + " -> " + cq);
      EXPECT_EQ(number_tokens_changed(q, cq), 1);
      EXPECT_TRUE(variants.insert(cq).second) << "repeated";
      EXPECT_EQ(all_questions.count(cq), 0u) << "a variant that is itself documented";
      const JsonValue& ci = *c.find("inputs");
      int changed = 0;
      for (const auto& m : inputs.members()) {
        const JsonValue* other = ci.find(m.first);
        changed += !other || !(*other == m.second);
      }
      EXPECT_EQ(changed, 1);
      // The new number is what the changed input now holds.
      NumberSplit before = split_numbers(q), after = split_numbers(cq);
      std::string written;
      for (size_t i = 0; i < before.numbers.size() && i < after.numbers.size(); ++i)
        if (before.numbers[i] != after.numbers[i]) written = after.numbers[i];
      const double written_value = written.empty() ? NAN : std::stod(written);
      for (const auto& m : ci.members()) {
        const JsonValue* old_value = inputs.find(m.first);
        if (old_value && *old_value == m.second) continue;
        bool states = m.second.is_string() ? m.second.text().find(written) != std::string::npos
                                           : value_states_number(m.second, written_value);
        EXPECT_TRUE(!written.empty() && states) << m.first << " " << json_write(m.second) << " vs " << written;
      }
    }
  }
}

TEST(CalculusPack, TotalsFollowFromTheRecords) {
  const ModelPack& p = pack();
  Totals t{};
  std::set<std::string> topics, first_parts, refused;
  t.procedures = static_cast<int>(p.procedures.size());
  for (const JsonValue& f : p.forms) {
    ++t.forms;
    if (text_member(f, "outcome") == "SOLVED") {
      ++t.solved_forms;
      t.checks += static_cast<int>(f.find("checks")->items().size());
    } else {
      ++t.refused_forms;
      refused.insert(text_member(f, "q"));
    }
  }
  for (const Procedure& proc : p.procedures) {
    for (const auto& in : proc.inputs) {
      ++t.inputs;
      t.number_inputs += in.type == "number";
      t.text_inputs += in.type == "text";
      t.integer_inputs += in.type == "integer";
      t.vector_inputs += in.type == "vector";
      t.choice_inputs += in.type == "choice";
    }
    for (const auto& out : proc.outputs) {
      ++t.outputs;
      t.number_outputs += out.kind == "number";
      t.vector_outputs += out.kind == "vector";
      t.text_outputs += out.kind == "text";
    }
    t.questions += static_cast<int>(proc.questions.size());
    t.templates += static_cast<int>(proc.templates.size());
    for (const auto& tq : proc.templates) t.templates_also_questions += contains(proc.questions, tq);
    topics.insert(proc.topic);
    first_parts.insert(proc.topic.substr(0, proc.topic.find(" / ")));
    t.primary_not_first += proc.primary != proc.outputs.front().symbol;
  }
  t.topics = static_cast<int>(topics.size());
  t.topic_first_parts = static_cast<int>(first_parts.size());

  EXPECT_EQ(t.procedures, kTotals.procedures);
  EXPECT_EQ(t.forms, kTotals.forms);
  EXPECT_EQ(t.solved_forms, kTotals.solved_forms);
  EXPECT_EQ(t.refused_forms, kTotals.refused_forms);
  EXPECT_EQ(static_cast<int>(refused.size()), kTotals.refused_forms);
  EXPECT_EQ(t.inputs, kTotals.inputs);
  EXPECT_EQ(t.number_inputs, kTotals.number_inputs);
  EXPECT_EQ(t.text_inputs, kTotals.text_inputs);
  EXPECT_EQ(t.integer_inputs, kTotals.integer_inputs);
  EXPECT_EQ(t.vector_inputs, kTotals.vector_inputs);
  EXPECT_EQ(t.choice_inputs, kTotals.choice_inputs);
  EXPECT_EQ(t.outputs, kTotals.outputs);
  EXPECT_EQ(t.number_outputs, kTotals.number_outputs);
  EXPECT_EQ(t.vector_outputs, kTotals.vector_outputs);
  EXPECT_EQ(t.text_outputs, kTotals.text_outputs);
  EXPECT_EQ(t.questions, kTotals.questions);
  EXPECT_EQ(t.templates, kTotals.templates);
  EXPECT_EQ(t.templates_also_questions, kTotals.templates_also_questions);
  EXPECT_EQ(t.checks, kTotals.checks);
  EXPECT_EQ(t.topics, kTotals.topics);
  EXPECT_EQ(t.topic_first_parts, kTotals.topic_first_parts);
  EXPECT_EQ(t.primary_not_first, kTotals.primary_not_first);
}

}  // namespace
}  // namespace ko::calculus
