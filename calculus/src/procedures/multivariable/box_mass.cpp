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
#include "procedures/multivariable/digits_probe.h"
#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/ops.h"
#include "py/sym_bridge.h"
#include "py/work_budget.h"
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
// dimensions, where only the point past which the top has faded by 48 bits
// is kept.
constexpr size_t kMostPieces2 = 144, kMostPieces3 = 64;
// The check's rules, of a lower order, afford this many times as many.
constexpr size_t kCheckPieces = 4;
// Cells per axis of the searches' grids.
constexpr int kRuleGrid2 = 64, kCheckGrid2 = 45;
constexpr int kRuleGrid3 = 16, kCheckGrid3 = 13;
// The grid in big floats has this part of the cells, and at least so many.
constexpr int kBigGridPart = 4;
constexpr int kLeastBigGridCells = 8;
// Where a top has faded by 4 bits, and at 4, 16, ... times that distance
// until it has faded by 48 bits, the box is cut too (fades_toward): the
// piece past the last cut holds less than 2^-48 of the top.
constexpr double kFirstFadeBits = 4;
constexpr double kLastFadeBits = 48;
constexpr double kFadeGrowth = 4;
constexpr int kFadeWalkOctaves = 60;

// The part of the way from a top to a fade point at which its flank is
// probed: no simple fraction, so that no rounding of the top's coordinate
// is met exactly.
constexpr double kFlankPart = 0.3719;
// Bits below a top's distance to its nearest cut at which its coordinate
// is rounded before the box is moved by it (moved_onto_top).
constexpr int kShiftBits = 20;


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

// A part's levels on a grid.
struct Sampled {
  Grid grid;
  std::vector<double> levels;
};

// The part's level at every point of the grid of `cells` cells per axis,
// in doubles; where they hold no value anywhere, or one overflowed (there
// the mass is), at every point of a grid of a quarter as many cells in big
// floats, whose exponents hold the slope toward a top the doubles see as a
// flat 0 (e^(-(x - 377)^2 - (y + 123)^2) over [-1000, 1000]^2), and whose
// values cost some hundred times as much.
Sampled sampled_levels(const PyObj& f, const std::vector<std::pair<double, double>>& sides, int cells) {
  Sampled out{Grid(sides, cells), {}};
  out.levels.assign(out.grid.total, -INFINITY);
  bool any_normal = false, any_overflow = false;
  std::vector<double> p = out.grid.point(0);
  const hw::LevelProbe probe(f, p, 0);
  for (size_t i = 0; i < out.grid.total; ++i) {
    out.grid.fill_point(i, p);
    bool overflowed = false;
    const std::optional<double> l = probe.in_doubles_at(p, overflowed);
    any_overflow = any_overflow || overflowed;
    if (l) any_normal = true, out.levels[i] = *l;
  }
  if (any_normal && !any_overflow) return out;
  out.grid = Grid(sides, std::max(cells / kBigGridPart, kLeastBigGridCells));
  out.levels.assign(out.grid.total, -INFINITY);
  for (size_t i = 0; i < out.grid.total; ++i) {
    const std::vector<double> p = out.grid.point(i);
    out.levels[i] = hw::LevelProbe(f, p, 0).in_big_floats(p[0]);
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
std::vector<double> fades_toward(const hw::LevelProbe& probe, double x, double level, double end) {
  std::vector<double> out;
  const double way = end - x;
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
    if (probe.at(x + d) <= level - kLastFadeBits) break;
  }
  return out;
}

// The cuts along an axis that the top of a narrow peak at x takes: x
// itself and where the top has faded on the way to each end of the side
// (the last such point only where `last_fade_only`).
std::vector<double> cuts_of_top(const hw::LevelProbe& probe, double x, double level, double lo, double hi,
                                bool last_fade_only) {
  std::vector<double> out{x};
  for (double end : {lo, hi}) {
    std::vector<double> fades = fades_toward(probe, x, level, end);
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

PartPeaks search_part(const PyObj& f, const std::vector<std::pair<double, double>>& sides, int cells) {
  Sampled sampled = sampled_levels(f, sides, cells);
  PartPeaks out{f, std::move(sampled.grid), std::move(sampled.levels), {}, -INFINITY, false};
  const Grid& grid = out.grid;
  const std::vector<double>& levels = out.levels;
  for (double l : levels) out.top_level = std::max(out.top_level, l);
  if (out.top_level == -INFINITY) return out;
  std::vector<size_t> maxima;
  size_t near_top = 0;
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
    const Top top = follow_to_top(f, grid, sides, levels, i);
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

// Whether the part has a narrow feature that the cuts leave off every
// edge: a grid point within kSignificantBits of the highest level that is
// a maximum along an axis, standing kNarrowBits above the points two steps
// away on both sides, with no cut along that axis within a grid step. A
// ridge across the axes (e^(-10^4 (x - y)^2)), or more narrow peaks than
// are followed, shows so; a wave does not count, nor a maximum on the
// box's edge, which the nodes crowding toward it and the refinement's
// cells closing in from the corner meet.
bool uncovered_feature(const PartPeaks& part, const std::vector<std::pair<double, double>>& sides,
                       const BoxCuts& cuts, double highest,
                       const std::function<bool(const std::vector<double>&)>& significant) {
  if (part.wave) return false;
  const Grid& grid = part.grid;
  const std::vector<double>& levels = part.levels;
  for (size_t i = 0; i < grid.total; ++i) {
    if (levels[i] < highest - kSignificantBits) continue;
    const Grid::Index idx = grid.index(i);
    for (size_t k = 0; k < grid.dims(); ++k) {
      const std::optional<size_t> far_lo = grid.along(i, k, -2), far_hi = grid.along(i, k, 2);
      if (!far_lo || !far_hi) continue;
      if (levels[*grid.along(i, k, -1)] > levels[i] || levels[*grid.along(i, k, 1)] > levels[i]) continue;
      if (!sharp_along(grid, levels, i, k)) continue;
      const double x = grid.coord[k][idx[k]];
      const hw::LevelProbe probe(part.f, grid.point(i), k);
      if (!narrow_at(probe, x, levels[i], sides[k]) || !significant(grid.point(i))) continue;
      const bool covered = std::any_of(cuts.at[k].begin(), cuts.at[k].end(),
                                       [&](double c) { return std::fabs(c - x) <= grid.step[k]; });
      if (!covered) return true;
    }
  }
  return false;
}

}  // namespace

bool BoxCuts::any() const {
  return std::any_of(at.begin(), at.end(), [](const std::vector<double>& c) { return !c.empty(); });
}

Result<BoxCuts> mass_cuts(const PyObj& e, const std::vector<std::string>& vars,
                          const std::vector<std::pair<double, double>>& sides, MassSearch who) {
  const bool three = sides.size() == 3;
  const int cells = three ? (who == MassSearch::Rule ? kRuleGrid3 : kCheckGrid3)
                          : (who == MassSearch::Rule ? kRuleGrid2 : kCheckGrid2);
  const size_t most_pieces = (three ? kMostPieces3 : kMostPieces2) * (who == MassSearch::Rule ? 1 : kCheckPieces);
  BoxCuts out;
  out.at.resize(sides.size());
  if (!e.is(Kind::Expr) || sides.size() != vars.size()) return out;
  for (const auto& [lo, hi] : sides)
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return out;
  std::vector<PyObj> names_list;
  std::vector<PyObj> bounds;
  for (size_t k = 0; k < vars.size(); ++k) {
    names_list.push_back(py_str_new(vars[k]));
    bounds.push_back(PyObj::flt(sides[k].first));
    bounds.push_back(PyObj::flt(sides[k].second));
  }
  const PyObj names = py_tuple_new(std::move(names_list));
  Result<ExtraBits> extra = bits_for_digits(e, names, bounds);
  if (!extra.ok()) {
    if (extra.err() == hw::err_cancels_too_far()) return out;
    return extra.err();
  }
  // An integrand whose values take hundreds of bits past the doubles (cos(x
  // y) - 1 + (x y)^2/2 over [0, 1e-200]^2 takes thousands) is no peak's:
  // the grid in such big floats would cost the whole of the solve's work.
  // Its parts, each in doubles, are searched.
  const bool deep = *extra && **extra > kMostSearchBits;
  // A product's factors are searched each: a narrow peak of one is one of
  // the product wherever the others are not 0 (a region's integrand times
  // the width of its strip). Not where one is a reciprocal: its spike is
  // where a numerator vanishes with it (sin(x)/x, x^2/sqrt(x^2 + y^2)).
  const sym::Expr& whole = sym::expr_of(e);
  auto reciprocal = [&](const sym::Expr& f) {
    return hw::varies_with(f, vars) && f.is_pow() && f.exponent().is_rational() && sgn(f.exponent().rational()) < 0;
  };
  const bool split = whole.is_mul() && std::none_of(whole.args().begin(), whole.args().end(), reciprocal);
  // A part met twice (x in both factors of x (log(1 + x) + t (x - log(1 +
  // x)))) is searched once: its peaks are the same.
  std::vector<sym::Expr> parts;
  for (const sym::Expr& part : hw::mass_parts(whole, std::span<const std::string>(vars), split))
    if (std::none_of(parts.begin(), parts.end(), [&](const sym::Expr& seen) { return sym::sym_eq(seen, part); }))
      parts.push_back(part);
  MpPrecGuard prec;
  mp_set_prec(53);
  std::vector<PartPeaks> searched;
  double highest = -INFINITY;
  for (const sym::Expr& part : parts) {
    // Each part with the bits its own values take: the parts of a sum that
    // cancels (log(1 + x) - x) each keep theirs in doubles.
    KO_TRY(PyObj part_value, hw::value_from_expr(part));
    Result<ExtraBits> bits = parts.size() == 1 ? extra : bits_for_digits(part_value, names, bounds);
    if (deep && parts.size() == 1) continue;
    if (!bits.ok() && bits.err() != hw::err_cancels_too_far()) return bits.err();
    if (!bits.ok() || (*bits && **bits > kMostSearchBits)) continue;
    KO_TRY(PyObj f, *bits ? compile_with_bits(part_value, names, *bits)
                          : hw::compile_expr(part, std::span<const std::string>(vars), true));
    searched.push_back(search_part(f, sides, cells));
    if (work_exhausted()) return err_work_limit();
    highest = std::max(highest, searched.back().top_level);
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
    KO_TRY(PyObj f, *extra ? compile_with_bits(e, names, *extra)
                           : hw::compile_expr(whole, std::span<const std::string>(vars), true));
    whole_f = f;
  }
  auto whole_significant = [&](const std::vector<double>& at) {
    if (!whole_f) return true;
    if (!whole_sampled) {
      for (double l : sampled_levels(*whole_f, sides, cells).levels) whole_highest = std::max(whole_highest, l);
      whole_sampled = true;
    }
    const hw::LevelProbe probe(*whole_f, at, 0);
    return probe.at(at[0]) >= whole_highest - kSignificantBits;
  };
  double top_level = -INFINITY;
  for (const PartPeaks& part : searched)
    for (const Top& top : part.tops) {
      if (top.level < highest - kSignificantBits || !whole_significant(top.at)) continue;
      for (size_t k = 0; k < sides.size(); ++k) {
        const hw::LevelProbe probe(part.f, top.at, k);
        const auto [lo, hi] = sides[k];
        const double x = top.at[k];
        if (!narrow_at(probe, x, top.level, sides[k], kNarrowPart)) continue;
        // A top on the side's end: in a corner of a rectangle the
        // refinement's cells close in on it (edge_peak); on an edge, or in
        // a box, which has no refinement, the side is cut where it fades,
        // where it is narrower than the nodes that crowd toward the end
        // resolve.
        if (!inside(x, lo, hi)) {
          const bool corner = at_corner(top.at, sides);
          if (!three && corner) {
            out.edge_peak = true;
            continue;
          }
          if (!narrow_at(probe, x, top.level, sides[k], kEdgeNarrowPart)) continue;
        }
        const std::vector<double> taken = cuts_of_top(probe, x, top.level, lo, hi, three);
        for (double c : taken)
          if (lo < c && c < hi && hw::break_points_apart(lo, c) && hw::break_points_apart(c, hi))
            out.at[k].push_back(c);
        if (out.top.empty() || top.level > top_level) {
          out.top = top.at;
          out.near.assign(sides.size(), 0.0);
          top_level = top.level;
        }
        for (double c : taken) {
          if (c == x) continue;
          if (out.top == top.at && (out.near[k] == 0 || std::fabs(c - x) < out.near[k])) out.near[k] = std::fabs(c - x);
          std::vector<double> flank = top.at;
          flank[k] = x + kFlankPart * (c - x);
          out.flanks.push_back(std::move(flank));
        }
      }
    }
  for (const PartPeaks& part : searched)
    if (uncovered_feature(part, sides, out, highest, whole_significant)) out.unresolved = true;
  if (work_exhausted()) return err_work_limit();
  size_t pieces = 1;
  for (std::vector<double>& c : out.at) {
    std::sort(c.begin(), c.end());
    std::vector<double> apart;
    for (double x : c)
      if (apart.empty() || hw::break_points_apart(apart.back(), x)) apart.push_back(x);
    c = std::move(apart);
    pieces *= c.size() + 1;
  }
  if (pieces > most_pieces) {
    out.unresolved = true;
    for (std::vector<double>& c : out.at) c.clear();
  }
  return out;
}

Result<MovedBox> moved_onto_top(const PyObj& e, const std::vector<PyObj>& vars,
                                const std::vector<std::pair<double, double>>& sides, const BoxCuts& cuts) {
  MovedBox out{e, {}, cuts};
  for (size_t k = 0; k < sides.size(); ++k) {
    double p = 0;
    if (k < cuts.top.size() && cuts.near[k] > 0) {
      const double grid = std::ldexp(1.0, std::ilogb(cuts.near[k]) - kShiftBits);
      p = std::nearbyint(cuts.top[k] / grid) * grid;
    }
    KO_TRY(PyObj shift, sym_value_from_rational(mpq_class(p)));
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

PyObj cut_rule_fn(const PyObj& F, const PieceEdges& edges, bool absolute) {
  return py_function_new([F, edges, absolute](PyArgs args) -> PyResult {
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
      for (size_t i = 0; i + 1 < edges[0].size(); ++i)
        for (size_t j = 0; j + 1 < edges[1].size(); ++j)
          for (size_t k = 0; k + 1 < edges[2].size(); ++k) {
            const PyObj box = py_tuple_new({py_tuple_new({edges[0][i], edges[0][i + 1]}),
                                            py_tuple_new({edges[1][j], edges[1][j + 1]}),
                                            py_tuple_new({edges[2][k], edges[2][k + 1]})});
            KO_TRY(PyObj part, gl_rule3(G, box, n));
            parts.push_back(std::move(part));
          }
    } else {
      return PyErr::value("unpack");
    }
    return sum_of_terms(std::move(parts));
  });
}

}  // namespace ko::calculus
