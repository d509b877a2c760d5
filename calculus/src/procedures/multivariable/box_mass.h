// Where the mass of a multiple integral's integrand lies in its box, found
// before any product rule over the box is trusted. Rules spread over the
// whole of [-100, 100]^2 put no node within 5 of the middle, where
// e^(-x^2 - y^2) has all its mass: every order sees the same nothing (or
// the same part of it), agrees with the others, and a refinement that
// compares two such rules agrees too. The integrand is sampled on a grid
// instead, as log2 |f| (in big floats where the doubles hold no value, so
// that e^(-(x - 377)^2 - (y + 123)^2) still shows the slope to its top),
// each narrow maximum is followed to its top, and the box is cut there and
// where the top has faded, so that every rule meets the peak on the edges
// of its pieces. A sum is searched term by term: a narrow peak on a
// background (1 + e^(-10^4 r^2), or the surface area's sqrt(1 + f_x^2 +
// f_y^2) of a bump) is found where the whole would hide it. A narrow
// feature no cut along the axes puts on an edge (a ridge across them) is
// told, and no rule over the box is to be believed then.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "py/value.h"

namespace ko::calculus {

struct BoxCuts {
  // Per axis, the points strictly inside the side at which the box is cut,
  // ascending.
  std::vector<std::vector<double>> at;
  // A narrow feature that the cuts cannot put on the pieces' edges, or more
  // pieces than the rules can afford.
  bool unresolved = false;
  // Per axis, the least distance found from such a feature's top to where
  // it has faded by a few bits (infinity along an axis none is narrow on):
  // rules whose nodes lie closer than that cannot step over it.
  std::vector<double> unresolved_width;
  // Per axis, the least distance from a narrow top cut at to its first
  // fade (infinity along an axis none is cut along).
  std::vector<double> narrowest;
  // A narrow peak in a corner of a rectangle, which is not cut at: the
  // refinement's cells close in on it there, and its value is the
  // refinement's or none.
  bool edge_peak = false;
  // Points on the flanks of the narrow peaks cut at, within their first
  // fade, where the rules' values are the peak's: a probe of their digits
  // looks there (e^(-(x - 30)^2) multiplied out cancels its exponent on
  // the flanks, not at the top).
  std::vector<std::vector<double>> flanks;
  // The highest of those tops, and per axis the distance from it to its
  // nearest cut (0 along an axis it is not cut along).
  std::vector<double> top, near;
  // Every significant top the search followed, narrow or not (the ring of
  // a bump's slope in a surface's area element, a few hundredths wide):
  // where the rules over the whole box do not settle, a second road cuts
  // there (broad_cuts). The part's compiled function of its own axes, the
  // top along them and lifted into the box, and its level.
  struct Followed {
    PyObj f;
    std::vector<size_t> axes;
    std::vector<double> own, at;
    double level;
  };
  std::vector<Followed> followed;
  // Per axis of a box, whether the piece below its first cut and the piece
  // above its last lie past the last fade of the tops cut at along it:
  // the peak holds nothing a double keeps there, and the piece is not cut
  // along the other axes (cut_rule_fn).
  std::vector<std::array<bool, 2>> faded;
  // The most pieces the search's rules afford.
  size_t most_pieces = 0;
  bool any() const;
};

// Whose search it is: the procedure's, or the check's, whose grid has
// other points, so that the two share no sample, and whose rules of a
// lower order afford more pieces.
enum class MassSearch : uint8_t { Rule, Check };

// The cuts of the box (`sides`, one (lo, hi) per variable of `vars`, outer
// first) where e (an expression) has narrow peaks, from the grid of the
// search `who` makes. Nothing where e has none, or is not an expression, or
// where its values in doubles lose more than the probe tells what they
// keep (err_cancels_too_far). Its parts are sampled with the bits past the
// doubles that e's own cancellation takes (bits_for_digits): in doubles
// the nested log(cosh(log(cosh(x y)))) near 0 is noise, whose spikes would
// read as narrow peaks.
Result<BoxCuts> mass_cuts(const PyObj& e, const std::vector<std::string>& vars,
                          const std::vector<std::pair<double, double>>& sides, MassSearch who);

// Whether e (an expression in `vars`) has no narrow peak on the box of
// `sides`, whatever the search would find: a polynomial the rules
// integrate exactly, or an entire function that moves slowly over the box
// (sines, cosines and exponentials of arguments whose slopes balls bound).
// A region's integrand as typed is asked, not its strip's, into which the
// curves bring roots (x^2 y between x^3 and sqrt(x)), and its curves, with
// `roots` (positive powers that are not whole: a cusp is no peak).
Result<bool> without_narrow_peaks(const PyObj& e, const std::vector<std::string>& vars,
                                  const std::vector<std::pair<double, double>>& sides, bool roots = false);

// The cuts of the box (`sides`) at every top `cuts` followed, narrow or
// not, and where each fades the last; nothing where none was followed or
// the pieces would pass what the rules afford.
std::optional<BoxCuts> broad_cuts(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides);

// The box moved so that the highest top of `cuts` lies at the origin:
// e(x + p, y + q, ...) (vars, the symbols, in turn) over the sides moved by
// (-p, -q, ...), with the cuts and flanks moved along. Nodes beside a top
// at 30 are doubles near 30, each a rounding of up to 1.8e-15 from where
// the rule puts it, which moves the integral of a piece with the top at its
// end by as much of its value; beside 0 they are exact to far below the
// peak's width. The top's coordinate is first rounded to some 20 bits
// below its distance to its nearest cut, so that the move is exact in the
// expression and leaves the sides within a unit of their last place.
struct MovedBox {
  PyObj e;
  std::vector<std::pair<double, double>> sides;
  BoxCuts cuts;
};
Result<MovedBox> moved_onto_top(const PyObj& e, const std::vector<PyObj>& vars,
                                const std::vector<std::pair<double, double>>& sides, const BoxCuts& cuts);

// The volume within the first fades of the peaks whose flanks `cuts`
// probes: along each axis the span of its flank points and tops, widened
// from the flank part of the way to the first fade to all of it, or the
// whole side where no flank lies along it.
double flanks_volume(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides);

// The edges of the pieces along each axis, as Floats: each side's ends with
// the cuts between.
using PieceEdges = std::vector<std::vector<PyObj>>;
PieceEdges piece_edges(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides);
// piece_edges of the sides that the bounds (lo, hi, lo, hi, ...) hold as
// doubles, whose outer edges are the bound Floats themselves: the outer
// pieces' rules end at the numbers typed, the cuts between being the
// doubles they are.
PieceEdges typed_piece_edges(const BoxCuts& cuts, const std::vector<std::pair<double, double>>& sides,
                             const std::vector<PyObj>& bounds);

// n -> the sum over the pieces of the product rule of order n of F (|F|
// where `absolute`) over each: gl_rule2 over the rectangles of two axes'
// edges, gl_rule3 over the boxes of three, whose pieces past the fades
// `faded` tells span the others' sides whole.
PyObj cut_rule_fn(const PyObj& F, const PieceEdges& edges, bool absolute,
                  const std::vector<std::array<bool, 2>>& faded = {});

}  // namespace ko::calculus
