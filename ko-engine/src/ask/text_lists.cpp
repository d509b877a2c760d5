// Sorting and de-duplicating lists of texts (see text_lists.h).
#include "ask/text_lists.h"

#include <algorithm>

namespace ko {

void sort_texts_insert_tail(std::vector<std::string>& texts, size_t n) {
  auto end = texts.begin() + static_cast<std::ptrdiff_t>(std::min(n, texts.size()));
  std::stable_sort(texts.begin(), end);
}

void dedup_texts(std::vector<std::string>& texts) {
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace ko
