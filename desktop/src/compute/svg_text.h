// The text pass a figure's SVG goes through before the reader sees it:
// extreme numbers in geometry attributes are made harmless (the rasteriser
// silently drops paths with coordinates near 1e7), and in the dark theme the
// stylesheet's three grey tones are swapped for lighter ones.
#pragma once

#include <string>
#include <string_view>

namespace ko::desktop {

// The whole pass: attributes first, then the dark-theme colours. This is the
// text handed to the SVG reader.
std::string svg_reader_text(std::string_view svg, bool dark);

// Rewrites the values of the numeric geometry attributes ("x", "d",
// "points", ...) written with double quotes after a blank; everything else
// is copied byte for byte. An unclosed quote ends the pass, the rest copied.
std::string svg_rewrite_attributes(std::string_view svg);

// Plain text replacement of the three stylesheet greys, so a colour with an
// alpha suffix keeps its suffix.
std::string svg_dark_colours(std::string_view svg);

// Each number token of an attribute value through compute_clamp_number.
std::string svg_rewrite_numbers(std::string_view value);
void append_rewritten_numbers(std::string_view value, std::string& out);

// Appends the token's replacement to `out` and empties the token: the token's
// own text when it reads within +-100000, "0" when it overflows to infinity,
// else "100000" or "-100000", whatever its form (2e5, 2.5e8, .3e9). A token
// that does not read as one number is taken as the reader splits it
// ("1.2.3e9" is 1.2 and .3e9): a piece beyond the limit is replaced by its
// clamp between blanks ("1.2 100000"); otherwise the token is kept as written.
void compute_clamp_number(std::string& token, std::string& out);
void append_clamped_number(std::string_view token, std::string& out);

// x with two decimals (exact value, ties to even), trailing zeros and point
// removed: 2.5 -> "2.5", 3 -> "3", 0.001 -> "0", -0.001 -> "-0".
std::string svg_format_number(double x);
void append_formatted_number(double x, std::string& out);

}  // namespace ko::desktop
