// The short texts every figure writes: numbers, escaping for SVG, cutting to
// a number of characters, changing the case of a first letter or word,
// dropping a unit suffix, and reading a number with its unit. Pure
// functions; lengths count Unicode scalar values, never bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ko::figures {

// A number as figures write it: `digits` significant digits (4 in texts and
// labels, 3 under graph nodes), but never more than the double carries. A
// subnormal double holds fewer digits the smaller it is (42 steps of
// 4.94e-324 are 2.075e-322, which only says 2.08e-322), so it is written
// with at most the digits of its shortest text that reads back as itself.
std::string figure_number(double x, uint32_t digits = 4);

// The significant digits figure_number writes x with: `digits`, or fewer
// for a subnormal x.
uint32_t figure_digits(double x, uint32_t digits);

// "&", "<", ">" and the double quote as entities (the apostrophe stays, as
// every attribute is double-quoted); characters XML 1.0 forbids (C0 controls
// but tab, line feed and carriage return, U+FFFE, U+FFFF) and bytes that are
// not UTF-8 become U+FFFD, so a document that quotes a user's text still parses.
std::string xml_escape(std::string_view text);

// The text itself when it has at most n characters; otherwise its first
// n - 3 characters, trailing white space removed, followed by "...".
std::string truncate_chars(std::string_view text, size_t n);

// ".." and the last n - 2 characters of a text longer than n characters.
std::string figures_tail_text(std::string_view text, size_t n);

// The text with its first word capitalised when that word is an ordinary
// word (see leads_with_ordinary_word); a leading symbol, function name or
// expression stays as written, since its case is part of its meaning:
// "the area" -> "The area", but "f'(a)", "dy/dx", "c_0 .. c_n", "zeta(s)",
// "x-coordinate" and "kappa at x = a" are unchanged.
std::string capitalize_first(std::string_view text);

// Whether the text starts with an ordinary word: two or more lower-case
// letters (a hyphen between letters allowed), followed by the end, white
// space or a mark that ends a phrase, and not the name of a Greek letter or
// of a mathematical function or operator ("sin", "erf", "div", "kappa").
bool leads_with_ordinary_word(std::string_view text);

// An input's label as it reads inside a sentence ("... as {} varies"): the
// first word in lower case, "the" before a leading ordinary word that is no
// determiner ("right end" -> "the right end"), and a bound written "x from"
// or "y to" as "the lower limit of x" or "the upper limit of y".
std::string label_in_sentence(std::string_view label);

// The label as an axis title: "x from" and "y to" read as "lower limit of
// x" and "upper limit of y"; then capitalised as capitalize_first does.
std::string label_as_title(std::string_view label);

// A phrase with an apposition ("S_n, the sum of the first n terms") closed
// by a comma, so that the sentence can go on after it; other phrases, and
// commas inside brackets ("B(a, b)"), as they are.
std::string close_apposition(std::string_view phrase);

// The first character lower-cased (one character may become several).
std::string figures_lowercase_first(std::string_view text);

// Lets a capitalised label continue a sentence: the first word loses its
// capital only when it has at least two characters, starts upper case and
// is lower case everywhere else ("Mass of x" -> "mass of x"; "NASA count",
// "X position" and "Kinetic-energy" stay).
std::string lower_first_word(std::string_view text);

// "Speed (m/s)" -> "Speed": the text before the last " (" when the text
// ends with ")".
std::string strip_unit_suffix(std::string_view text);

// The title of one computed quantity: "The heat flow, as computed" for a
// label that starts with "the " or another determiner ("all roots" -> "All
// roots, as computed"), else "The computed mass of the body" (the label
// cut to 70 characters).
std::string figures_computed_title(std::string_view label);

// ASCII letters and their case; every other byte is left as it is.
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A quantity such as "3.5 kg" or "-2e3 m/s" (U+2212 read as a minus): the
// finite number and the trimmed unit text after it; nothing when no number
// leads, or when the rest starts like an expression ("(", "*", "+", "-",
// "/", "^").
std::optional<std::pair<double, std::string>> split_number_unit(std::string_view text);

}  // namespace ko::figures
