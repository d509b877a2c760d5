#include "engine/text.h"

#include <algorithm>
#include <charconv>

namespace ko {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  for (;;) {
    size_t j = s.find(from, i);
    if (j == std::string_view::npos) break;
    out.append(s.substr(i, j - i));
    out.append(to);
    i = j + from.size();
  }
  out.append(s.substr(i));
  return out;
}

std::optional<int64_t> parse_i64(std::string_view text) {
  std::string_view t = text;
  bool plus = !t.empty() && t[0] == '+';
  if (plus) t.remove_prefix(1);
  size_t first_digit = !t.empty() && t[0] == '-' ? 1 : 0;
  if (t.size() == first_digit) return std::nullopt;
  for (size_t i = first_digit; i < t.size(); ++i)
    if (!is_ascii_digit(t[i])) return std::nullopt;
  if (plus && first_digit) return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::string join_texts(const std::vector<std::string>& texts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += sep;
    out += texts[i];
  }
  return out;
}

void sort_texts_insert_tail(std::vector<std::string>& texts, size_t n) {
  auto end = texts.begin() + static_cast<std::ptrdiff_t>(std::min(n, texts.size()));
  std::stable_sort(texts.begin(), end);
}

void dedup_texts(std::vector<std::string>& texts) {
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace ko
