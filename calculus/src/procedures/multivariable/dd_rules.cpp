// The product rules in double-double: the Gauss-Legendre nodes of each
// order in double-double, mapped onto each side, and the sum over the
// product of the axes with its error bound.
#include "procedures/multivariable/dd_rules.h"

#include <cmath>
#include <unordered_map>

#include "mp/mpf.h"
#include "procedures/numerical/cubature.h"
#include "py/containers.h"
#include "py/work_budget.h"
#include "sym/expr_size.h"

namespace ko::calculus {

namespace {

// The rounding of a double-double operation, as sym::DdProgram takes it.
constexpr double kOpUnit = 0x1p-100;
// The 40-digit nodes and weights rounded to double-double.
constexpr double kNodeUnit = 0x1p-104;

struct DdNode {
  dd_real x, w;
};

// An mpf as a double-double: its double and the double of the rest.
dd_real dd_of(const BigFloat& v) {
  BigFloat rest(v.prec());
  const double hi = mpfr_get_d(v.get(), MPFR_RNDN);
  mpfr_sub_d(rest.get(), v.get(), hi, MPFR_RNDN);
  return dd_real(hi, mpfr_get_d(rest.get(), MPFR_RNDN));
}

// The n-point rule on [-1, 1] in double-double, made once per order and
// thread from the 40-digit rule; empty where that cannot be read.
const std::vector<DdNode>& dd_rule(int64_t n) {
  static thread_local std::unordered_map<int64_t, std::vector<DdNode>> cache;
  if (auto hit = cache.find(n); hit != cache.end()) return hit->second;
  std::vector<DdNode> nodes;
  PyResult rule = gauss_legendre_nodes(PyObj::integer(n));
  if (rule.ok()) {
    Result<std::vector<PyObj>> pairs = py_iterate(*rule);
    for (const PyObj& pair : pairs.ok() ? *pairs : std::vector<PyObj>()) {
      Result<std::vector<PyObj>> xw = py_iterate(pair);
      if (!xw.ok() || xw->size() != 2) break;
      std::optional<BigFloat> x = to_bigfloat((*xw)[0]), w = to_bigfloat((*xw)[1]);
      if (!x || !w) break;
      nodes.push_back({dd_of(*x), dd_of(*w)});
    }
    if (nodes.size() != size_t(n)) nodes.clear();
  }
  return cache.emplace(n, std::move(nodes)).first->second;
}

// The rule of `order` on [-1, 1]: on piece k of p, the n-point rule's node t
// lies at (2k + 1 - p + t)/p with weight w/p (p a power of two, so that the
// division is exact); on the piece between edges l and r, at c + h t with
// weight h w, c = (l + r)/2 and h = (r - l)/2 (a power of two, the product
// exact).
std::vector<DdNode> dd_rule(const DdOrder& order) {
  const std::vector<DdNode>& rule = dd_rule(order.points);
  if (rule.empty() || (order.edges.empty() && order.pieces == 1)) return rule;
  std::vector<DdNode> nodes;
  if (!order.edges.empty()) {
    for (size_t k = 0; k + 1 < order.edges.size(); ++k) {
      const double c = order.edges[k] / 2 + order.edges[k + 1] / 2, h = order.edges[k + 1] / 2 - order.edges[k] / 2;
      for (const DdNode& node : rule) nodes.push_back({dd_real(c) + node.x * h, node.w * h});
    }
    return nodes;
  }
  const double p = double(order.pieces);
  for (int64_t k = 0; k < order.pieces; ++k)
    for (const DdNode& node : rule) nodes.push_back({(dd_real(double(2 * k + 1) - p) + node.x) / p, node.w / p});
  return nodes;
}

double mag(const dd_real& a) { return std::fabs(a.x[0]) * (1 + 0x1p-50); }

// One axis of a rule: each node's point as a ball, and its weight times the
// half width with the weight's relative error.
}  // namespace

struct DdProductRules::AxisPoints {
  std::vector<sym::DdBall> x;
  std::vector<dd_real> w;
  double relative = 0;
  // The parts of the integrand that use this axis's name alone, at each
  // node, and the arguments they are read as.
  std::vector<std::vector<sym::DdBall>> parts;
  std::vector<size_t> slots;
};

namespace {

using AxisPoints = DdProductRules::AxisPoints;

// Sets the arguments of `axis` to its node k: the coordinate and the parts
// it carries.
void set_node(std::vector<sym::DdBall>& args, size_t axis, const AxisPoints& p, size_t k) {
  args[axis] = p.x[k];
  for (size_t j = 0; j < p.slots.size(); ++j) args[p.slots[j]] = p.parts[k][j];
}

// Each node's rounding on [-1, 1] is within kNodeUnit of 1 (a node of a
// piece is rounded once more in its sum).
AxisPoints axis_points(const std::vector<DdNode>& rule, const sym::DdBall& mid, const sym::DdBall& half) {
  AxisPoints a;
  const double h = mag(half.mid), m = mag(mid.mid);
  for (const DdNode& node : rule) {
    const dd_real offset = half.mid * node.x;
    const double t = mag(node.x);
    a.x.push_back({mid.mid + offset, mid.rad + t * half.rad + 2 * h * kNodeUnit + 2 * kOpUnit * (m + h * t)});
    a.w.push_back(node.w * half.mid);
  }
  a.relative = (h > 0 ? half.rad / h : 0) + kNodeUnit + kOpUnit;
  return a;
}

}  // namespace

Result<std::optional<std::vector<AxisPoints>>> DdProductRules::mapped(std::span<const DdOrder> orders) const {
  std::vector<AxisPoints> points;
  for (size_t i = 0; i < sides_.size(); ++i) {
    const std::vector<DdNode> rule = dd_rule(orders[i]);
    if (rule.empty()) return std::optional<std::vector<AxisPoints>>();
    AxisPoints p = axis_points(rule, sides_[i].mid, sides_[i].half);
    for (size_t j = 0; j < parts_.size(); ++j)
      if (parts_[j].axis == i) p.slots.push_back(sides_.size() + j);
    p.parts.resize(p.x.size());
    for (size_t k = 0; k < p.x.size() && !p.slots.empty(); ++k) {
      for (size_t slot : p.slots) {
        const sym::DdProgram& part = parts_[slot - sides_.size()].program;
        KO_CHECK(py_work_steps(part.steps_per_run()));
        const std::optional<sym::DdBall> v = part.run(std::span<const sym::DdBall>(&p.x[k], 1));
        if (!v) return std::optional<std::vector<AxisPoints>>();
        p.parts[k].push_back(*v);
      }
    }
    points.push_back(std::move(p));
  }
  return std::optional<std::vector<AxisPoints>>(std::move(points));
}

LinesDistance lines_distance(const DdLines& a, const DdLines& b) {
  if (a.value.size() != b.value.size()) return {INFINITY, INFINITY};
  LinesDistance d;
  for (size_t l = 0; l < a.value.size(); ++l) {
    d.apart += a.weight[l] * mag(a.value[l] - b.value[l]);
    d.rounding += a.weight[l] * (a.rounding[l] + b.rounding[l] + 0x1p-100 * (mag(a.value[l]) + mag(b.value[l])));
  }
  d.apart *= 1 + 0x1p-40;
  d.rounding *= 1 + 0x1p-40;
  return d;
}

Result<std::optional<DdLines>> DdProductRules::lines(size_t axis, const DdOrder& order, const DdOrder& across) const {
  return lines(axis, order, std::vector<DdOrder>(sides_.size(), across));
}

Result<std::optional<DdLines>> DdProductRules::lines(size_t axis, const DdOrder& order,
                                                     const std::vector<DdOrder>& across_each) const {
  const size_t axes = sides_.size();
  if (axis >= axes || across_each.size() != axes) return std::optional<DdLines>();
  std::vector<DdOrder> orders = across_each;
  orders[axis] = order;
  KO_TRY(std::optional<std::vector<AxisPoints>> points, mapped(orders));
  if (!points) return std::optional<DdLines>();
  uint64_t count = 1;
  for (const AxisPoints& p : *points) count *= p.x.size();
  KO_CHECK(py_work_steps(count * (program_.steps_per_run() + 1)));
  const AxisPoints& along = (*points)[axis];
  std::vector<size_t> at(axes, 0);
  std::vector<sym::DdBall> args(axes + parts_.size());
  DdLines out;
  while (true) {
    double weight = 1;
    for (size_t i = 0; i < axes; ++i)
      if (i != axis) {
        set_node(args, i, (*points)[i], at[i]);
        weight *= mag((*points)[i].w[at[i]]);
      }
    dd_real sum = 0.0;
    double parts = 0, errors = 0;
    for (size_t k = 0; k < along.x.size(); ++k) {
      set_node(args, axis, along, k);
      const std::optional<sym::DdBall> f = program_.run(args);
      if (!f) return std::optional<DdLines>();
      const dd_real term = along.w[k] * f->mid;
      sum += term;
      parts += mag(term);
      errors += mag(along.w[k]) * f->rad;
    }
    out.value.push_back(sum);
    out.rounding.push_back((errors + parts * (along.relative + 2 * kOpUnit * double(along.x.size() + 1))) *
                           (1 + 0x1p-40));
    out.weight.push_back(weight * (1 + 0x1p-40));
    // The next line: the odometer over the other axes.
    size_t i = axes;
    while (i-- > 0) {
      if (i == axis) continue;
      if (++at[i] < (*points)[i].x.size()) break;
      at[i] = 0;
    }
    if (i == size_t(-1)) break;
  }
  return std::optional<DdLines>(std::move(out));
}

std::optional<DdProductRules> DdProductRules::over(const sym::Expr& e, std::span<const std::string> names,
                                                   const ExactSides& sides) {
  std::vector<SideBalls> balls;
  for (const auto& [lo, hi] : sides) {
    std::optional<sym::DdBall> mid = sym::dd_ball_of_rational(mpq_class((lo + hi) / 2));
    std::optional<sym::DdBall> half = sym::dd_ball_of_rational(mpq_class((hi - lo) / 2));
    if (!mid || !half) return std::nullopt;
    balls.push_back({*mid, *half});
  }
  return DdProductRules(e, names, std::move(balls));
}

DdProductRules::DdProductRules(const sym::Expr& e, std::span<const std::string> names, std::vector<SideBalls> sides)
    : program_(e, names, true), sides_(std::move(sides)) {
  for (const sym::DdProgram::Hoisted& h : program_.hoisted())
    parts_.push_back({sym::DdProgram(h.part, names.subspan(h.name, 1)), h.name});
}

uint64_t DdProductRules::steps_of(std::span<const DdOrder> orders) const {
  uint64_t count = 1;
  for (const DdOrder& o : orders) count = sym::size_mul(count, uint64_t(o.points * o.piece_count()));
  return sym::size_mul(count, program_.steps_per_run() + 1);
}

Result<std::optional<DdRuleValue>> DdProductRules::at(std::span<const DdOrder> orders) const {
  const size_t axes = sides_.size();
  if (orders.size() != axes || axes == 0) return std::optional<DdRuleValue>();
  KO_TRY(std::optional<std::vector<AxisPoints>> nodes, mapped(orders));
  if (!nodes) return std::optional<DdRuleValue>();
  const std::vector<AxisPoints>& points = *nodes;
  uint64_t count = 1, ends = 0;
  double relative = 0;
  for (const AxisPoints& p : points) {
    count *= p.x.size();
    ends += p.x.size();
    relative += p.relative + kOpUnit;
  }
  KO_CHECK(py_work_steps(steps_of(orders)));
  // The odometer over the axes' nodes, the last axis fastest; the product
  // of the other axes' weights kept while only the last one moves.
  std::vector<size_t> at(axes, 0);
  std::vector<sym::DdBall> args(axes + parts_.size());
  for (size_t i = 0; i < axes; ++i) set_node(args, i, points[i], 0);
  const size_t last = axes - 1;
  const AxisPoints& inner = points[last];
  dd_real outer = 1.0;
  for (size_t i = 0; i < last; ++i) outer *= points[i].w[0];
  DdRuleValue sum;
  double value_errors = 0;
  for (uint64_t k = 0; k < count; ++k) {
    set_node(args, last, inner, at[last]);
    const std::optional<sym::DdBall> f = program_.run(args);
    if (!f) return std::optional<DdRuleValue>();
    const dd_real weight = outer * inner.w[at[last]];
    const dd_real term = weight * f->mid;
    sum.value += term;
    sum.parts += mag(term);
    value_errors += mag(weight) * f->rad;
    if (++at[last] < inner.x.size()) continue;
    at[last] = 0;
    size_t i = last;
    while (i-- > 0 && ++at[i] == points[i].x.size()) at[i] = 0;
    outer = 1.0;
    for (size_t j = 0; j < last; ++j) {
      set_node(args, j, points[j], at[j]);
      outer *= points[j].w[at[j]];
    }
  }
  // Each term's weight off by `relative` of it; the sum's roundings, some
  // kOpUnit of the parts an addition.
  sum.rounding = (value_errors + sum.parts * relative + 2 * kOpUnit * double(ends + count) * sum.parts) * (1 + 0x1p-40);
  if (!std::isfinite(sum.rounding) || !std::isfinite(sum.value.x[0])) return std::optional<DdRuleValue>();
  return std::optional<DdRuleValue>(sum);
}

}  // namespace ko::calculus
