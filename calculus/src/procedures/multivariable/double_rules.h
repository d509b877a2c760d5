// Pieces the two-dimensional integrals share: their value and scale rules,
// the order list, the settling call, the rectangle test and the order-32
// check.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "procedures/ball_bound.h"
#include "procedures/multivariable/box_fold.h"
#include "procedures/multivariable/box_mass.h"
#include "procedures/multivariable/cut_or_plain.h"
#include "procedures/multivariable/settled_cubature.h"
#include "procedures/multivariable/wide_rules.h"
#include "py/value.h"

namespace ko::calculus {

// How the rules close in where their orders do not settle: by the
// tanh-sinh product (tanh_sinh_product), the road of a root on a face,
// which the callers take before the orders on parts; or on cells
// (refined_rule).
enum class Closing : uint8_t { TanhSinh, Cells };

// n -> gl_rule2(f, a, b, lo, hi, n), or the same rule of |f| when `absolute`.
PyObj rule2_fn(PyObj f, PyObj a, PyObj b, PyObj lo, PyObj hi, bool absolute);
// (24, 40, 64), then the order-64 rule on 2, 4 and 8 parts per axis.
PyObj plain_orders_2d();
PyObj orders_2d();
// The orders over the pieces of a box cut at its narrow peaks: (40, 64),
// then the order-64 rule on 2 and 4 parts of each piece; a value they
// settle on is shown only where the two that agreed hold every digit
// (holds_every_digit).
PyObj cut_orders_2d();
// Whether the settled Tuple's value holds every digit, its orders `gap`
// apart: within 2^-kSettledDigitsBits of it.
bool holds_every_digit(const PyObj& settled, double gap);
// The orders at which a check settles an integral in its own digits, other
// than the procedure's: (32, 48, 80), then the order-80 rule on 2 parts per
// axis.
PyObj check_orders_2d();
// The part of the size of its parts (the rule of |F|) that a value must
// hold for a refinement to settle its digits: the cells' sums in doubles
// round on the scale of the parts, a few units in the last place of that
// (sin(x) between -x and x over [0, 1000] is 1123 beside parts of 6.4e5,
// and its cells' rounding moves it by 3e-10).
constexpr double kRefinedPart = 0.25;
// The cuts of the rectangle (a, b, c, d, Floats) where e, in x and y, has
// narrow peaks, from the search `who` makes
// (mass_cuts).
Result<BoxCuts> rectangle_cuts(const PyObj& e, const std::vector<PyObj>& rectangle, MassSearch who);
// n -> the order-n product rule of F (|F| where `absolute`) over the
// rectangle, summed over its pieces where `cuts` cut it.
PyObj rectangle_rule_fn(const PyObj& F, const std::vector<PyObj>& rectangle, const BoxCuts& cuts, bool absolute);
// `settled`, the settled Tuple (value, scale) of F (e in x and y,
// compiled) over the rectangle of `rectangle` (a, b, c, d, Floats) by the
// rules over its pieces `cuts`, or of e in x, y and z over the box of six
// bounds, with
// its value refined (refined_rule, within 2^-kRefinedDigitsBits of it)
// where the two orders that agreed, `gap` apart, leave its last digits
// unsettled, or where they did not settle at all (x sqrt(x^2 + y^2) is not
// smooth at the middle of [-1, 1]^2): then the refinement's Tuple, its
// scale the refinement's rule of |F|. The refinement starts from those
// pieces, so that a narrow peak that the search found stands on the edges
// of its cells. As it stands where the orders hold
// every digit, where the value holds less than kRefinedPart of the scale
// (its parts cancel, and their rounding is more than its last digits;
// where the tanh-sinh product closes orders that did not settle, less than
// kCancelledPart, as the orders' own value would stand),
// where e's values in doubles do not hold their own digits
// (holds_its_digits), which no finer rule makes up for, and where the
// refinement does not reach it.
// Where `must_refine` (a narrow peak in a corner, which every order may
// step over alike), the value is the refinement's whatever the orders
// settled, and "did not settle" where the refinement gives none.
PyResult with_settled_digits(PyResult settled, double gap, const PyObj& e, const PyObj& F,
                             const std::vector<PyObj>& rectangle, const BoxCuts& cuts, bool must_refine = false,
                             Closing closing = Closing::Cells);
// The settled Tuple (value, scale) of F (e compiled) over the rectangle by
// the rules over the pieces that the procedure's search of e cuts it into
// (MassSearch::Rule), the rule of F^2 required to settle too where
// `square_settles`, refined as with_settled_digits refines. Where the
// search finds a narrow feature that no cut resolves, the rules over the
// whole rectangle at the orders whose nodes lie closer than it is wide,
// where `square_settles`; else, or where no order does, "did not settle".
// `searched`: that search's cuts where the caller made it already.
// The cut road of settled_over_rectangle on its own: the rules over the
// pieces of `cuts`, the highest top moved onto the origin; none where the
// rectangle's sides are not Floats, or a peak stands in a corner, which only
// the refinement over the whole rectangle closes in on.
RoadValue rectangle_cut_road(const PyObj& e, const std::vector<PyObj>& rectangle, const BoxCuts& cuts,
                             bool square_settles, double floor);
PyResult settled_over_rectangle(const PyObj& e, const PyObj& F, const std::vector<PyObj>& rectangle,
                                bool square_settles, double floor = 1e-300, const BoxCuts* searched = nullptr);
// `settle` within the work that the rules across a narrow feature may take
// (about a quarter of a second): "did not settle" where it runs out and the
// engine's ceiling still holds.
PyResult within_feature_work(sym::FnRef<PyResult()> settle);
// The work that the roads over an integrand whose root at a point was
// mapped away may take (point_roots.h): about a quarter of a second, of
// which they take a fifth at most where they settle. Past it (narrow peaks
// that the map bends beyond the search's reach), they have met what the
// map does not resolve, and the typed integrand's roads take over.
constexpr uint64_t kPointMapWork = 8'000'000;
// `road` within kPointMapWork: "did not settle" where it runs out and the
// engine's ceiling still holds.
PyResult within_point_map_work(sym::FnRef<PyResult()> road);
// The edges of the pieces of `cuts` over the rectangle or box of `wide`
// (lo, hi of each axis as mpf): its own ends, and each cut as an mpf.
Result<PieceEdges> wide_piece_edges(const std::vector<PyObj>& wide, const BoxCuts& cuts);
// What the rules in big floats give where the search found narrow features
// (`cuts`): where the doubles overflow on the way to a peak (1/cosh(10^4
// (x - 0.41))^4 past x = 0.48) the rules in big floats take over, and over
// the whole rectangle or box their nodes step over a ridge 1e-4 wide as the
// doubles' would. `whole`, their settled Tuple over the whole, stands where
// the search found nothing, where it is refused for other reasons than not
// settling, or where its value lies past the ends of the doubles (too
// large, or shown below them); else the value is that of `pieces`, the rules
// over the pieces the search cut, or "did not settle" where the search
// found a feature no cut resolves.
PyResult wide_whole_then_pieces(PyResult whole, const BoxCuts& cuts, sym::FnRef<PyResult()> pieces);
// wide_whole_then_pieces of W (compiled for big floats) over the rectangle
// of `wide` (a, b, c, d as mpf), the pieces' rules settling the rule of W^2
// too, within the share of the work left that leaves the check room
// (kRoadShareOfWorkLeft), and within 18 M steps where no ceiling holds.
PyResult wide_settled_over_cuts(const PyObj& W, const std::vector<PyObj>& wide, const BoxCuts& cuts);
// The check's reference in big floats over the same pieces of its own
// search: the order-32 rules of W and |W| (Tuple (value, scale)), or where
// `settled`, the higher orders that agree with that scale.
PyResult wide_check_over_cuts(const PyObj& W, const std::vector<PyObj>& wide, const BoxCuts& cuts, bool settled);
// A check's reference for F over the rectangle of `rectangle` (a, b, c, d,
// Floats), or the box of six bounds, where no order resolves it: its rules
// refined where they differ (refined_rule) on cells of the check's own
// orders (check_refinements), in turn, from the check's own pieces `cuts`;
// or where `closing` says so, beside a root on a face, the tanh-sinh
// product on the lattices halfway between the procedure's; nothing where
// none settles.
std::optional<double> check_refinement(const PyObj& F, const std::vector<PyObj>& rectangle, const BoxCuts& cuts,
                                       Closing closing = Closing::Cells);
// The Tuple (value, scale) of the order-32 rules of F and |F| over the
// rectangle's pieces.
PyResult rectangle_rules32(const PyObj& F, const std::vector<PyObj>& rectangle, const BoxCuts& cuts);
// The higher orders of F over the rectangle's pieces that agree, `scale`
// the residual's: a check's reference where order 32 does not resolve F.
// Orders 48 and 80 come before gl_rule2_settled's: over many pieces, after
// a procedure whose rules over the whole rectangle ran out of work, orders
// 128 on four parts a side would pass the ceiling where 80 already agree.
PyResult rectangle_settled_rules(const PyObj& F, const std::vector<PyObj>& rectangle, const BoxCuts& cuts,
                                 double scale);
// The value that cubature_until_settled settles on (its scale dropped).
PyResult settle_value(const PyObj& value_rule, const PyObj& scale_rule, const PyObj& orders);
// Whether e is kinked on a face of the rectangle of `rectangle` (a, b, c,
// d, Floats): kinked_on_face.
bool kinked_on_rectangle_face(const PyObj& e, const std::vector<PyObj>& rectangle);
// Value "the rectangle needs a < b and c < d" unless a < b and then c < d.
Status require_rectangle(const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d);
// The Tuple (value, scale) of the order-32 rules of F and |F| over the
// region.
PyResult order32_rules(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi);
// The Tuple (value, scale) of F over the region at the higher orders that
// agree (gl_rule2_settled), the scale the order-32 rule of |F|: a check's
// reference where order 32 does not resolve F.
PyResult settled_rules2(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi);
// The verdict of check_against_order32, with the higher orders only where
// `high_orders` asks for them, and whether it judged `got` on the scale of
// the parts (judged_on_parts); where the region is the rectangle of
// `rectangle` (a, b, c, d, Floats), by the rules over the pieces that the
// check's own search cut it into (`cuts`), and where no order resolves F,
// against its rules refined on cells of the check's orders
// (check_refinement), before the higher orders where `face_kinked` (e
// kinked on a face of the rectangle: kinked_on_rectangle_face).
Result<Verdict> judged_at_order32(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                                  const PyObj& got, WideRegionFn wide, bool vanishes, bool high_orders,
                                  const std::vector<PyObj>* rectangle, const BoxCuts* cuts = nullptr,
                                  bool face_kinked = false);
// The verdict where a check's search finds a narrow feature that no cut
// resolves: its rules judge nothing (Verdict::unresolved).
Verdict unresolved_verdict();
// e folded about the middle of the rectangle [a, b] x [c, d] between its
// doubles (folded_over_box); nothing where it does not fold, and the
// refusal where e is not real and continuous on the rectangle, in the
// words of `where` (the domain the request named).
Result<std::optional<PyObj>> folded_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c,
                                                   const PyObj& d, std::string_view where = "rectangle");
// Whether the integral of e over the rectangle [a, b] x [c, d] between its
// doubles is exactly 0 by a swap of x and y (zero_by_swap), or the refusal
// where e is not real and continuous on the rectangle, in the words of
// `where`.
Result<bool> rectangle_zero_by_swap(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                    std::string_view where = "rectangle");
// The value shown for the integral of e over the rectangle by the settling
// rules, in big floats where the doubles cannot tell, refused in the words
// of `subject` (shown_integral, which tells `cancelled`).
PyResult shown_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                              std::string_view subject, bool* cancelled = nullptr);
// shown_over_rectangle, and where its rules cancelled, on e folded about the
// rectangle's middle, else settled in its own digits (shown_folded), in the
// words of `subject` (the domain's of `where`).
PyResult resolved_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                 std::string_view subject, std::string_view where = "rectangle");
// The integral of e (in x, y) over the rectangle [a, b] x [c, d] by every
// road a rectangle has: refused where a factor of e has a pole on it
// (require_nonvanishing_factors), 0 where a swap of x and y shows it, in
// doubles with the bits e's cancellation takes (refused where they do not
// hold its digits), and resolved_over_rectangle; refusals in the words of
// `where`, the domain the request named (a region between two constant
// curves is this rectangle).
PyResult integral_over_rectangle(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                                 std::string_view where);
// Whether e has a root at a point of the rectangle [a, b] x [c, d] that
// the rectangle's roads map away (point_roots.h), none on a face before
// it: an own road's orders agree there on values wrong in their last
// digits (the area element of (x^2 + y^2)^(3/4) at the origin), and the
// rectangle's roads come first. Not a rounded tip the rules as typed take
// first (tip_typed_first).
bool root_at_a_point(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d);
// Whether e's trouble over the rectangle is rounded tips the rules as
// typed take before their map (typed_roads_before_tip_map), no root on a
// face or at a point before them: an own road of those rules, its passes
// grading toward no tip (without_tip_grading), takes it first, and the
// rectangle's roads, told so (TipLeftOpenByOwnRoad), only where that
// road's pass left the last digit open.
bool tip_typed_first(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d);
// While it lives, the rectangle's roads over e and `bounds` on this thread
// map a rounded tip at once where they would take the rules as typed
// first: a caller's own road, those rules, left its last digit open.
class TipLeftOpenByOwnRoad {
 public:
  TipLeftOpenByOwnRoad(PyObj e, std::vector<PyObj> bounds);
  ~TipLeftOpenByOwnRoad();
  TipLeftOpenByOwnRoad(const TipLeftOpenByOwnRoad&) = delete;
  TipLeftOpenByOwnRoad& operator=(const TipLeftOpenByOwnRoad&) = delete;

 private:
  PyObj e_;
  std::vector<PyObj> bounds_;
};
// The part of the work left that the rectangle's roads may take after an
// own road refused: the check of the value they give takes about half as
// much again as they do.
constexpr double kRoadShareOfWorkLeft = 0.6;
// `road` within kRoadShareOfWorkLeft of the work left: "did not settle"
// where it runs out there and the engine's ceiling still holds, so that a
// value it gives leaves its check room, and a refusal comes in the own
// road's words rather than as the ceiling's.
PyResult within_share_of_work_left(sym::FnRef<PyResult()> road);
// What a note of the road taken tells: that a procedure took the value
// from another road than its own (the rectangle's or the box's after its
// own refused), or that a root at a point was not mapped away within the
// map's work and the integrand as typed took its roads (as a rounded tip
// whose rules as typed settled its last digit before its map), or, while
// a TipLeftOpenByOwnRoad lives, that a caller's own road left a rounded
// tip's last digit open.
enum class RoadNote { OtherProcedure, TypedPastPointMap, TypedTipLeftOpen };
// Per thread, whether the last procedure took the value of the integral of
// e over `bounds` from the road `about` tells, noted by the procedure and
// read by its check, which judges by that road's check first. The check
// still recomputes the value; the note only orders the checks, so that the
// one that judges it is not left short of work by the other.
void note_road_taken(const PyObj& e, const std::vector<PyObj>& bounds, bool other,
                     RoadNote about = RoadNote::OtherProcedure);
bool other_road_taken(const PyObj& e, const std::vector<PyObj>& bounds, RoadNote about = RoadNote::OtherProcedure);
// The residual of the first check (`other` where `other_first`, else
// `own`), and where that does not pass and work is left, the other check's
// where it passes, or where the first gave no residual at all; else the
// first's.
PyResult residual_by_road(bool other_first, sym::FnRef<PyResult()> own, sym::FnRef<PyResult()> other);
// The check's residual of `got` as that integral.
PyResult rectangle_residual(const PyObj& e, const PyObj& a, const PyObj& b, const PyObj& c, const PyObj& d,
                            const PyObj& got);
// cubature_residual of `got` against the order-32 rule of F over the region,
// with the order-32 rule of |F| as the scale and tolerance 1e-10, or the
// settled higher orders where order 32 does not resolve F; where that
// reference is near the ends of the doubles, against the same rules in big
// floats of `wide`'s integrand and region (wide_check, with `vanishes`).
PyResult check_against_order32(const PyObj& F, const PyObj& a, const PyObj& b, const PyObj& lo, const PyObj& hi,
                               const PyObj& got, WideRegionFn wide, bool vanishes);

}  // namespace ko::calculus
