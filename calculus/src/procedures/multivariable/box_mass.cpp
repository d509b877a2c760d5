// The search of a box for its integrand's narrow peaks, the cuts that put
// them on the edges of the rules' pieces, and the rules over those pieces.
#include "procedures/multivariable/box_mass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>

#include "handwritten/calculus/calculus.h"
#include "handwritten/sym_access.h"
#include "mp/mpf.h"
#include "procedures/ball_bound.h"
#include "procedures/multivariable/digits_probe.h"
#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/value.h"
#include "py/work_budget.h"
#include "sym/coeffs.h"
#include "sym/diff.h"
#include "sym/expr_size.h"
#include "sym/values.h"

namespace ko::calculus {

namespace {

// A maximum counts as narrow along an axis when its top stands this many
// bits above the level two grid steps away on either side: the nodes of a
// rule spread over the side may step over it.
constexpr double kNarrowBits = 4;
// The part of its side away from a top at which a peak is looked at for
// that: two steps of the two-dimensional grid.
constexpr double kNarrowPart = 1.0 / 32;
// A top on a side's end, where the nodes crowd, is cut at where it is
// narrow against this part of the side.
constexpr double kEdgeNarrowPart = 1.0 / 256;
// In a box, whose rules take fewer nodes along each axis, a peak of a
// sixteenth of its side is already too narrow for them.
constexpr double kBoxNarrowPart = 1.0 / 16;
// Maxima this many bits below the highest level found carry no mass a
// double holds.
constexpr double kSignificantBits = 64;
// Bits past the doubles past which an integrand is not searched.
constexpr uint64_t kMostSearchBits = 128;
// More maxima than this in one part are not followed to their tops.
constexpr size_t kMaxPeaks = 16;
// A part is a wave where at least this share of the grid's points lie
// within kNearTopBits of its top: it fills the box, and a rule over the box
// sees it.
constexpr double kWaveShare = 0.25;
constexpr double kNearTopBits = 16;
// Sweeps of golden sections along the axes in turn that follow a sampled
// maximum to its top.
constexpr int kSweeps = 3;
// The most pieces the rules can afford, and the fades kept on each side of a
// top: each piece costs the rule's nodes, the cube of them in three
// dimensions, where only the last fade is kept, and one peak takes 14
// pieces (rule_pieces) at some 0.6 M steps each, the lobes of one a
// thousandth from a face 17.
constexpr size_t kMostPieces2 = 144, kMostPieces3 = 24;
// The check's rules, of a lower order, afford this many times as many.
constexpr size_t kCheckPieces = 4;
// Cells per axis of the searches' grids.
constexpr int kRuleGrid2 = 32, kCheckGrid2 = 23;
constexpr int kRuleGrid3 = 16, kCheckGrid3 = 13;
// Cells per axis of the grid a search of `dims` axes takes.
int grid_cells(size_t dims, MassSearch who) {
  if (dims == 3) return who == MassSearch::Rule ? kRuleGrid3 : kCheckGrid3;
  return who == MassSearch::Rule ? kRuleGrid2 : kCheckGrid2;
}
// Steps charged per node of a part and of its logarithmic derivatives for
// the test of its slope (level_slope_bounded).
constexpr uint64_t kSlopeStepsPerNode = 25;
// Bits below the size of its terms past which the value of a sum that
// cancels, in doubles, is their rounding.
constexpr double kNoiseBits = 48;
// The grid in big floats has this part of the cells, and at least so many.
constexpr int kBigGridPart = 4;
constexpr int kLeastBigGridCells = 16;
// Where a top has faded by 4 bits, and at 4, 16, ... times that distance
// until it has faded by 48 bits, the box is cut too (fades_toward): the
// piece past the last cut holds less than 2^-48 of the top.
constexpr double kFirstFadeBits = 4;
constexpr double kLastFadeBits = 48;
// A box keeps its last fade alone on each side of a top, and the piece
// from the top to it is integrated whole: the fade is put where the top
// has faded by this many bits, found by halving (a fourfold step from the
// first fade of e^(-x^2) would land anywhere from 6.6 to 7.9 of its
// widths, where the rules' orders leave the last digits open), and so deep
// that the pieces past it, over which the rules step, hold nothing a double
// keeps (the tail of e^(-x^2) past 6.66 is 4e-21 of its mass).
constexpr double kBoxLastFadeBits = 64;
constexpr int kFadeHalvings = 24;
constexpr double kFadeGrowth = 4;
constexpr int kFadeWalkOctaves = 60;

// The part of the way from a top to a fade point at which its flank is
// probed: no simple fraction, so that no rounding of the top's coordinate
// is met exactly.
constexpr double kFlankPart = 0.3719;
// Bits below a top's distance to its nearest cut at which its coordinate
// is rounded before the box is moved by it (moved_onto_top).
constexpr int kShiftBits = 20;
// The exponent of the smallest subnormal double.
constexpr int kSmallestExponent = -1074;


// The search's grid: `cells` + 1 points per axis, the last axis fastest.
// Its indices are small arrays, not vectors: the search visits every point
// and its neighbours, thousands of them, and allocating for each visit cost
// more than the integrand's values in doubles.
struct Grid {
  static constexpr size_t kMostAxes = 3;
  using Index = std::array<size_t, kMostAxes>;
  std::vector<std::vector<double>> coord;
  std::vector<double> step;
  size_t per_axis = 0, total = 1;

  Grid(const std::vector<std::pair<double, double>>& sides, int cells) : per_axis(size_t(cells) + 1) {
    for (const auto& [lo, hi] : sides) {
      std::vector<double> xs;
      for (int i = 0; i <= cells; ++i) xs.push_back(i == cells ? hi : hw::interval_point(lo, hi, double(i) / cells));
      coord.push_back(std::move(xs));
      step.push_back((hi - lo) / cells);
      total *= per_axis;
    }
  }
  size_t dims() const { return coord.size(); }
  Index index(size_t flat) const {
    Index idx{};
    for (size_t k = dims(); k-- > 0;) {
      idx[k] = flat % per_axis;
      flat /= per_axis;
    }
    return idx;
  }
  size_t flat(const Index& idx) const {
    size_t f = 0;
    for (size_t k = 0; k < dims(); ++k) f = f * per_axis + idx[k];
    return f;
  }
  std::vector<double> point(size_t flat_index) const {
    std::vector<double> p(dims());
    fill_point(flat_index, p);
    return p;
  }
  void fill_point(size_t flat_index, std::vector<double>& p) const {
    const Index idx = index(flat_index);
    for (size_t k = 0; k < dims(); ++k) p[k] = coord[k][idx[k]];
  }
  // Whether some point `reach` steps from `flat_index` along an axis or
  // diagonal makes `stop` true.
  template <typename Stop>
  bool any_around(size_t flat_index, size_t reach, Stop&& stop) const {
    const Index idx = index(flat_index);
    size_t combos = 1;
    for (size_t k = 0; k < dims(); ++k) combos *= 3;
    for (size_t c = 0; c < combos; ++c) {
      Index at = idx;
      size_t code = c;
      bool moved = false, inside = true;
      for (size_t k = 0; k < dims(); ++k, code /= 3) {
        const int d = int(code % 3) - 1;
        if (d == 0) continue;
        moved = true;
        const long v = long(at[k]) + long(d) * long(reach);
        if (v < 0 || v >= long(per_axis)) inside = false;
        else at[k] = size_t(v);
      }
      if (moved && inside && stop(flat(at))) return true;
    }
    return false;
  }
  // The grid index `reach` steps from idx along axis k either way, where
  // it is on the grid.
  std::optional<size_t> along(size_t flat_index, size_t k, long reach) const {
    Index idx = index(flat_index);
    const long v = long(idx[k]) + reach;
    if (v < 0 || v >= long(per_axis)) return std::nullopt;
    idx[k] = size_t(v);
    return flat(idx);
  }
};

// The steps of the look at the neighbours of every point of the grid:
// about 20 ns a point and a nanosecond a neighbour, two thirds of a step in
// one or two axes, five fourths in three (26 neighbours).
uint64_t scan_steps(const Grid& grid) { return grid.dims() == 3 ? grid.total * 5 / 4 : grid.total * 2 / 3; }

// A part's levels on a grid, and the function that gave them.
struct Sampled {
  Grid grid;
  std::vector<double> levels;
  PyObj f;
};

// The part's level at every point of the grid of `cells` cells per axis,
// in doubles; where they hold no value anywhere, or one overflowed (there
// the mass is), at every point of a grid of a quarter as many cells in big
// floats, whose exponents hold the slope toward a top the doubles see as a
// flat 0 (e^(-(x - 377)^2 - (y + 123)^2) over [-1000, 1000]^2), and whose
// values cost some hundred times as much.
// Where `floor` is given (the sum of the sizes of the terms of a sum that
// cancels), a level more than kNoiseBits below its own is the doubles'
// rounding of those terms, not a value, and counts as none.
// Where the doubles hold no value, the grid in big floats takes `wide` (f
// compiled for big floats) where given: f itself may round each value it
// takes in big floats to a double (compile_with_bits), and a double holds
// no level of e^(-10^8 (x - y - 0.1)^2) off its ridge.
Sampled sampled_levels(const PyObj& f, const std::vector<std::pair<double, double>>& sides, int cells,
                       const std::optional<PyObj>& floor = std::nullopt, const std::optional<PyObj>& wide = std::nullopt) {
  Sampled out{Grid(sides, cells), {}, f};
  out.levels.assign(out.grid.total, -INFINITY);
  bool any_normal = false, any_overflow = false;
  std::vector<double> p = out.grid.point(0);
  const hw::LevelProbe probe(f, p, 0);
  std::optional<hw::LevelProbe> terms;
  if (floor) terms.emplace(*floor, p, 0);
  for (size_t i = 0; i < out.grid.total; ++i) {
    out.grid.fill_point(i, p);
    bool overflowed = false;
    std::optional<double> l = probe.in_doubles_at(p, overflowed);
    if (l && terms) {
      bool over = false;
      const std::optional<double> size = terms->in_doubles_at(p, over);
      if (size && *l < *size - kNoiseBits) l.reset();
    }
    any_overflow = any_overflow || overflowed;
    if (l) any_normal = true, out.levels[i] = *l;
  }
  // A sum whose values all lie below the rounding of its terms has no peak
  // that stands above it: its terms, searched each, tell the rest.
  if ((any_normal && !any_overflow) || (floor && !any_overflow)) return out;
  out.grid = Grid(sides, std::max(cells / kBigGridPart, kLeastBigGridCells));
  out.levels.assign(out.grid.total, -INFINITY);
  if (wide) out.f = *wide;
  for (size_t i = 0; i < out.grid.total; ++i) {
    const std::vector<double> p = out.grid.point(i);
    out.levels[i] = hw::LevelProbe(out.f, p, 0).in_big_floats(p[0]);
  }
  return out;
}

// Whether the grid's level at i stands kNarrowBits above the points two
// steps away along axis k (an end of the side counts as standing below).
bool sharp_along(const Grid& grid, const std::vector<double>& levels, size_t i, size_t k) {
  for (long reach : {-2L, 2L}) {
    const std::optional<size_t> j = grid.along(i, k, reach);
    if (j && levels[i] - levels[*j] < kNarrowBits) return false;
  }
  return true;
}

bool sharp_somewhere(const Grid& grid, const std::vector<double>& levels, size_t i) {
  for (size_t k = 0; k < grid.coord.size(); ++k)
    if (sharp_along(grid, levels, i, k)) return true;
  return false;
}

// A top followed from a sampled maximum.
struct Top {
  std::vector<double> at;
  double level;
};

// The sampled maximum at grid point i followed to its top by golden
// sections along each axis in turn, within a grid step of where it stands.
Top follow_to_top(const PyObj& f, const Grid& grid, const std::vector<std::pair<double, double>>& sides,
                  const std::vector<double>& levels, size_t i) {
  Top top{grid.point(i), levels[i]};
  for (int sweep = 0; sweep < kSweeps; ++sweep)
    for (size_t k = 0; k < sides.size(); ++k) {
      const hw::LevelProbe probe(f, top.at, k);
      const double lo = std::max(sides[k].first, top.at[k] - grid.step[k]);
      const double hi = std::min(sides[k].second, top.at[k] + grid.step[k]);
      const auto [x, level] = hw::highest_level(probe, lo, hi, top.at[k], top.level);
      if (level > top.level) {
        top.at[k] = x;
        top.level = level;
      }
    }
  return top;
}

// The cuts on the way from the top at x to `end`: first where it has
// faded by kFirstFadeBits (the steps 2^(-j/4) of the way, from 2^-60 of it
// on, the first at which it has), then at that distance times 4, 16, ...
// until it has faded by kLastFadeBits, each only while the way on is at
// least as long again. A piece with the top at its end is then a few of
// the peak's widths long, and each piece past it a few times the one
// before, as a rule's nodes need across a slow flank (1/(1 + x^2) over
// [0, 100]) as across a fast one (e^(-x^2), faded past 2^-48 at 6).
// In a box (`box`), the walk goes on to kBoxLastFadeBits, and its last
// point is halved back toward the one before to where the top has faded
// by that much; `deep`, where given, tells whether it has.
std::vector<double> fades_toward(const hw::LevelProbe& probe, double x, double level, double end, bool box,
                                 bool* deep = nullptr) {
  const double last_bits = box ? kBoxLastFadeBits : kLastFadeBits;
  std::vector<double> out;
  const double way = end - x;
  // The distance from x, between near (not yet faded) and far (faded), at
  // which the top has faded by last_bits, to the halvings' resolution.
  auto fade_between = [&](double near, double far) {
    for (int i = 0; i < kFadeHalvings; ++i) {
      const double mid = (near + far) / 2;
      (probe.at(x + mid) <= level - last_bits ? far : near) = mid;
    }
    return far;
  };
  double d = 0;
  for (int j = 4 * kFadeWalkOctaves; j >= 0; --j) {
    const double step = way * std::exp2(-j / 4.0);
    if (std::fabs(way) < 2 * std::fabs(step)) return out;
    if (!hw::break_points_apart(x, x + step)) continue;
    if (probe.at(x + step) <= level - kFirstFadeBits) {
      d = step;
      break;
    }
  }
  if (d == 0) return out;
  for (; std::fabs(way) >= 2 * std::fabs(d); d *= kFadeGrowth) {
    out.push_back(x + d);
    if (probe.at(x + d) > level - last_bits) continue;
    if (box && out.size() > 1) out.back() = x + fade_between(d / kFadeGrowth, d);
    if (deep) *deep = true;
    return out;
  }
  // A box's walk that ends short of its last fade because the way on is
  // shorter than the way come (a peak a side's third from its end) still
  // takes that fade where it lies within the side: the piece past it is
  // then negligible, and the box need not be cut along the other axes
  // there too.
  if (box && !out.empty() && probe.at(end) <= level - last_bits) {
    const double far = fade_between(out.back() - x, way);
    if (hw::break_points_apart(out.back(), x + far) && hw::break_points_apart(x + far, end)) {
      out.push_back(x + far);
      if (deep) *deep = true;
    }
  }
  return out;
}

// The cuts along an axis that the top of a narrow peak at x takes: x
// itself and where the top has faded on the way to each end of the side
// (the last such point only where `last_fade_only`).
// `first`, where given, receives the first fade toward each end, within
// which the flanks are probed, and `deep` whether the last toward each
// has faded by all the bits a box's last fade takes.
std::vector<double> cuts_of_top(const hw::LevelProbe& probe, double x, double level, double lo, double hi,
                                bool last_fade_only, bool box, std::vector<double>* first = nullptr,
                                std::array<bool, 2>* deep = nullptr) {
  std::vector<double> out{x};
  for (double end : {lo, hi}) {
    bool faded = false;
    std::vector<double> fades = fades_toward(probe, x, level, end, box, &faded);
    if (deep) (*deep)[end == hi] = faded;
    if (first && !fades.empty()) first->push_back(fades.front());
    if (last_fade_only && fades.size() > 1) fades.erase(fades.begin(), fades.end() - 1);
    out.insert(out.end(), fades.begin(), fades.end());
  }
  return out;
}

// One part's grid levels, the tops of its sampled maxima, its highest
// level, and whether it is a wave (many maxima, its level near its top
// over much of the box), which a rule over the box sees as it is.
struct PartPeaks {
  PyObj f;
  Grid grid;
  std::vector<double> levels;
  std::vector<Top> tops;
  double top_level = -INFINITY;
  bool wave = false;
};

// Whether grid point i is a maximum: no neighbour stands higher, and of
// neighbours as high (a flat ridge, x - 30 alone in e^(-(x - 30)^2)), none
// comes first.
bool grid_maximum(const Grid& grid, const std::vector<double>& levels, size_t i) {
  return !grid.any_around(i, 1, [&](size_t j) { return levels[j] > levels[i] || (levels[j] == levels[i] && j < i); });
}

PartPeaks search_part(const PyObj& f, const std::vector<std::pair<double, double>>& sides, int cells,
                      const std::optional<PyObj>& floor = std::nullopt, const std::optional<PyObj>& wide = std::nullopt) {
  Sampled sampled = sampled_levels(f, sides, cells, floor, wide);
  PartPeaks out{sampled.f, std::move(sampled.grid), std::move(sampled.levels), {}, -INFINITY, false};
  const Grid& grid = out.grid;
  const std::vector<double>& levels = out.levels;
  for (double l : levels) out.top_level = std::max(out.top_level, l);
  if (out.top_level == -INFINITY) return out;
  std::vector<size_t> maxima;
  size_t near_top = 0;
  (void)py_work_steps(scan_steps(grid));
  for (size_t i = 0; i < grid.total; ++i) {
    const double l = levels[i];
    if (l >= out.top_level - kNearTopBits) ++near_top;
    if (l == -INFINITY || !grid_maximum(grid, levels, i)) continue;
    if (sharp_somewhere(grid, levels, i) || l >= out.top_level - kSignificantBits) maxima.push_back(i);
  }
  out.wave = double(near_top) >= kWaveShare * double(grid.total);
  // A wave's crests are no peaks: the rules over the box see it as it is.
  // Too many maxima to follow are many narrow features, which the test of
  // their cover (uncovered_feature) refuses.
  if (out.wave || maxima.size() > kMaxPeaks) return out;
  for (size_t i : maxima) {
    const Top top = follow_to_top(out.f, grid, sides, levels, i);
    out.top_level = std::max(out.top_level, top.level);
    out.tops.push_back(top);
  }
  return out;
}

// Whether x lies inside (lo, hi), apart from both ends.
bool inside(double x, double lo, double hi) {
  return lo < x && x < hi && hw::break_points_apart(lo, x) && hw::break_points_apart(x, hi);
}

// Whether the point lies on no side's inside: a corner of the box.
bool at_corner(const std::vector<double>& at, const std::vector<std::pair<double, double>>& sides) {
  for (size_t k = 0; k < at.size(); ++k)
    if (inside(at[k], sides[k].first, sides[k].second)) return false;
  return true;
}

// The level of the probe at x, or -inf where x lies outside [lo, hi] (an end
// of the side stands below every top).
double level_within(const hw::LevelProbe& probe, double x, double lo, double hi) {
  return lo <= x && x <= hi ? probe.at(x) : -INFINITY;
}

// Whether the level at x (`level` there) stands kNarrowBits above its
// level at `part` of the side away on each side that lies within it: the
// nodes of a rule spread over the side may step over a peak so narrow.
bool narrow_at(const hw::LevelProbe& probe, double x, double level, const std::pair<double, double>& side,
               double part = kNarrowPart) {
  const auto [lo, hi] = side;
  const double width = (hi - lo) * part;
  return level - level_within(probe, x - width, lo, hi) >= kNarrowBits &&
         level - level_within(probe, x + width, lo, hi) >= kNarrowBits;
}

// Whether the top (of the part of `axes`, lifted into the box at `at`)
// stands in a corner of the box, narrow at the side's end along each of
// its axes. One narrow along one axis alone is an edge's, cut along that
// axis: e^(y - 10^4 (x - 1.05)^2) is highest at y = 1 only for its e^y.
bool narrow_in_corner(const PyObj& f, const Top& top, const std::vector<size_t>& axes, const std::vector<double>& at,
                      const std::vector<std::pair<double, double>>& sides) {
  if (!at_corner(at, sides)) return false;
  for (size_t j = 0; j < axes.size(); ++j) {
    const hw::LevelProbe probe(f, top.at, j);
    const std::pair<double, double>& side = sides[axes[j]];
    if (!narrow_at(probe, top.at[j], top.level, side) || !narrow_at(probe, top.at[j], top.level, side, kEdgeNarrowPart))
      return false;
  }
  return true;
}

// Whether the part has a narrow feature that the cuts leave off every
// edge: a grid point within kSignificantBits of the highest level that is
// a maximum along an axis, standing kNarrowBits above the points two steps
// away on both sides, with no cut along that axis within a grid step. A
// ridge across the axes (e^(-10^4 (x - y)^2)), or more narrow peaks than
// are followed, shows so; a wave does not count, nor a maximum on the
// box's edge, which the nodes crowding toward it and the refinement's
// cells closing in from the corner meet. The width of each such feature
// along its axis goes to `cuts` (unresolved_width).
bool uncovered_feature(const PartPeaks& part, const std::vector<std::pair<double, double>>& sides,
                       const std::vector<size_t>& axes, BoxCuts& cuts, double highest,
                       const std::function<bool(const std::vector<double>&)>& significant) {
  if (part.wave) return false;
  bool uncovered = false;
  const Grid& grid = part.grid;
  const std::vector<double>& levels = part.levels;
  for (size_t i = 0; i < grid.total; ++i) {
    if (levels[i] == -INFINITY || levels[i] < highest - kSignificantBits) continue;
    const Grid::Index idx = grid.index(i);
    for (size_t j = 0; j < grid.dims(); ++j) {
      const size_t k = axes[j];
      const std::optional<size_t> far_lo = grid.along(i, j, -2), far_hi = grid.along(i, j, 2);
      if (!far_lo || !far_hi) continue;
      if (levels[*grid.along(i, j, -1)] > levels[i] || levels[*grid.along(i, j, 1)] > levels[i]) continue;
      if (!sharp_along(grid, levels, i, j)) continue;
      // Narrow where its top along the axis is: a grid point beside a zero
      // of the part (the lobes of x^2 e^(-1600 x^2)) drops by more on that
      // side than the top it climbs to.
      const hw::LevelProbe probe(part.f, grid.point(i), j);
      const double x0 = grid.coord[j][idx[j]];
      const std::pair<double, double> top = hw::highest_level(probe, std::max(sides[k].first, x0 - grid.step[j]),
                                                              std::min(sides[k].second, x0 + grid.step[j]), x0,
                                                              levels[i]);
      const double x = top.first;
      if (!narrow_at(probe, x, top.second, sides[k]) || !significant(grid.point(i))) continue;
      const bool covered = std::any_of(cuts.at[k].begin(), cuts.at[k].end(),
                                       [&](double c) { return std::fabs(c - x) <= grid.step[j]; });
      if (covered) continue;
      uncovered = true;
      for (double end : {sides[k].first, sides[k].second}) {
        const std::vector<double> fades = fades_toward(probe, x, top.second, end, false);
        if (!fades.empty()) cuts.unresolved_width[k] = std::min(cuts.unresolved_width[k], std::fabs(fades[0] - x));
      }
    }
  }
  return uncovered;
}

}  // namespace

bool BoxCuts::any() const {
  return std::any_of(at.begin(), at.end(), [](const std::vector<double>& c) { return !c.empty(); });
}

namespace {

// A part of the integrand and the axes of the box it varies along: it is
// searched over those alone (sin(x) of sin(x) cos(y) along x, on 65 points,
// not 65^2), its tops and cuts told on those axes.
struct Part {
  sym::Expr expr;
  std::vector<size_t> axes;
  // For a sum that cancels, the sum of its terms' sizes: it is searched in
  // doubles whatever bits its digits take, its levels below that size's
  // rounding counting as none.
  std::optional<sym::Expr> terms_size;
  // For the sech^2 that stands for an even power of tanh(u)
  // (sech_squares_of_tanh), how far u moves across the box's side: only a
  // search whose grid steps past tanh's rounding takes it (steps_past).
  double tanh_move = 0;
};

// |t_1| + |t_2| + ... of a sum's terms.
sym::Expr size_of_terms(const sym::Expr& sum) {
  std::vector<sym::Expr> sizes;
  for (const sym::Expr& t : sum.args()) sizes.push_back(sym::sym_apply_func(sym::FuncKind::Abs, t));
  return sym::sym_canonical_sum(std::move(sizes));
}

std::vector<size_t> axes_of(const sym::Expr& e, const std::vector<std::string>& vars) {
  std::vector<size_t> axes;
  for (size_t k = 0; k < vars.size(); ++k)
    if (hw::varies_with(e, std::span<const std::string>(&vars[k], 1))) axes.push_back(k);
  return axes;
}

// The sign a term of a sum shows as written: negative for a negative
// rational or a product with a negative rational coefficient.
bool negative_term(const sym::Expr& t) {
  if (t.is_rational()) return sgn(t.rational()) < 0;
  if (t.is_mul())
    for (const sym::Expr& f : t.args())
      if (f.is_rational()) return sgn(f.rational()) < 0;
  return false;
}

// The sums inside e that vary and whose terms have both signs: where they
// cancel, the sum has peaks none of its terms has. 1 - tanh(1000 (x -
// 0.3))^2, the f_x of a steep step in a surface's area element, is a
// narrow ridge of sech^2 although 1 and tanh^2 are flat there.
void cancelling_sums(const sym::Expr& e, const std::vector<std::string>& vars, std::vector<sym::Expr>& out) {
  if (!hw::varies_with(e, std::span<const std::string>(vars))) return;
  if (e.is_add()) {
    bool plus = false, minus = false;
    for (const sym::Expr& t : e.args()) (negative_term(t) ? minus : plus) = true;
    if (plus && minus) out.push_back(e);
  }
  if (e.is_pow()) {
    cancelling_sums(e.base(), vars, out);
    cancelling_sums(e.exponent(), vars, out);
    return;
  }
  if (e.is_func()) {
    cancelling_sums(e.arg(), vars, out);
    return;
  }
  if (e.is_add() || e.is_mul())
    for (const sym::Expr& t : e.args()) cancelling_sums(t, vars, out);
}

// Past |u| = 19, tanh(u)^2 rounds to 1 in doubles.
constexpr double kTanhRoundsToOne = 19.06;

// How far u moves across the box's side along the axis it moves most
// along, from its slope at the middle of the box; 0 where no ball tells.
double tanh_move(const sym::Expr& u, const std::vector<std::string>& vars,
                 const std::vector<std::pair<double, double>>& sides) {
  constexpr uint64_t kBits = 64;
  double most = 0;
  for (size_t k = 0; k < vars.size(); ++k) {
    std::vector<int> along(vars.size(), 0);
    along[k] = 1;
    // The first Taylor coefficient along the half-width: u' times it.
    const std::optional<Ball> jet = cell_jet(u, vars, sides, false, along, 1, kBits);
    if (jet) most = std::max(most, std::fabs(mpfr_get_d(jet->mid.get(), MPFR_RNDN)) * 2);
  }
  return most;
}

// Whether a move of u across the side (tanh_move) passes twice
// kTanhRoundsToOne across a step of the grid of `who`'s search of a box of
// `dims` axes: then every grid point may lie where tanh(u)^2 rounds to 1,
// and the ridge of 1 - tanh(u)^2 shows at none. The check's grid is the
// coarser (1000 (x - 0.41) over [0, 1] steps 43 across its cells, 31 across
// the procedure's), so that its search needs the sech^2 first.
bool steps_past(double move, size_t dims, MassSearch who) {
  return move / grid_cells(dims, who) > 2 * kTanhRoundsToOne;
}

// 1/cosh(u)^2 for each even power of tanh(u) in e whose u steps past the
// rounding of tanh(u)^2 between the points of the check's grid, the
// coarser (steps_past), with how far u moves (tanh_move): tanh(u)^2 is 1 -
// sech(u)^2, and the ridge of a steep step's slope (1 - tanh(10^4 (x -
// 0.41))^2, or 301 - 300 tanh(...)^2 as a sum) is 0 or flat at every grid
// point of a grid two hundredths apart; searched as sech^2, its level falls
// linearly with |u| and its top is followed from the nearest point.
void sech_squares_of_tanh(const sym::Expr& e, const std::vector<std::string>& vars,
                          const std::vector<std::pair<double, double>>& sides,
                          std::vector<std::pair<sym::Expr, double>>& out) {
  if (!hw::varies_with(e, std::span<const std::string>(vars))) return;
  if (e.is_pow() && e.base().is_func(sym::FuncKind::Tanh) && e.exponent().is_integer() &&
      sgn(e.exponent().rational()) > 0 && e.exponent().rational().get_num() % 2 == 0) {
    const double move = tanh_move(e.base().arg(), vars, sides);
    if (steps_past(move, sides.size(), MassSearch::Check)) {
      const sym::Expr cosh = sym::sym_apply_func(sym::FuncKind::Cosh, e.base().arg());
      out.emplace_back(sym::sym_canonical_power(cosh, sym::sym_integer(-2)), move);
    }
  }
  if (e.is_pow()) {
    sech_squares_of_tanh(e.base(), vars, sides, out);
    sech_squares_of_tanh(e.exponent(), vars, sides, out);
  } else if (e.is_func()) {
    sech_squares_of_tanh(e.arg(), vars, sides, out);
  } else if (e.is_add() || e.is_mul()) {
    for (const sym::Expr& t : e.args()) sech_squares_of_tanh(t, vars, sides, out);
  }
}

// The degree up to which the first order of the rules (24 nodes) integrates
// a polynomial exactly along each axis: such a part has nothing between
// their nodes that they miss.
constexpr uint64_t kExactDegree = 47;

bool exact_for_the_rules(const sym::Expr& e, const std::vector<std::string>& vars) {
  for (const std::string& v : vars) {
    const std::optional<uint64_t> degree = sym::sym_degree_bound(e, v);
    if (!degree || *degree > kExactDegree) return false;
  }
  return true;
}

// Whether balls prove, on the cell, that log |e| changes along each axis
// by less than kNarrowBits over kNarrowPart of the box's side (`box`): the
// ball over the cell of each logarithmic derivative e_k / e (`slopes`, one
// per axis; -2 x for e^(-x^2 - y^2), once the quotient is taken) is finite
// and that small. A zero of e is a pole of each, and fails.
bool slope_bounded_on(const std::vector<sym::Expr>& slopes, const std::vector<std::string>& vars,
                      const std::vector<std::pair<double, double>>& cell,
                      const std::vector<std::pair<double, double>>& box) {
  constexpr uint64_t kBits = 64;
  const size_t n = vars.size();
  for (size_t k = 0; k < n; ++k) {
    std::optional<Ball> slope = cell_jet(slopes[k], vars, cell, true, std::vector<int>(n, 0), 0, kBits);
    if (!slope) return false;
    BigFloat most(kBits);
    mpfr_abs(most.get(), slope->mid.get(), MPFR_RNDU);
    mpfr_add(most.get(), most.get(), slope->rad.get(), MPFR_RNDU);
    mpfr_mul_d(most.get(), most.get(), (box[k].second - box[k].first) * kNarrowPart, MPFR_RNDU);
    if (!(mpfr_get_d(most.get(), MPFR_RNDU) < kNarrowBits * std::log(2.0))) return false;
  }
  return true;
}

// Whether balls prove over the whole box that the part's level's slope is
// too small for a narrow peak (e^(-x^2 - y^2) and 1/(1 + x + y) over
// [0, 1]^2): then it has none to find. Only the whole box is asked: where
// the part may vanish (sin(x y) along two edges of [0, 1]^2), the balls of
// smaller cells would cost more than the grid they spare.
Result<bool> level_slope_bounded(const sym::Expr& e, const std::vector<std::string>& vars,
                                 const std::vector<std::pair<double, double>>& sides) {
  std::vector<sym::Expr> slopes;
  uint64_t nodes = sym::sym_tree_size(e);
  for (const std::string& v : vars) {
    KO_TRY(sym::Expr d, sym::sym_diff(e, v));
    slopes.push_back(sym::sym_div(std::move(d), e));
    nodes = sym::size_add(nodes, sym::sym_tree_size(slopes.back()));
  }
  // The derivatives and quotients built, and the balls' set-up, cost about
  // a microsecond a node, which their own operations do not count.
  KO_CHECK(py_work_steps(sym::size_mul(nodes, kSlopeStepsPerNode)));
  return slope_bounded_on(slopes, vars, sides, sides);
}

// Whether e is entire and slow on the box: built of constants, the
// variables, sums, products and whole powers, sines, cosines and
// exponentials, each function's argument moving over kNarrowPart of a side
// by less than a narrow peak's level falls (kNarrowBits, as a natural
// logarithm), which balls of its slopes bound; where `roots`, positive
// powers that are not whole too (sqrt(x) has a cusp at 0, no peak). Such a
// function has no
// narrow peak, however its level dips where it vanishes (cos(x + y) over
// [0, 1]^2), and the rules' orders converge on it as on a polynomial.
Result<bool> entire_and_slow(const sym::Expr& e, const std::vector<std::string>& vars,
                             const std::vector<std::pair<double, double>>& sides, bool roots) {
  if (!hw::varies_with(e, vars)) return true;
  if (e.is_symbol()) return true;
  if (e.is_add() || e.is_mul()) {
    for (const sym::Expr& t : e.args()) {
      KO_TRY(bool slow, entire_and_slow(t, vars, sides, roots));
      if (!slow) return false;
    }
    return true;
  }
  if (e.is_pow()) {
    const sym::Expr& n = e.exponent();
    if (!n.is_rational() || sgn(n.rational()) < 0 || (!roots && !n.is_integer())) return false;
    return entire_and_slow(e.base(), vars, sides, roots);
  }
  using sym::FuncKind;
  if (!(e.is_func(FuncKind::Sin) || e.is_func(FuncKind::Cos) || e.is_func(FuncKind::Exp) ||
        e.is_func(FuncKind::Sinh) || e.is_func(FuncKind::Cosh)))
    return false;
  KO_TRY(bool inner, entire_and_slow(e.arg(), vars, sides, roots));
  if (!inner) return false;
  std::vector<sym::Expr> slopes;
  for (const std::string& v : vars) {
    KO_TRY(sym::Expr d, sym::sym_diff(e.arg(), v));
    slopes.push_back(std::move(d));
  }
  KO_CHECK(py_work_steps(sym::size_mul(sym::sym_tree_size(e.arg()), kSlopeStepsPerNode * vars.size())));
  return slope_bounded_on(slopes, vars, sides, sides);
}

// Whether the rules over the box resolve e, so that it has no narrow peak
// to look for: a polynomial they integrate exactly, a part whose level's
// slope balls bound (level_slope_bounded), or a product of such factors
// (x^2 / (4 - x^2 - y^2), whose x^2 vanishes at an edge, where its level's
// slope has no bound, though neither factor has a peak).
Result<bool> resolved_by_the_rules(const sym::Expr& e, const std::vector<std::string>& vars,
                                   const std::vector<std::pair<double, double>>& sides) {
  if (exact_for_the_rules(e, vars)) return true;
  KO_TRY(bool slow, entire_and_slow(e, vars, sides, false));
  if (slow) return true;
  if (e.is_mul()) {
    // Polynomial factors whose degrees together pass what the rules
    // integrate exactly ((x y)^40 (x + y)^40) may stand steeply in a corner.
    std::vector<uint64_t> degrees(vars.size(), 0);
    for (const sym::Expr& factor : e.args()) {
      if (!hw::varies_with(factor, vars)) continue;
      if (exact_for_the_rules(factor, vars)) {
        for (size_t k = 0; k < vars.size(); ++k) degrees[k] += *sym::sym_degree_bound(factor, vars[k]);
        continue;
      }
      KO_TRY(bool resolved, resolved_by_the_rules(factor, vars, sides));
      if (!resolved) return false;
    }
    return std::all_of(degrees.begin(), degrees.end(), [](uint64_t d) { return d <= kExactDegree; });
  }
  return level_slope_bounded(e, vars, sides);
}

// The parts of e whose narrow peaks are looked for: its mass parts (the
// factors of a product but a reciprocal, the terms of a sum, ...), the sums
// in it that cancel, each once, less those no rule over the box can step
// over a peak of.
Result<std::vector<Part>> parts_to_search(const sym::Expr& whole, const std::vector<std::string>& vars,
                                  const std::vector<std::pair<double, double>>& sides) {
  // A product's factors are searched each: a narrow peak of one is one of
  // the product wherever the others are not 0 (a region's integrand times
  // the width of its strip). Not where one is a reciprocal: its spike is
  // where a numerator vanishes with it (sin(x)/x, x^2/sqrt(x^2 + y^2)).
  auto reciprocal = [&](const sym::Expr& f) {
    return hw::varies_with(f, vars) && f.is_pow() && f.exponent().is_rational() && sgn(f.exponent().rational()) < 0;
  };
  const bool split = whole.is_mul() && std::none_of(whole.args().begin(), whole.args().end(), reciprocal);
  std::vector<sym::Expr> found = hw::mass_parts(whole, std::span<const std::string>(vars), split);
  // A sum that is the whole is searched term by term, its terms' peaks
  // being its own (1 + e^(-10^4 r^2)); one inside is searched whole too.
  std::vector<sym::Expr> sums;
  if (whole.is_add())
    for (const sym::Expr& term : whole.args()) cancelling_sums(term, vars, sums);
  else
    cancelling_sums(whole, vars, sums);
  found.insert(found.end(), sums.begin(), sums.end());
  std::vector<std::pair<sym::Expr, double>> sech_squares;
  sech_squares_of_tanh(whole, vars, sides, sech_squares);
  std::vector<double> moves(found.size(), 0.0);
  for (auto& [sech_square, move] : sech_squares) {
    found.push_back(std::move(sech_square));
    moves.push_back(move);
  }
  // A part met twice (x in both factors of x (log(1 + x) + t (x - log(1 +
  // x)))) is searched once: its peaks are the same.
  std::vector<std::pair<sym::Expr, double>> distinct;
  for (size_t i = 0; i < found.size(); ++i) {
    auto seen = [&](const std::pair<sym::Expr, double>& d) { return sym::sym_eq(d.first, found[i]); };
    if (std::none_of(distinct.begin(), distinct.end(), seen)) distinct.emplace_back(found[i], moves[i]);
  }
  std::vector<Part> out;
  for (const auto& found_part : distinct) {
    const sym::Expr& part = found_part.first;
    Part p{part, axes_of(part, vars), std::nullopt, found_part.second};
    if (std::any_of(sums.begin(), sums.end(), [&](const sym::Expr& sum) { return sym::sym_eq(sum, part); }))
      p.terms_size = size_of_terms(part);
    std::vector<std::string> own;
    std::vector<std::pair<double, double>> own_sides;
    for (size_t k : p.axes) own.push_back(vars[k]), own_sides.push_back(sides[k]);
    KO_TRY(bool smooth, resolved_by_the_rules(part, own, own_sides));
    if (smooth) continue;
    out.push_back(std::move(p));
  }
  return out;
}

// parts_to_search, remembered for the last integrand and box this thread
// asked of: the check searches the same integrand over the same box on a
// grid of its own, and the parts, their slope tests included, are the same.
Result<std::vector<Part>> parts_to_search_once(const sym::Expr& whole, const std::vector<std::string>& vars,
                                               const std::vector<std::pair<double, double>>& sides) {
  struct Last {
    sym::Expr whole;
    std::vector<std::string> vars;
    std::vector<std::pair<double, double>> sides;
    std::vector<Part> parts;
  };
  static thread_local std::optional<Last> last;
  if (last && last->vars == vars && last->sides == sides && sym::sym_eq(last->whole, whole)) return last->parts;
  KO_TRY(std::vector<Part> parts, parts_to_search(whole, vars, sides));
  last = Last{whole, vars, sides, parts};
  return parts;
}

// The point of the box at `at` along the part's axes and at the middle of
// each other side.
std::vector<double> lifted(const std::vector<double>& at, const Part& part,
                           const std::vector<std::pair<double, double>>& sides) {
  std::vector<double> p(sides.size());
  for (size_t k = 0; k < sides.size(); ++k) p[k] = hw::interval_point(sides[k].first, sides[k].second, 0.5);
  for (size_t j = 0; j < part.axes.size(); ++j) p[part.axes[j]] = at[j];
  return p;
}

// The cuts of the top at `at` (the level `level`, probed along axis k at x)
// taken into `into`: at x and where it fades (the last fade only where
// `last_fade_only`), within the side; the top and
// its distances to its cuts kept where it is the highest taken so far
// (`highest`), and points on its flanks for the probe of their digits.
// In a box the cuts of each top are kept apart in `spans` (per axis, per
// top) for clustered_spans to join: the top's place and its cuts within
// the side.
struct TopSpan {
  double x;
  std::vector<double> cuts;
  std::array<bool, 2> deep;  // whether its last fade below, and above, is kBoxLastFadeBits deep
};
using Spans = std::vector<std::vector<TopSpan>>;
void take_top(BoxCuts& into, double& highest, const hw::LevelProbe& probe, const std::vector<double>& at, size_t k,
              double x, double level, const std::vector<std::pair<double, double>>& sides, bool last_fade_only,
              Spans* spans = nullptr) {
  const auto [lo, hi] = sides[k];
  std::vector<double> first;
  std::array<bool, 2> deep{};
  const std::vector<double> taken =
      cuts_of_top(probe, x, level, lo, hi, last_fade_only, spans != nullptr, &first, &deep);
  std::vector<double> kept;
  for (double c : taken)
    if (lo < c && c < hi && hw::break_points_apart(lo, c) && hw::break_points_apart(c, hi)) kept.push_back(c);
  if (!spans) into.at[k].insert(into.at[k].end(), kept.begin(), kept.end());
  else (*spans)[k].push_back({x, kept, deep});
  if (into.top.empty() || level > highest) {
    into.top = at;
    into.near.assign(sides.size(), 0.0);
    highest = level;
  }
  if (into.narrowest.size() != sides.size()) into.narrowest.assign(sides.size(), INFINITY);
  for (double c : taken) {
    if (c == x) continue;
    into.narrowest[k] = std::min(into.narrowest[k], std::fabs(c - x));
    if (into.top == at && (into.near[k] == 0 || std::fabs(c - x) < into.near[k])) into.near[k] = std::fabs(c - x);
  }
  // A box keeps its last fades alone: its flanks are probed within the
  // first, where the peak's mass is, and not deep on its tails, where
  // e^(-a r^2) loses the bits of its exponent's size to any rounding.
  for (double c : spans ? first : taken) {
    if (c == x) continue;
    std::vector<double> flank = at;
    flank[k] = x + kFlankPart * (c - x);
    into.flanks.push_back(std::move(flank));
  }
}

// The cuts of a box's tops along each axis, the tops that lie within
// another's fades joined: the two lobes of the x-derivative of a narrow
// bump, e^(-10^6 r^2) differentiated, each within the other's fades, are
// cut where the first fades below, between the two, and where the last
// fades above, so that each piece holds one lobe to its fade. Whether the
// first top fades below and the last above, within the side, by all the
// bits of a box's last fade tells which end pieces lie past every fade
// (BoxCuts::faded).
void clustered_spans(BoxCuts& into, Spans& spans, const std::vector<std::pair<double, double>>& sides) {
  into.faded.assign(spans.size(), {false, false});
  for (size_t k = 0; k < spans.size(); ++k) {
    std::vector<TopSpan>& tops = spans[k];
    std::sort(tops.begin(), tops.end(), [](const TopSpan& a, const TopSpan& b) { return a.x < b.x; });
    auto lowest = [](const TopSpan& t) {
      return t.cuts.empty() ? t.x : std::min(t.x, *std::min_element(t.cuts.begin(), t.cuts.end()));
    };
    auto highest = [](const TopSpan& t) {
      return t.cuts.empty() ? t.x : std::max(t.x, *std::max_element(t.cuts.begin(), t.cuts.end()));
    };
    for (size_t i = 0; i < tops.size();) {
      double reach = highest(tops[i]);
      size_t j = i;
      while (j + 1 < tops.size() && tops[j + 1].x < reach) reach = std::max(reach, highest(tops[++j]));
      const TopSpan &first = tops[i], &last = tops[j];
      const double below = lowest(first), above = highest(last);
      const double middle = first.x + (last.x - first.x) / 2;
      for (double c : {below, middle, above})
        if (inside(c, sides[k].first, sides[k].second)) into.at[k].push_back(c);
      if (i == 0) into.faded[k][0] = first.deep[0] && below < first.x && inside(below, sides[k].first, sides[k].second);
      into.faded[k][1] = last.deep[1] && above > last.x && inside(above, sides[k].first, sides[k].second);
      i = j + 1;
    }
  }
}

// The pieces rule_pieces makes of edges of `counts` points per axis.
size_t piece_count(const std::vector<size_t>& counts, const std::vector<std::array<bool, 2>>& faded);

// The cuts of each axis sorted, those too close to the one before dropped;
// false, with no cuts left, where the pieces would pass `most`.
bool sorted_within(BoxCuts& cuts, size_t most) {
  std::vector<size_t> counts;
  for (std::vector<double>& c : cuts.at) {
    std::sort(c.begin(), c.end());
    std::vector<double> apart;
    for (double x : c)
      if (apart.empty() || hw::break_points_apart(apart.back(), x)) apart.push_back(x);
    c = std::move(apart);
    counts.push_back(c.size() + 2);
  }
  if (piece_count(counts, cuts.faded) <= most) return true;
  for (std::vector<double>& c : cuts.at) c.clear();
  return false;
}

}  // namespace

Result<BoxCuts> mass_cuts(const PyObj& e, const std::vector<std::string>& vars,
                          const std::vector<std::pair<double, double>>& sides, MassSearch who) {
  const bool three = sides.size() == 3;
  const size_t most_pieces = (three ? kMostPieces3 : kMostPieces2) * (who == MassSearch::Rule ? 1 : kCheckPieces);
  BoxCuts out;
  out.at.resize(sides.size());
  out.unresolved_width.assign(sides.size(), INFINITY);
  if (!e.is(Kind::Expr) || sides.size() != vars.size()) return out;
  for (const auto& [lo, hi] : sides)
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return out;
  const sym::Expr& whole = sym::expr_of(e);
  MpPrecGuard prec;
  mp_set_prec(53);
  KO_TRY(std::vector<Part> parts, parts_to_search_once(whole, vars, sides));
  if (work_exhausted()) return err_work_limit();
  // A tanh's sech^2 only where this search's grid steps past its rounding.
  std::erase_if(parts, [&](const Part& p) { return p.tanh_move > 0 && !steps_past(p.tanh_move, sides.size(), who); });
  if (parts.empty()) return out;
  auto names_and_bounds = [&](const std::vector<size_t>& axes) {
    std::vector<PyObj> names_list, bounds;
    for (size_t k : axes) {
      names_list.push_back(py_str_new(vars[k]));
      bounds.push_back(PyObj::flt(sides[k].first));
      bounds.push_back(PyObj::flt(sides[k].second));
    }
    return std::pair{py_tuple_new(std::move(names_list)), std::move(bounds)};
  };
  std::vector<size_t> all_axes(sides.size());
  for (size_t k = 0; k < sides.size(); ++k) all_axes[k] = k;
  const auto [names, bounds] = names_and_bounds(all_axes);
  // The bits the whole's values take, asked only where they decide: a lone
  // part that is the whole, and several parts, whose tops the whole judges.
  // A lone part of the whole (sin(y) of a surface's area element) takes its
  // own, at the price of its own probe.
  const bool lone = parts.size() == 1;
  const bool lone_whole = lone && sym::sym_eq(parts[0].expr, whole);
  ExtraBits extra;
  bool deep = false;
  if (!lone || lone_whole) {
    Result<ExtraBits> bits = bits_for_digits(e, names, bounds);
    if (!bits.ok()) {
      if (bits.err() == hw::err_cancels_too_far()) return out;
      return bits.err();
    }
    extra = *bits;
    // An integrand whose values take hundreds of bits past the doubles
    // (cos(x y) - 1 + (x y)^2/2 over [0, 1e-200]^2 takes thousands) is no
    // peak's: the grid in such big floats would cost the whole of the
    // solve's work. Its parts, each in doubles, are searched.
    deep = extra && *extra > kMostSearchBits;
  }
  std::vector<std::pair<const Part*, PartPeaks>> searched;
  double highest = -INFINITY;
  for (const Part& part : parts) {
    if (deep && lone) continue;
    // Each part with the bits its own values take: the parts of a sum that
    // cancels (log(1 + x) - x) each keep theirs in doubles.
    const auto [own_names, own_bounds] = names_and_bounds(part.axes);
    std::vector<std::string> own;
    std::vector<std::pair<double, double>> own_sides;
    for (size_t k : part.axes) own.push_back(vars[k]), own_sides.push_back(sides[k]);
    const std::span<const std::string> own_vars(own);
    const int cells = grid_cells(own.size(), who);
    if (part.terms_size) {
      KO_TRY(PyObj f, hw::compile_expr(part.expr, own_vars, true));
      KO_TRY(PyObj floor, hw::compile_expr(*part.terms_size, own_vars, true));
      searched.emplace_back(&part, search_part(f, own_sides, cells, floor));
    } else {
      KO_TRY(PyObj part_value, hw::value_from_expr(part.expr));
      // Where the whole keeps its digits in doubles, so do its parts: their
      // own probes (of every factor of a long chain rule's product) would
      // cost more than the search.
      const bool own_probe = lone ? !lone_whole : bool(extra);
      Result<ExtraBits> bits = own_probe ? bits_for_digits(part_value, own_names, own_bounds) : Result<ExtraBits>(extra);
      // A lone part whose own probe tells nothing (e^(-10^12 (x^2 + y^2))
      // of 1 + that, 0 at every probe point) takes the whole's bits.
      if (lone && !lone_whole && !bits.ok() && bits.err() == hw::err_cancels_too_far()) {
        Result<ExtraBits> of_whole = bits_for_digits(e, names, bounds);
        if (!of_whole.ok() && of_whole.err() == hw::err_cancels_too_far()) return out;
        bits = std::move(of_whole);
      }
      if (!bits.ok() && bits.err() != hw::err_cancels_too_far()) return bits.err();
      if (!bits.ok() || (*bits && **bits > kMostSearchBits)) continue;
      KO_TRY(PyObj plain, hw::compile_expr(part.expr, own_vars, true));
      if (*bits) {
        KO_TRY(PyObj f, compile_with_bits(part_value, own_names, *bits));
        searched.emplace_back(&part, search_part(f, own_sides, cells, std::nullopt, plain));
      } else {
        searched.emplace_back(&part, search_part(plain, own_sides, cells));
      }
    }
    if (work_exhausted()) return err_work_limit();
    highest = std::max(highest, searched.back().second.top_level);
  }
  // A top of one part counts where the whole is significant there too: a
  // factor's spike where another factor vanishes (1/sqrt(x^2 + y^2) of
  // x^2/sqrt(x^2 + y^2) at the corner) is no peak of the integrand.
  // The whole is sampled only once some top asks: its grid, in big floats
  // where it cancels, costs as much as the parts' together.
  std::optional<PyObj> whole_f;
  double whole_highest = -INFINITY;
  bool whole_sampled = false;
  if (searched.size() > 1 && !deep) {
    KO_TRY(PyObj f, extra ? compile_with_bits(e, names, extra)
                           : hw::compile_expr(whole, std::span<const std::string>(vars), true));
    whole_f = f;
  }
  auto whole_significant = [&](const std::vector<double>& at) {
    if (!whole_f) return true;
    if (!whole_sampled) {
      for (double l : sampled_levels(*whole_f, sides, grid_cells(sides.size(), who)).levels)
        whole_highest = std::max(whole_highest, l);
      whole_sampled = true;
    }
    const hw::LevelProbe probe(*whole_f, at, 0);
    return probe.at(at[0]) >= whole_highest - kSignificantBits;
  };
  out.most_pieces = most_pieces;
  double top_level = -INFINITY;
  Spans spans(sides.size());
  for (const auto& [part, peaks] : searched)
    for (const Top& top : peaks.tops) {
      if (top.level < highest - kSignificantBits) continue;
      const std::vector<double> at = lifted(top.at, *part, sides);
      if (!whole_significant(at)) continue;
      out.followed.push_back({peaks.f, part->axes, top.at, at, top.level});
      for (size_t j = 0; j < part->axes.size(); ++j) {
        const size_t k = part->axes[j];
        const hw::LevelProbe probe(peaks.f, top.at, j);
        const auto [lo, hi] = sides[k];
        const double x = top.at[j];
        // A broad top takes its last fades only: several of them close
        // together (the four lobes of a bump's ring) would take more pieces
        // with every fade than the rules afford.
        if (!narrow_at(probe, x, top.level, sides[k], three ? kBoxNarrowPart : kNarrowPart)) continue;
        // A top on the side's end counts where it is narrower than the
        // nodes that crowd toward the end resolve (an exponential's steep
        // end, e^(4 x / 9) over [-100, 100], is not): in a corner of a
        // rectangle the refinement's cells close in on it (edge_peak); on
        // an edge, or in a box, which has no refinement, the side is cut
        // where it fades.
        if (!inside(x, lo, hi)) {
          if (!narrow_at(probe, x, top.level, sides[k], kEdgeNarrowPart)) continue;
          if (!three && narrow_in_corner(peaks.f, top, part->axes, at, sides)) {
            out.edge_peak = true;
            continue;
          }
        }
        take_top(out, top_level, probe, at, k, x, top.level, sides, three, three ? &spans : nullptr);
      }
    }
  if (three) clustered_spans(out, spans, sides);
  for (const auto& searched_part : searched) {
    const Part& part = *searched_part.first;
    auto significant = [&](const std::vector<double>& at) { return whole_significant(lifted(at, part, sides)); };
    if (uncovered_feature(searched_part.second, sides, part.axes, out, highest, significant)) out.unresolved = true;
  }
  if (work_exhausted()) return err_work_limit();
  if (sorted_within(out, most_pieces)) return out;
  // Narrow peaks close together (the four lobes of the ring of a bump a
  // thousandth wide) whose fades take more pieces than the rules afford
  // are cut at their tops and last fades alone, where those fit; else no
  // cut resolves them.
  if (!out.unresolved)
    if (std::optional<BoxCuts> fewer = broad_cuts(out, sides)) {
      fewer->followed = std::move(out.followed);
      fewer->most_pieces = out.most_pieces;
      fewer->edge_peak = out.edge_peak;
      return std::move(*fewer);
    }
  out.unresolved = true;
  return out;
}

Result<bool> without_narrow_peaks(const PyObj& e, const std::vector<std::string>& vars,
                                  const std::vector<std::pair<double, double>>& sides, bool roots) {
  if (!e.is(Kind::Expr)) return false;
  const sym::Expr& x = sym::expr_of(e);
  if (exact_for_the_rules(x, vars)) return true;
  for (const auto& [lo, hi] : sides)
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return false;
  MpPrecGuard prec;
  mp_set_prec(53);
  return entire_and_slow(x, vars, sides, roots);
}

std::optional<BoxCuts> broad_cuts(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides) {
  BoxCuts broad;
  broad.at.resize(sides.size());
  double level = -INFINITY;
  Spans spans(sides.size());
  const bool three = sides.size() == 3;
  for (const BoxCuts::Followed& top : cuts.followed)
    for (size_t j = 0; j < top.axes.size(); ++j) {
      // A broad top takes its last fades only: several of them close
      // together (the four lobes of a bump's ring) would take more pieces
      // with every fade than the rules afford.
      const hw::LevelProbe probe(top.f, top.own, j);
      take_top(broad, level, probe, top.at, top.axes[j], top.own[j], top.level, sides, true, three ? &spans : nullptr);
    }
  if (three) clustered_spans(broad, spans, sides);
  if (!broad.any() || !sorted_within(broad, cuts.most_pieces)) return std::nullopt;
  return broad;
}

Result<MovedBox> moved_onto_top(const PyObj& e, const std::vector<PyObj>& vars,
                                const std::vector<std::pair<double, double>>& sides, const BoxCuts& cuts) {
  MovedBox out{e, {}, cuts};
  for (size_t k = 0; k < sides.size(); ++k) {
    double p = 0;
    if (k < cuts.top.size() && cuts.near[k] > 0) {
      // Near the bottom of the doubles the grid is the smallest subnormal,
      // of which every double is a multiple; where the top holds no more
      // bits than the grid keeps, it is its own rounding.
      const double grid = std::ldexp(1.0, std::max(std::ilogb(cuts.near[k]) - kShiftBits, kSmallestExponent));
      const double steps = cuts.top[k] / grid;
      p = std::fabs(steps) < 0x1p53 ? std::nearbyint(steps) * grid : cuts.top[k];
      if (!std::isfinite(p)) p = 0;
    }
    KO_TRY(mpq_class exact_p, fraction_from_float(p));
    KO_TRY(PyObj shift, sym_value_from_rational(exact_p));
    KO_TRY(PyObj along, py_add(vars[k], shift));
    KO_TRY(out.e, steps::method(out.e, "subs", {vars[k], along}));
    const double lo = sides[k].first - p, hi = sides[k].second - p;
    out.sides.emplace_back(lo, hi);
    std::vector<double> moved;
    for (double c : cuts.at[k])
      if (lo < c - p && c - p < hi && (moved.empty() || moved.back() < c - p)) moved.push_back(c - p);
    out.cuts.at[k] = std::move(moved);
    for (std::vector<double>& flank : out.cuts.flanks) flank[k] -= p;
    if (k < out.cuts.top.size()) out.cuts.top[k] -= p;
  }
  return out;
}

double flanks_volume(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides) {
  double volume = 1;
  for (size_t k = 0; k < sides.size(); ++k) {
    double lo = k < cuts.top.size() ? cuts.top[k] : INFINITY, hi = k < cuts.top.size() ? cuts.top[k] : -INFINITY;
    for (const std::vector<double>& flank : cuts.flanks) lo = std::min(lo, flank[k]), hi = std::max(hi, flank[k]);
    const double side = sides[k].second - sides[k].first;
    volume *= hi > lo ? std::min(side, (hi - lo) / kFlankPart) : side;
  }
  return volume;
}

PieceEdges piece_edges(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides) {
  PieceEdges edges;
  for (size_t k = 0; k < sides.size(); ++k) {
    std::vector<PyObj> e{PyObj::flt(sides[k].first)};
    if (k < cuts.at.size())
      for (double c : cuts.at[k]) e.push_back(PyObj::flt(c));
    e.push_back(PyObj::flt(sides[k].second));
    edges.push_back(std::move(e));
  }
  return edges;
}

PieceEdges typed_piece_edges(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides,
                             const std::vector<PyObj>& bounds) {
  PieceEdges edges = piece_edges(cuts, sides);
  for (size_t k = 0; k < edges.size() && 2 * k + 1 < bounds.size(); ++k) {
    const PyObj &lo = bounds[2 * k], &hi = bounds[2 * k + 1];
    if (lo.is(Kind::Float) && lo.as_float() == sides[k].first) edges[k].front() = lo;
    if (hi.is(Kind::Float) && hi.as_float() == sides[k].second) edges[k].back() = hi;
  }
  return edges;
}

namespace {

// The pieces of a box or rectangle whose edges have `counts` points per
// axis (its ends and its cuts), as the index of each piece's lower edge
// per axis and the index of its upper one. A rectangle takes every piece
// between its edges. A box takes, along each axis in turn, the piece below
// its first cut and the piece above its last where `faded` says they lie
// past the peaks' fades, each across the whole of the sides left (it holds
// nothing of a peak a double keeps, and wants no cut along the others),
// and between the cuts left every piece: a peak of 3 cuts per axis takes
// 6 + 8 pieces, not 64.
using PieceIndex = std::vector<std::pair<size_t, size_t>>;
std::vector<PieceIndex> rule_pieces(const std::vector<size_t>& counts, const std::vector<std::array<bool, 2>>& faded) {
  PieceIndex left;
  for (size_t n : counts) left.emplace_back(0, n - 1);
  std::vector<PieceIndex> out;
  if (counts.size() == 3 && faded.size() == 3)
    for (size_t k = 0; k < counts.size(); ++k) {
      const size_t n = counts[k];
      if (n < 3) continue;
      auto shell = [&](size_t lo, size_t hi) {
        PieceIndex piece = left;
        piece[k] = {lo, hi};
        out.push_back(std::move(piece));
      };
      if (faded[k][0]) shell(0, 1), left[k].first = 1;
      if (faded[k][1]) shell(n - 2, n - 1), left[k].second = n - 2;
      if (left[k].first >= left[k].second) return out;
    }
  // Every piece between the edges left, the last axis fastest.
  std::vector<size_t> at;
  for (const auto& [lo, hi] : left) at.push_back(lo);
  while (true) {
    PieceIndex piece;
    for (size_t k = 0; k < at.size(); ++k) piece.emplace_back(at[k], at[k] + 1);
    out.push_back(std::move(piece));
    size_t k = at.size();
    while (k-- > 0) {
      if (++at[k] < left[k].second) break;
      at[k] = left[k].first;
    }
    if (k == size_t(-1)) return out;
  }
}

size_t piece_count(const std::vector<size_t>& counts, const std::vector<std::array<bool, 2>>& faded) {
  return rule_pieces(counts, faded).size();
}

}  // namespace

PyObj cut_rule_fn(const PyObj& F, const PieceEdges& edges, bool absolute,
                  const std::vector<std::array<bool, 2>>& faded) {
  return py_function_new([F, edges, absolute, faded](PyArgs args) -> PyResult {
    const PyObj n = args.empty() ? PyObj::none() : args[0];
    std::vector<PyObj> parts;
    if (edges.size() == 2) {
      const PyObj G = absolute ? abs2_fn(F) : F;
      for (size_t i = 0; i + 1 < edges[0].size(); ++i)
        for (size_t j = 0; j + 1 < edges[1].size(); ++j) {
          KO_TRY(PyObj part, gl_rule2(G, edges[0][i], edges[0][i + 1], const_fn(edges[1][j]),
                                      const_fn(edges[1][j + 1]), n));
          parts.push_back(std::move(part));
        }
    } else if (edges.size() == 3) {
      const PyObj G = absolute ? abs3_fn(F) : F;
      for (const PieceIndex& piece : rule_pieces({edges[0].size(), edges[1].size(), edges[2].size()}, faded)) {
        std::vector<PyObj> sides;
        for (size_t k = 0; k < 3; ++k)
          sides.push_back(py_tuple_new({edges[k][piece[k].first], edges[k][piece[k].second]}));
        KO_TRY(PyObj part, gl_rule3(G, py_tuple_new(std::move(sides)), n));
        parts.push_back(std::move(part));
      }
    } else {
      return PyErr::value("unpack");
    }
    return sum_of_terms(std::move(parts));
  });
}

}  // namespace ko::calculus
