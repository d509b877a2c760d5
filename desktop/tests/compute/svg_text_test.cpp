// The figure text pass on its own: number clamping, the attribute rule, the
// path clipping and the dark-theme colours, without the SVG reader.
#include <gtest/gtest.h>

#include "compute/svg_path.h"
#include "compute/svg_text.h"

namespace ko::desktop {
namespace {

TEST(SvgFormatNumber, TwoDecimalsOfTheExactValueTiesToEven) {
  const struct { double x; const char* text; } rows[] = {
      {2.5, "2.5"},   {3, "3"},          {0.001, "0"},         {-0.001, "-0"},  {0.125, "0.12"},
      {0.015, "0.01"}, {2.675, "2.67"},  {100000, "100000"},   {-4000, "-4000"}, {4520.004999, "4520"},
      {0, "0"},        {1e20, "100000000000000000000"},
  };
  for (const auto& r : rows) EXPECT_EQ(svg_format_number(r.x), r.text) << r.x;
}

TEST(SvgRewriteNumbers, ClampsTokensBeyondTheLimitAndKeepsTheRestAsWritten) {
  const struct { const char* in; const char* out; } rows[] = {
      {"250000", "100000"},
      {"-250000", "-100000"},
      {"+400000", "100000"},
      {"2e5", "100000"},
      {"1e+06", "100000"},
      {"1e999", "0"},
      {"-1e999", "0"},
      {"99999.5", "99999.5"},
      {"100000.0", "100000.0"},
      {"100000.001", "100000"},
      {"0000123456e-5", "0000123456e-5"},
      {"1e-999", "1e-999"},
      {"1,300000 5,6", "1,100000 5,6"},
      {"5-300000", "5-100000"},       // the sign after a number is copied, not read
      {"abc1e6", "abc100000"},
      {"e500000", "e100000"},         // a leading e is copied
      // A point together with an exponent, in every place.
      {"1.5e7", "100000"},
      {"2.5e8", "100000"},
      {"-2.5E+8", "-100000"},
      {".3e9", "100000"},
      {"5.e6", "100000"},
      {"12345.6e1", "100000"},
      {"1.5e4", "1.5e4"},
      {"1.5e999", "0"},
      {"H1.5e7", "H100000"},
      {"0,0 L1.5e7,2.5e-3", "0,0 L100000,2.5e-3"},
      // A run that is not one number is clamped piece by piece, as the
      // reader splits it; pieces within the limit keep the run as written.
      {"1.2.3e9", "1.2 100000"},
      {"0,0 1.2.3e9 0,1", "0,0 1.2 100000 0,1"},
      {".3e9.5", "100000 .5"},
      {"-9e5.5", "-100000 .5"},
      {"1.2.3e999", "1.2 0"},
      {"1.2.3e5", "1.2.3e5"},
      {"1.2.3", "1.2.3"},
      {"123456.7.8", "100000 .8"},
      {"1e5e9", "1e5e9"},
      {"1.e", "1.e"},
      {"1e", "1e"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(svg_rewrite_numbers(r.in), r.out) << r.in;

  std::string token = "250000", out = "x=";
  compute_clamp_number(token, out);
  EXPECT_EQ(out, "x=100000");
  EXPECT_TRUE(token.empty());
}

TEST(SvgRewritePath, FarPolylinesAreClippedToTheWindowExactly) {
  const struct { const char* in; const char* out; } rows[] = {
      {"M0,0 L10000,0", "M0,0 L4520,0"},
      {"M-9000,5 L-8000,5", "M0,0"},
      {"M0,0 L100,100", "M0,0 L100,100"},
      {"M0,0 L0,-250000", "M0,0 L0,-4000"},
      // Window edges far below the coordinates' precision still hold.
      {"M-1e20,0 L1e20,0", "M-4000,0 L4520,0"},
      {"M-1e308,0 L1e308,0", "M-4000,0 L4520,0"},
      {"M-1e308,-1e308 L1e308,1e308", "M-4000,-4000 L4340,4340"},
      {"M10,10 L1e7,1e7", "M10,10 L4340,4340"},
      {"M0,0 L9040,680", "M0,0 L4520,340"},
      // Later pairs of an M draw lines; a move outside lifts the pen.
      {"M0,0 10000,0", "M0,0 L4520,0"},
      {"M-5000,0 L0,0", "M-4000,0 L0,0"},
      // A piece that starts where the last ended continues with L.
      {"M0,0 L5000,0 L0,0", "M0,0 L4520,0 L0,0"},
      {"M0,0 L0,9000 L100,9000 L100,0", "M0,0 L0,4340 M100,4340 L100,0"},
      {"M0.004,0 L3001,1", "M0,0 L3001,1"},
      {"M0-5L10000-5", "M0,-5 L4520,-5"},
      {"M 4000 0 L 3001 2", "M4000,0 L3001,2"},
  };
  for (const auto& r : rows) EXPECT_EQ(svg_rewrite_path(r.in), r.out) << r.in;
}

TEST(SvgRewritePath, OtherPathsOnlyHaveTheirNumbersClamped) {
  const struct { const char* in; const char* out; } rows[] = {
      {"M0,0 l10000,0", "M0,0 l10000,0"},      // relative command: not clipped
      {"M0,0 l250000,0", "M0,0 l100000,0"},
      {"M0,0 L10000", "M0,0 L10000"},          // odd number of arguments
      {"M0,0 L1e999,0", "M0,0 L0,0"},          // an infinite argument is not clipped as one
      {"0,0 L10000,0", "0,0 L10000,0"},        // a number before any command
      {"M0,0 C1,1 2,2 250000,3", "M0,0 C1,1 2,2 100000,3"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(svg_rewrite_path(r.in), r.out) << r.in;
}

TEST(SvgRewriteAttributes, OnlyNumericAttributesAfterABlankAreRewritten) {
  const struct { const char* in; const char* out; } rows[] = {
      {R"(<rect x="250000"/>)", R"(<rect x="100000"/>)"},
      {R"(x="250000"/>)", R"(x="250000"/>)"},                      // at the start of the text
      {R"(<a y="1"x="250000"/>)", R"(<a y="1"x="250000"/>)"},      // glued to the previous quote
      {"<a\nx=\"250000\"/>", "<a\nx=\"250000\"/>"},                 // after a line break
      {R"(<a data-x="250000"/>)", R"(<a data-x="250000"/>)"},
      {R"(<a x='250000'/>)", R"(<a x='250000'/>)"},
      {R"(<a width="1e999" height="2e5" points="1,300000 5,6"/>)",
       R"(<a width="0" height="100000" points="1,100000 5,6"/>)"},
      {R"(<path d="M0,0 L10000,0"/>)", R"(<path d="M0,0 L4520,0"/>)"},
      {R"(<a title="x=&quot;250000" x="250000"/>)", R"(<a title="x=&quot;250000" x="100000"/>)"},
      // An unclosed quote ends the pass; the rest is copied as it is.
      {R"(<a x="250000" y="250000/>)", R"(<a x="100000" y="250000/>)"},
      {R"(<a x=")", R"(<a x=")"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(svg_rewrite_attributes(r.in), r.out) << r.in;
}

TEST(SvgDarkColours, TheThreeGreysAreLightenedAsPlainText) {
  const std::string style = ".a{fill:#85828f}.b{stroke:#7f7c8a}.c{fill:#8a879455}.d{fill:#85828f;stroke:#123456}";
  EXPECT_EQ(svg_dark_colours(style),
            ".a{fill:#b4b1bf}.b{stroke:#b9b6c4}.c{fill:#a19eac55}.d{fill:#b4b1bf;stroke:#123456}");
  EXPECT_EQ(svg_reader_text(style, false), style);
  EXPECT_EQ(svg_reader_text(R"(<rect x="250000" style="fill:#8a879455"/>)", true),
            R"(<rect x="100000" style="fill:#a19eac55"/>)");
}

}  // namespace
}  // namespace ko::desktop
