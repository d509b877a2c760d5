// Disks and ellipses, their halves, quarters and parts cut off by lines
// x = a and x = b, taken in polar coordinates about the point their
// integrand's roots single out: the hemisphere sqrt(r^2 - x^2 - y^2) and
// the paraboloid's area element sqrt(1 + 4 x^2 + 4 y^2) about the centre,
// a cone sqrt((x - p)^2 + (y - q)^2) about its tip inside or on the rim.
// The disk read from a region's curves, its polar integrand, a root's base
// split into one-variable factors, the values shown, each the double
// nearest the integral, and the check that judges them. References by
// mpmath (dps 30 to 40) as iterated integrals split at the tip with the
// tanh-sinh rule, or closed forms (2 pi r^3 / 3 for the hemisphere and
// the cone over the disk, (pi / 6) ((1 + 4 r^2)^(3/2) - 1) for the
// paraboloid).
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procedures/check.h"
#include "procedures/helpers.h"
#include "procedures/multivariable/disk_polar.h"
#include "procedures/multivariable/face_roots.h"
#include "procedures/multivariable/multivariable.h"
#include "procedures/multivariable/product_bases.h"
#include "procedures/xyz_polynomials.h"
#include "procedures/numerical/cubature.h"
#include "procedures/steps.h"
#include "py/containers.h"
#include "py/sym_bridge.h"
#include "solve_request_util.h"
#include "sym/values.h"

using namespace ko;
using namespace ko::calculus;

namespace {

PyObj parsed(const char* f) { return *steps::parse(py_str_new(f), *names_xy()); }

sym::Expr curve(const char* g) { return sym::expr_of(*steps::parse(py_str_new(g), *names_xy())); }

std::optional<PolarDisk> disk_of(const char* g1, const char* g2, mpq_class a, mpq_class b) {
  return disk_between_curves(curve(g1), curve(g2), a, b);
}

// The order-64 product rule of e over the unit square.
double rule_over_square(const PyObj& e) {
  const PyObj F = *compile_double(e, *names_xy());
  const std::vector<std::pair<PyObj, PyObj>> box = {{PyObj::flt(0), PyObj::flt(1)}, {PyObj::flt(0), PyObj::flt(1)}};
  return gl_rule_by_axis(F, box, {PyObj::integer(64), PyObj::integer(64)})->as_float();
}

// The region's curves read as the disk, or the part of it cut off by the
// lines x = a and x = b and the line through its centre, they bound; any
// other region as none.
TEST(DiskPolar, ReadsTheDiskBetweenTheCurves) {
  struct Row {
    const char *g1, *g2;
    mpq_class a, b;
    std::optional<PolarDisk> disk;
  };
  const mpq_class r(3, 10), h(1, 2), k(-3, 4), half(1, 2);
  const Row rows[] = {
      {"-sqrt(1 - x^2)", "sqrt(1 - x^2)", -1, 1, PolarDisk{0, 0, 1, 1, -1, 1, true, true}},
      {"-sqrt(0.09 - x^2)", "sqrt(0.09 - x^2)", -r, r, PolarDisk{0, 0, r, r, -1, 1, true, true}},
      {"-0.75 - sqrt(0.09 - (x - 0.5)^2)", "-0.75 + sqrt(0.09 - (x - 0.5)^2)", h - r, h + r,
       PolarDisk{h, k, r, r, -1, 1, true, true}},
      {"-0.5*sqrt(1 - x^2/9)", "0.5*sqrt(1 - x^2/9)", -3, 3, PolarDisk{0, 0, 3, half, -1, 1, true, true}},
      {"-sqrt(0.25 - x^2/36)", "sqrt(0.25 - x^2/36)", -3, 3, PolarDisk{0, 0, 3, half, -1, 1, true, true}},
      {"-sqrt(2*x - x^2)", "sqrt(2*x - x^2)", 0, 2, PolarDisk{1, 0, 1, 1, -1, 1, true, true}},
      {"0", "sqrt(4 - x^2)", -2, 2, PolarDisk{0, 0, 2, 2, -1, 1, false, true}},
      {"-sqrt(4 - x^2)", "0", -2, 2, PolarDisk{0, 0, 2, 2, -1, 1, true, false}},
      {"-sqrt(4 - x^2)", "sqrt(4 - x^2)", 0, 2, PolarDisk{0, 0, 2, 2, 0, 1, true, true}},
      {"-sqrt(4 - x^2)", "sqrt(4 - x^2)", -2, 0, PolarDisk{0, 0, 2, 2, -1, 0, true, true}},
      {"0", "sqrt(4 - x^2)", 0, 2, PolarDisk{0, 0, 2, 2, 0, 1, false, true}},
      {"-sqrt(4 - x^2)", "0", -2, 0, PolarDisk{0, 0, 2, 2, -1, 0, true, false}},
      // Cut off by lines x = a and x = b inside the disk.
      {"-sqrt(1 - x^2)", "sqrt(1 - x^2)", mpq_class(-1, 2), 1, PolarDisk{0, 0, 1, 1, -half, 1, true, true}},
      {"-sqrt(4 - x^2)", "sqrt(4 - x^2)", mpq_class(-19, 10), mpq_class(3, 2),
       PolarDisk{0, 0, 2, 2, mpq_class(-19, 20), mpq_class(3, 4), true, true}},
      // Ends past the rim, curves of two disks, a curve below its centre
      // on top, a radius no rational holds, a parabola.
      {"-sqrt(1 - x^2)", "sqrt(1 - x^2)", -2, 1, std::nullopt},
      {"-sqrt(1 - x^2)", "sqrt(4 - x^2)", -1, 1, std::nullopt},
      {"0", "-sqrt(1 - x^2)", -1, 1, std::nullopt},
      {"-sqrt(2 - x^2)", "sqrt(2 - x^2)", -1, 1, std::nullopt},
      {"-(1 - x^2)", "1 - x^2", -1, 1, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.g1) + " to " + row.g2 + " over " + row.a.get_str() + ", " + row.b.get_str());
    const std::optional<PolarDisk> disk = disk_of(row.g1, row.g2, row.a, row.b);
    ASSERT_EQ(disk.has_value(), row.disk.has_value());
    if (!disk) continue;
    EXPECT_EQ(disk->h, row.disk->h);
    EXPECT_EQ(disk->k, row.disk->k);
    EXPECT_EQ(disk->A, row.disk->A);
    EXPECT_EQ(disk->B, row.disk->B);
    EXPECT_EQ(disk->lo, row.disk->lo);
    EXPECT_EQ(disk->hi, row.disk->hi);
    EXPECT_EQ(disk->below, row.disk->below);
    EXPECT_EQ(disk->above, row.disk->above);
  }
}

// The polar integrand has the region's integral (to the rule's reach
// beside a root on a face), and runs about the point the integrand's
// roots single out: the centre for a root at the centre or on the rim,
// or a rounded tip there; a cone's tip off the centre, inside or on the
// rim. None where no root singles out a point of the region, two do, or
// what is left is kinked inside the square.
TEST(DiskPolar, PolarIntegrandKeepsTheIntegral) {
  const PolarDisk unit{0, 0, 1, 1}, upper{0, 0, 2, 2, -1, 1, false, true}, ellipse{0, 0, 2, 1};
  const PolarDisk through_origin{1, 0, 1, 1}, cut{0, 0, 2, 2, mpq_class(-1, 2), 1};
  struct Row {
    const char* f;
    PolarDisk disk;
    double integral;  // NAN: no polar integrand
    mpq_class x0, y0;
  };
  const Row rows[] = {
      {"sqrt(1 - x^2 - y^2)", unit, 2 * M_PI / 3, 0, 0},
      {"sqrt(x^2 + y^2)", unit, 2 * M_PI / 3, 0, 0},
      {"(x^2 + y^2)^(1/4)", unit, 4 * M_PI / 5, 0, 0},
      {"x^2*sqrt(4 - x^2 - y^2)", upper, 6.702064327658226, 0, 0},
      {"sqrt(x^2 + y^2)", ellipse, 6.4589654803651175, 0, 0},
      {"sqrt(1 - x^2/4 - y^2)", ellipse, 4 * M_PI / 3, 0, 0},
      {"sqrt(1 + 4*x^2 + 4*y^2)", upper, 18.088451598705704, 0, 0},
      {"sqrt((x - 0.5)^2 + y^2)", unit, 2.480822201454693, mpq_class(1, 2), 0},
      {"sqrt(x^2 + y^2)", through_origin, 32.0 / 9, 0, 0},
      {"sqrt(x^2 + y^2)", cut, 12.763793716784566, 0, 0},
      // Smooth, a root that vanishes nowhere on the disk, a tip outside
      // it, a tip a hair's breadth inside the rim, two tips, a kink along
      // a line through the tip, a root on the rim that meets a cut at a
      // corner.
      {"exp(-x^2 - y^2)", unit, NAN, 0, 0},
      {"sqrt(4 - x^2 - y^2)", unit, NAN, 0, 0},
      {"sqrt((x - 2)^2 + y^2)", unit, NAN, 0, 0},
      {"sqrt((x - 0.9999)^2 + y^2)", unit, NAN, 0, 0},
      {"sqrt(x^2 + y^2)*sqrt((x - 0.5)^2 + y^2)", unit, NAN, 0, 0},
      {"sqrt(x^2)*sqrt(x^2 + y^2)", unit, NAN, 0, 0},
      {"sqrt(4 - x^2 - y^2)", cut, NAN, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.f);
    const std::optional<PolarIntegrand> polar = polar_integrand(parsed(row.f), row.disk);
    ASSERT_EQ(polar.has_value(), !std::isnan(row.integral));
    if (polar) {
      EXPECT_NEAR(rule_over_square(polar->e), row.integral, 1e-5 * row.integral);
      EXPECT_EQ(polar->x0, row.x0);
      EXPECT_EQ(polar->y0, row.y0);
    }
  }
}

// A polynomial splits off an axis only where each of its parts along it
// is a multiple of one; a root's base that multiplies out to such factors
// is written as their product, whose faces the stretch reads.
TEST(DiskPolar, BasesSplitIntoOneVariableFactors) {
  const std::optional<XyzPoly> split = read_xyz_polynomial(curve("(1 - x^2)*(4*y - 4*y^2)"), 2);
  ASSERT_TRUE(split);
  const std::optional<std::pair<XyzPoly, XyzPoly>> parts = split_off_axis(*split, 0);
  ASSERT_TRUE(parts);
  EXPECT_TRUE(sym::sym_eq(expression_of(parts->first), curve("1 - x^2")));
  EXPECT_TRUE(sym::sym_eq(expression_of(parts->second), curve("4*y - 4*y^2")));
  EXPECT_FALSE(split_off_axis(*read_xyz_polynomial(curve("1 - x^2 - y^2"), 2), 0));
  // The hemisphere's strip over the unit disk: its root's base is a sum
  // as the strip writes it, (1 - x^2)(4 y - 4 y^2) multiplied out.
  const char* strip = "2*sqrt(1 - x^2)*sqrt(1 - x^2 - (2*y*sqrt(1 - x^2) - sqrt(1 - x^2))^2)";
  const sym::Expr product = with_product_bases(curve(strip), 2);
  // Its second root's base a product whose factors hold one variable each.
  size_t split_bases = 0;
  for (const sym::Expr& factor : product.args()) {
    if (!factor.is_pow() || !factor.base().is_mul()) continue;
    ++split_bases;
    for (const sym::Expr& f : factor.base().args())
      EXPECT_FALSE(sym::sym_has_symbol(f, "x") && sym::sym_has_symbol(f, "y")) << sym::sym_to_str(product);
  }
  EXPECT_EQ(split_bases, 1u) << sym::sym_to_str(product);
  const std::optional<FacePiece> stretched = face_root_stretch(parsed(strip), {{-1, 1}, {0, 1}});
  ASSERT_TRUE(stretched);
  EXPECT_NEAR(rule_over_square(stretched->e), 2 * M_PI / 3, 1e-13);
  // A base with no such split stays as typed.
  EXPECT_TRUE(sym::sym_eq(with_product_bases(curve("sqrt(x^2 + y^2)"), 2), curve("sqrt(x^2 + y^2)")));
}

std::string region(const char* f, const char* a, const char* b, const char* g1, const char* g2) {
  return std::string(R"j({"f": ")j") + f + R"j(", "a": )j" + a + R"j(, "b": )j" + b + R"j(, "g1": ")j" + g1 +
         R"j(", "g2": ")j" + g2 + "\"}";
}

// Each shows the double nearest the integral within 4 M steps, an eighth
// of the work ceiling, check included, or refuses in words where no pass
// settled its last digit: radii typed as decimals, small and large,
// centres elsewhere, halves and quarters, ellipses, parts cut off by lines
// x = a, smooth factors, cones off the centre and on the rim, rounded
// tips.
// Before, the hemisphere over r = 0.3 and 0.35 and 0.7 and the cone over
// r = 0.3 and 1.1 were refused as not settling, and the others one or two
// units off, the cone over the unit disk taking 15 M steps; the
// paraboloid's area over r = 4 and the cones off the centre and over cut
// disks were refused, the cone over the disk through the origin took 13 M
// steps, and the paraboloid's area over r = 1.5 was a unit off.
TEST(DiskPolar, ValuesAreTheirNearestDoubles) {
  struct Case {
    const char *f, *a, *b, *g1, *g2;
    double value;  // NAN: refused, its last digit open
  };
  const Case cases[] = {
      {"sqrt(1 - x^2 - y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 2.0943951023931957},
      {"sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 2.0943951023931957},
      {"sqrt(0.49 - x^2 - y^2)", "-0.7", "0.7", "-sqrt(0.49 - x^2)", "sqrt(0.49 - x^2)", 0.7183775201208661},
      {"sqrt(x^2 + y^2)", "-0.3", "0.3", "-sqrt(0.09 - x^2)", "sqrt(0.09 - x^2)", 0.05654866776461628},
      {"sqrt(0.000001 - x^2 - y^2)", "-0.001", "0.001", "-sqrt(0.000001 - x^2)", "sqrt(0.000001 - x^2)",
       2.0943951023931954e-09},
      {"sqrt(x^2 + y^2)", "-1000", "1000", "-sqrt(1000000 - x^2)", "sqrt(1000000 - x^2)", 2094395102.3931954},
      {"sqrt(0.1225 - x^2 - y^2)", "-0.35", "0.35", "-sqrt(0.1225 - x^2)", "sqrt(0.1225 - x^2)",
       0.08979719001510826},
      {"sqrt(x^2 + y^2)", "-1.1", "1.1", "-sqrt(1.21 - x^2)", "sqrt(1.21 - x^2)", 2.7876398812853433},
      {"sqrt(2.25 - (x - 2)^2 - (y - 3)^2)", "0.5", "3.5", "3 - sqrt(2.25 - (x - 2)^2)", "3 + sqrt(2.25 - (x - 2)^2)",
       7.0685834705770345},
      {"sqrt((x + 0.25)^2 + (y - 0.7)^2)", "-0.55", "0.05", "0.7 - sqrt(0.09 - (x + 0.25)^2)",
       "0.7 + sqrt(0.09 - (x + 0.25)^2)", 0.05654866776461628},
      {"sqrt(0.09 - x^2 - y^2)", "-0.3", "0.3", "0", "sqrt(0.09 - x^2)", 0.02827433388230814},
      {"sqrt(x^2 + y^2)", "0", "2", "-sqrt(4 - x^2)", "sqrt(4 - x^2)", 8.377580409572783},
      {"sqrt(x^2 + y^2)", "0", "1", "0", "sqrt(1 - x^2)", 0.5235987755982989},
      {"sqrt(1 - x^2 - y^2)", "-1", "1", "-sqrt(1 - x^2)", "0", 1.0471975511965979},
      {"sqrt(1 - x^2/9 - y^2/0.25)", "-3", "3", "-0.5*sqrt(1 - x^2/9)", "0.5*sqrt(1 - x^2/9)", 3.141592653589793},
      {"sqrt(x^2 + y^2)", "-1.5", "1.5", "-2.5*sqrt(1 - x^2/2.25)", "2.5*sqrt(1 - x^2/2.25)", 15.95437428962383},
      {"exp(x)*sqrt(1 - x^2 - y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 2.3114546995818435},
      {"(1 + y^2)*sqrt(x^2 + y^2)", "-0.7", "0.7", "-sqrt(0.49 - x^2)", "sqrt(0.49 - x^2)", 0.8239790155786334},
      {"x^2*sqrt(4 - x^2 - y^2)", "-2", "2", "-sqrt(4 - x^2)", "sqrt(4 - x^2)", 13.404128655316452},
      {"x^2*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 0.6283185307179586},
      // The paraboloid's area element and other rounded tips at the centre.
      {"sqrt(1 + 4*x^2 + 4*y^2)", "-1.5", "1.5", "-sqrt(2.25 - x^2)", "sqrt(2.25 - x^2)", 16.03404833406187},
      {"sqrt(1 + 4*x^2 + 4*y^2)", "-4", "4", "-sqrt(16 - x^2)", "sqrt(16 - x^2)", 273.8666397862579},
      {"sqrt(1 + 4*x^2 + 4*y^2)", "-100", "100", "-sqrt(10000 - x^2)", "sqrt(10000 - x^2)", 4188946.7618020386},
      {"sqrt(1 + x^2 + y^2)", "-3", "3", "-sqrt(9 - x^2)", "sqrt(9 - x^2)", 64.13619333624747},
      {"sqrt(1 + x^2 + y^2)", "-10", "10", "-sqrt(100 - x^2)", "sqrt(100 - x^2)", 2123.79504323178},
      {"sqrt(1 + 4*x^2 + 4*y^2)", "0", "2.5", "0", "sqrt(6.25 - x^2)", 17.223062737549025},
      {"sqrt(1 + x^2 + 4*y^2)", "-2", "2", "-sqrt(1 - x^2/4)", "sqrt(1 - x^2/4)", 10.660827000537946},
      {"cos(y)*sqrt(2 + x^2 + y^2)", "-5", "5", "-sqrt(25 - x^2)", "sqrt(25 - x^2)", -60.70054571930771},
      // Cones off the centre: inside, near the rim, on it, on the diameter
      // of a half, and the disk through the origin, whole and its half.
      {"e^x*sqrt((x - 0.2)^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 2.265960023792249},
      {"((x - 0.2)^2 + y^2)^(3/2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 1.446544763586005},
      {"((x - 0.3)^2 + (y - 0.2)^2)^(1/4)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 2.6147414182871533},
      {"1/(2 + x)*sqrt((x - 1.5)^2 + (y - 1)^2)", "-1", "3", "1 - sqrt(4 - (x - 1)^2)", "1 + sqrt(4 - (x - 1)^2)",
       7.438275913724438},
      {"sqrt((x - 0.99)^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 3.5289575119872034},
      {"sqrt((x - 0.6)^2 + (y - 0.8)^2)*exp(x)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 3.584029849623351},
      {"sqrt((x - 0.3)^2 + y^2)", "-1", "1", "0", "sqrt(1 - x^2)", 1.1174827310575042},
      {"(1 + x)*sqrt((x - 0.5)^2 + (y + 0.2)^2)", "-1", "2", "-0.2 - 0.4*sqrt(2.25 - (x - 0.5)^2)",
       "-0.2 + 0.4*sqrt(2.25 - (x - 0.5)^2)", 3.1067702004147537},
      {"sqrt(x^2 + y^2)", "0", "2", "-sqrt(1 - (x - 1)^2)", "sqrt(1 - (x - 1)^2)", 3.5555555555555554},
      {"sqrt(x^2 + y^2)", "0", "2", "0", "sqrt(2*x - x^2)", 1.7777777777777777},
      // Disks cut off by lines x = a and x = b.
      {"sqrt(x^2 + y^2)", "-1", "2", "-sqrt(4 - x^2)", "sqrt(4 - x^2)", 12.763793716784566},
      {"sqrt(x^2 + y^2)", "-1.9", "2", "-sqrt(4 - x^2)", "sqrt(4 - x^2)", 16.591107255043013},
      {"sqrt(x^2 + y^2)", "-0.5", "0.5", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 1.0965533268029461},
      {"exp(x)*sqrt(x^2 + y^2)", "-1.5", "2", "-sqrt(4 - x^2)", "sqrt(4 - x^2)", 28.467719913149338},
      {"sqrt((x - 0.5)^2 + y^2)", "0.2", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 0.5534531473240353},
      // A pole just past the rim: no pass settles the last digit a
      // thousandth off it (3.120841796257211 was shown for
      // 3.120841796257209); a fifth off, they do.
      {"sqrt(1 - x^2 - y^2)/(1.001 - x)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", NAN},
      {"sqrt(1 - x^2 - y^2)/(1.2 - x)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 2.11260494622552},
      // An exact 0 by the disk's symmetry stays exact.
      {"x*sqrt(1 - x^2 - y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 0.0},
      {"y*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 0.0},
  };
  for (const Case& c : cases) {
    const std::string inputs = region(c.f, c.a, c.b, c.g1, c.g2);
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve("double_integral_region", inputs);
    EXPECT_LT(s.steps, 4'000'000u);
    if (std::isnan(c.value)) {
      EXPECT_EQ(s.outcome, "INVALID_INPUT");
      EXPECT_NE(s.message.find("did not settle to its last digit"), std::string::npos) << s.message;
      continue;
    }
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, "integral"), c.value);
  }
}

// An integrand odd about the disk's centre is 0 by the strip's fold, in
// the procedure and in its check, before either builds the polar
// integrand: the check's cells graded toward the centre would judge a 0 on
// its parts' rounding alone and pass it only after the strip's own rules,
// x sqrt(x^2 + y^2) over the unit disk taking 19 M steps where the fold
// takes under 100 k. One odd but for a constant takes the fold as well.
TEST(DiskPolar, OddAboutTheCentreTakesTheStripsFold) {
  struct Case {
    const char *f, *a, *b, *g1, *g2;
    double value = 0.0;
  };
  const Case cases[] = {
      {"x*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)"},
      {"sin(x)*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)"},
      {"x*exp(y)*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)"},
      {"tan(x)*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)"},
      {"y*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)"},
      {"x*y*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)"},
      {"x*(x^2 + y^2)^(3/2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)"},
      {"sin(x)*sqrt(1 - x^2 - y^2)*sqrt(x^2 + y^2)", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)"},
      {"(x - 0.3)*sqrt((x - 0.3)^2 + y^2)", "-0.7", "1.3", "-sqrt(1 - (x - 0.3)^2)", "sqrt(1 - (x - 0.3)^2)"},
      {"x*sqrt(x^2 + y^2)", "-2", "2", "-sqrt(1 - x^2/4)", "sqrt(1 - x^2/4)"},
      {"y*sqrt(x^2 + y^2)", "0", "3", "-sqrt(9 - x^2)", "sqrt(9 - x^2)"},
      {"x*sqrt(x^2 + y^2)", "-3", "3", "0", "sqrt(9 - x^2)"},
      // All but a constant that no cancelling leaves to the rounding:
      // the strip's fold takes it as typed, where the polar square's
      // folds pair no points that cancel and the stretched strip's roads
      // took 1.8 M steps.
      {"x*sqrt(1 - x^2 - y^2) + 1e-20", "-1", "1", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", 3.141592653589793e-20},
  };
  for (const Case& c : cases) {
    const std::string inputs = region(c.f, c.a, c.b, c.g1, c.g2);
    SCOPED_TRACE(inputs);
    const solvetest::Solved s = solvetest::solve("double_integral_region", inputs);
    ASSERT_EQ(s.outcome, "SOLVED") << s.message;
    EXPECT_EQ(solvetest::output_number(s, "integral"), c.value);
    EXPECT_LT(s.steps, c.value == 0 ? 400'000u : 800'000u);
  }
}

// The check passes the nearest double and fails a value 1e-8 off, as a
// wrong map would give: the hemisphere on the stretched strip, the cone
// on cells graded toward the centre or on the polar integrand's own
// rectangle, a cone off the centre and over a cut disk alike.
TEST(DiskPolar, CheckSeesTheRimAndTheTip) {
  struct Row {
    const char *f, *g1, *g2;
    double a, b, value;
  };
  const Row rows[] = {
      {"sqrt(4 - x^2 - y^2)", "-sqrt(4 - x^2)", "sqrt(4 - x^2)", -2, 2, 16.755160819145566},
      {"sqrt(x^2 + y^2)", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", -1, 1, 2.0943951023931957},
      {"sqrt(x^2 + y^2)", "0", "sqrt(4 - x^2)", -2, 2, 8.377580409572783},
      {"sqrt(1 + 4*x^2 + 4*y^2)", "-sqrt(16 - x^2)", "sqrt(16 - x^2)", -4, 4, 273.8666397862579},
      {"e^x*sqrt((x - 0.2)^2 + y^2)", "-sqrt(1 - x^2)", "sqrt(1 - x^2)", -1, 1, 2.265960023792249},
      {"sqrt(x^2 + y^2)", "-sqrt(1 - (x - 1)^2)", "sqrt(1 - (x - 1)^2)", 0, 2, 3.5555555555555554},
      {"sqrt(x^2 + y^2)", "-sqrt(4 - x^2)", "sqrt(4 - x^2)", -1, 2, 12.763793716784566},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.f);
    auto judged = [&](double got) {
      const PyObj inputs = py_dict_new({{py_str_new("f"), py_str_new(row.f)},
                                        {py_str_new("a"), PyObj::flt(row.a)},
                                        {py_str_new("b"), PyObj::flt(row.b)},
                                        {py_str_new("g1"), py_str_new(row.g1)},
                                        {py_str_new("g2"), py_str_new(row.g2)}});
      PyResult r = residual_double_integral_region(inputs, py_dict_new({{py_str_new("integral"), PyObj::flt(got)}}));
      EXPECT_TRUE(r.ok());
      return r.ok() ? py_to_float(*r).value() : NAN;
    };
    EXPECT_LE(judged(row.value), kAcceptResidual);
    EXPECT_GT(judged(row.value * (1 + 1e-8)), kAcceptResidual);
  }
}

}  // namespace
