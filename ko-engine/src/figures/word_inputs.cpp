// Word inputs and their prefixes (see word_inputs.h).
#include "figures/word_inputs.h"

#include "figures/svg/text.h"
#include "py/unicode.h"

namespace ko::figures {

namespace {

constexpr size_t kMinChars = 3, kMaxChars = 400;

bool letters_and_blanks(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::decode_at(text, pos);
    if (c != U' ' && !unicode::is_alphabetic(c)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> figures_letter_inputs(const FigureContext& c, size_t limit) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [name, text] : figures_text_inputs(c)) {
    if (out.size() >= limit) break;
    size_t n = unicode::char_count(text);
    if (n < kMinChars || n > kMaxChars || !letters_and_blanks(text)) continue;
    out.emplace_back(std::move(name), std::move(text));
  }
  return out;
}

std::vector<size_t> figures_spread_positions(size_t length, size_t n) {
  std::vector<size_t> out;
  if (n < length && n <= 1) return {length};
  if (n < length) {
    for (size_t i = 0; i < n; ++i) out.push_back(i * (length - 1) / (n - 1) + 1);
    return out;
  }
  for (size_t k = 1; k <= length; ++k) out.push_back(k);
  return out;
}

std::string figures_prefix(std::string_view text, size_t k) {
  return std::string(text.substr(0, unicode::byte_offset_of(text, k)));
}

std::vector<std::string> figures_prefix_labels(std::string_view text, const std::vector<size_t>& positions) {
  std::vector<std::string> out;
  for (size_t k : positions) out.push_back(figures_tail_text(figures_prefix(text, k), 6));
  return out;
}

}  // namespace ko::figures
