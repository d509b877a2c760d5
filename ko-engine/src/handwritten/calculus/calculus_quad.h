// The tanh-sinh pieces of "calculus:quad", exposed for tests and for the
// routines that integrate through them.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "mp/bigfloat.h"
#include "py/value.h"

namespace ko::hw {

// One abscissa 0 < x < 1 and its weight, at P + 40 bits.
struct TanhSinhNode {
  BigFloat x, w;
};
using TanhSinhNodes = std::vector<TanhSinhNode>;

// Degree d holds about 20 * 2^d rounds of node generation; the quadrature
// never asks beyond its retry degree.
constexpr uint64_t kMaxTanhSinhDegree = 12;
constexpr uint64_t kQuadRetryDegree = 10;

// The nodes of degree d for precision P (the centre node of degree 1 is not
// among them), made once per process and shared by every thread afterwards.
// A list at any precision but the first sums' is charged to the solve that
// asks for it (tanh_sinh_node_list_steps), once a solve, whether this
// process made it already or not, so that a solve counts the same steps
// whatever ran before it; the first sums' lists, which every integral asks
// for, a process makes once (every degree in some 8 ms).
Result<std::shared_ptr<const TanhSinhNodes>> tanh_sinh_nodes(uint64_t d, uint64_t P);
// The same made afresh, not kept nor charged (for the bench).
Result<std::shared_ptr<const TanhSinhNodes>> make_tanh_sinh_nodes(uint64_t d, uint64_t P);
// How many nodes the list of degree d at P bits holds, about: the odd
// multiples of 2^-d (at degree 1 the multiples of 1/2) below the t at
// which x = tanh((pi/2) sinh t), 1 - x being about 2 e^(-pi sinh t), comes
// within 2^(-P - 10) of 1 (of 2^-1074, which the doubles it is judged in
// hold, past 1064 bits); and the work of making them.
uint64_t tanh_sinh_node_count(uint64_t d, uint64_t P);
uint64_t tanh_sinh_node_list_steps(uint64_t d, uint64_t P);
// How many node lists this process has made and kept.
uint64_t tanh_sinh_node_lists_made();

struct TanhSinhSum {
  BigFloat value;  // at P + 20 bits
  double error;
  // The estimate of the integral of |f| over the points' intervals.
  double magnitude;
};
// The size an integral's error is judged against: the integral of |f| when
// that is below 1, else 1, so a small integrand's value is resolved in its
// own digits (e^(-50 x) on [1, 2] is 3.86e-24, far below any fixed floor);
// at least 2^-1000, where doubles end.
double quad_error_unit(double magnitude);
// How the sums take f beside the points.
struct SumTerms {
  // The factor 2^scale_exp on every value. It rides on the weights,
  // exactly: an integrand far from the size of 1 is summed at a size whose
  // error the levels judge (quad_error_unit), without a call through a
  // change of variable at every node.
  long scale_exp = 0;
  // Each piece's levels judged against the integral of |f| over it and the
  // pieces before it, not over it alone: a piece far smaller than those
  // before it (the flank past a peak, 1e-29 of the whole) needs no digits of
  // its own below what their sum keeps.
  bool judged_with_earlier = false;
};
// f (as `terms` takes it) over each consecutive pair of points, degrees 1
// to m, at the working precision P (restored on return).
Result<TanhSinhSum> tanh_sinh_summation(const PyObj& f, std::span<const BigFloat> points, uint64_t m,
                                        SumTerms terms = {});

// An end of a quadrature's interval: its double, and the number typed for
// it where the double does not hold it (typed_rational_of of the value it
// came from, which must outlive the quadrature). The sums run between the
// typed numbers: sqrt(x - 0.3) over [0.3, 1.3] as typed is 2/3, where the
// doubles' interval is 1 + 5.6e-17 long.
struct QuadEnd {
  double x;
  const mpq_class* typed = nullptr;
  QuadEnd(double d) : x(d) {}  // NOLINT: a computed end is its double
  QuadEnd(double d, const mpq_class* q) : x(d), typed(q) {}
};
// The end of a number value: its double and its typed number.
Result<QuadEnd> quad_end_of(const PyObj& v);

// a, the break points (None: none) and b as doubles, with the typed numbers
// of the two ends and the exact places of the break points that carry one
// (a kink at 1/10, whose double would leave it 5.6e-18 inside a piece: a
// triangle of 1.5e-35 beside an integral of 1e-26 over 2e-13 about it).
struct QuadPoints {
  std::vector<double> xs;
  const mpq_class* typed_first = nullptr;
  const mpq_class* typed_last = nullptr;
  std::vector<std::pair<size_t, mpq_class>> typed_inner;  // (index in xs, place)
  // The points as big floats of P bits, each at its typed number or place
  // where it has one.
  std::vector<BigFloat> at(uint64_t P) const;
};
Result<QuadPoints> quad_point_list(QuadEnd a, QuadEnd b, const PyObj& points);

// The bits of a sum's rounding below the integral of |f|: its terms are
// rounded at P + 20 bits.
constexpr uint64_t kSumRoundingBits = 16;

// The degree to which the summation runs at P bits: finer steps as the
// precision asks for more digits, at most kMaxTanhSinhDegree.
uint64_t tanh_sinh_degree_for(uint64_t P);

}  // namespace ko::hw
