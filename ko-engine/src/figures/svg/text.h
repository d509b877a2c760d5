// The short texts every figure writes: escaping for SVG, cutting to a number
// of characters, changing the case of a first letter or word, dropping a
// unit suffix, and reading a number with its unit. Pure functions; lengths
// count Unicode scalar values, never bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ko::figures {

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

// The first character upper-cased (one character may become several).
std::string capitalize_first(std::string_view text);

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
// label that starts with "the ", else "The computed mass of the body" (the
// label cut to 70 characters).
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
