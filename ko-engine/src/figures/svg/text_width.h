// How wide a figure's text is drawn, from the advances of the DejaVu faces
// the figures are rasterised with, so that every text can be kept on the
// 520 x 340 canvas: a heading wrapped, a label moved to the side that has
// room, a title set smaller.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace ko::figures {

enum class TextFace { Mono, Sans, SansBold };

// The look of a class of text, as the figure stylesheet sets it.
struct TextStyle {
  TextFace face;
  double size;  // font size in user units
};

inline constexpr TextStyle kHeadingStyle{TextFace::Mono, 15};    // "kop-mt": headings and marker labels
inline constexpr TextStyle kTickStyle{TextFace::Mono, 14};       // "kop-t"
inline constexpr TextStyle kAxisTitleStyle{TextFace::SansBold, 15};  // "kop-l"
inline constexpr TextStyle kLegendStyle{TextFace::Sans, 13};     // "kop-lt"
inline constexpr TextStyle kValueStyle{TextFace::SansBold, 13};  // "kop-bt"

// The canvas, and the margin every text keeps from its edges.
inline constexpr double kCanvasWidth = 520, kCanvasHeight = 340, kCanvasMargin = 4;

// The advance of the text in user units at the given font size.
double text_width(std::string_view text, TextFace face, double font_size);

inline double text_width(std::string_view text, TextStyle style) { return text_width(text, style.face, style.size); }

// The text when it fits the width; otherwise its longest beginning that
// ends where one value or word ends (before ";", ",", or a blank), with
// "..." appended, that fits; "..." when no such beginning does.
std::string shorten_to_width(std::string_view text, TextStyle style, double width);

// The text broken into a first line that fits `first_width` and the rest:
// after the last "; " that lets the first line fit, else at the last blank
// that does, else after as many characters as fit. The rest has no leading
// blanks; it is empty when the whole text fits.
std::pair<std::string, std::string> break_to_width(std::string_view text, TextStyle style, double first_width);

// A title set to fit a width: its own size when it fits; else a smaller
// size, down to three quarters of its own; else that size and the text
// shortened at a word.
struct FittedText {
  std::string text;
  double size = 0;
};
FittedText fit_to_width(std::string_view text, TextStyle style, double width);

// Where a label beside a point at x goes to stay on the canvas: starting
// `gap` right of x when it fits there; else ending `gap` left of x; else
// centred on x and moved along to stay on the canvas. `anchor` is the
// text-anchor to write ("start", "end" or "middle").
struct Anchored {
  double x;
  const char* anchor;
};
Anchored anchored_beside(double x, double gap, double width);

// The x of a text of this width centred on x, moved along as little as
// keeps it on the canvas (a bar's value over the last bar).
double centred_on_canvas(double x, double width);

// The text-anchor attribute of a placed label: "" for "start", the
// default.
std::string anchor_attribute(const Anchored& a);

// A box on the canvas, in user units (y grows downwards).
struct Box {
  double left, top, right, bottom;
  bool inside(const Box& frame) const {
    return left >= frame.left && right <= frame.right && top >= frame.top && bottom <= frame.bottom;
  }
  // Whether the two boxes share some area (boxes that only touch do not).
  bool meets(const Box& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  Box widened(double across, double up) const { return {left - across, top - up, right + across, bottom + up}; }
};

// The box a text of this width and style covers when set at x with the
// text-anchor `anchor` ("start", "end" or "middle") on the baseline: from
// its capitals' top to its descenders' bottom.
Box text_box(double x, std::string_view anchor, double baseline, double width, TextStyle style);

// A baseline held so that a text of this style stays on the canvas's height.
double baseline_on_canvas(double y, TextStyle style);

// The attribute that sets a fitted text's size (the stylesheet's class
// sets the size otherwise): "" when the size is the style's own.
std::string size_attribute(const FittedText& t, TextStyle style);

}  // namespace ko::figures
