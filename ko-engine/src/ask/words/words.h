// Words in one normal form: the stop words that carry no meaning for a
// search, the normaliser that brings plurals and single Greek letters to
// one spelling, and the content words of a text built from both.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ko {

// The 110 stop words, compared byte for byte with a lower-cased word.
extern const std::array<std::string_view, 110> ask_stop_words;
bool ask_is_stop_word(std::string_view word);

// The normal form of one lower-case word: "areas" -> "area", "series" ->
// "sery", "μ" -> "mu"; short words and "-ss", "-us", "-is" endings stay.
std::string ask_normalize_word(std::string_view word);

// The word as queries and capability texts compare it: its lower-case text
// without apostrophes.
std::string ask_strip_apostrophes(std::string_view lower);

// The pieces of a word split at every "-", empty pieces included.
std::vector<std::string_view> ask_hyphen_pieces(std::string_view word);

// The normalised words of a text that are not stop words, in text order,
// repeats kept; a hyphenated word also gives its pieces.
std::vector<std::string> ask_content_words(std::string_view text);

}  // namespace ko
