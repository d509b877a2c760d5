// Word inputs: text inputs of letters and blanks that a figure can watch
// while the text grows, the prefix lengths it solves at, and the labels of
// those prefixes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "figures/context.h"

namespace ko::figures {

// The first `limit` "text" inputs whose texts have 3 to 400 characters,
// each a letter (Unicode Alphabetic) or a blank: (name, text).
std::vector<std::pair<std::string, std::string>> figures_letter_inputs(const FigureContext& c, size_t limit);

// Up to n positions spread over 1 .. length, ascending, always ending at
// length: every position when n >= length, else floor(i (length - 1) /
// (n - 1)) + 1 (the single position length when n <= 1).
std::vector<size_t> figures_spread_positions(size_t length, size_t n);

// The first k characters of the text for each position k, shown by their
// last characters (".." and the last 4 of a prefix longer than 6).
std::vector<std::string> figures_prefix_labels(std::string_view text, const std::vector<size_t>& positions);

// The first k characters (Unicode scalar values) of a text.
std::string figures_prefix(std::string_view text, size_t k);

}  // namespace ko::figures
