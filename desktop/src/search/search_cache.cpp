// The cached search and its process-wide instance.
#include "search/search_cache.h"

#include "ask/search.h"
#include "data/model_table.h"
#include "py/unicode.h"

namespace ko::desktop {

namespace {

// The text from its first character that is not white space; empty when
// there is none.
std::string_view without_leading_white_space(std::string_view s) {
  std::string_view inner = unicode::trim_white_space(s);
  return inner.empty() ? std::string_view() : s.substr(static_cast<size_t>(inner.data() - s.data()));
}

}  // namespace

std::optional<std::vector<SearchHit>> SearchCache::find(std::string_view query, size_t limit) {
  std::optional<std::vector<SearchHit>> found;
  try {
    locked([&] {
      if (query_ && *query_ == query && limit_ == limit) found = hits_;
    });
  } catch (...) {
    found.reset();  // the copy failed; the cache is now unusable and the engine answers
  }
  return found;
}

void SearchCache::store(std::string_view query, size_t limit, const std::vector<SearchHit>& hits) {
  try {
    locked([&] {
      query_ = std::string(query);
      limit_ = limit;
      hits_ = hits;
    });
  } catch (...) {
    // The entry may be torn; the lock now refuses it. The caller keeps its hits.
  }
}

std::string search_engine_text(std::string_view query, size_t limit) {
  const ModelEntry* entry = find_model_entry(kSearchModelId);
  return entry ? ask_search(entry->model(), query, limit) : "[]";
}

std::vector<SearchHit> search_query_with(SearchCache& cache, const SearchEngine& engine, std::string_view query,
                                         size_t limit) {
  query = without_leading_white_space(query);
  if (query.empty()) return {};
  if (std::optional<std::vector<SearchHit>> cached = cache.find(query, limit)) return std::move(*cached);
  std::vector<SearchHit> hits = search_hits_from_json(engine(query, limit));
  if (hits.size() >= 2) search_sort_hits(hits);
  if (hits.size() > limit) hits.resize(limit);
  cache.store(query, limit, hits);
  return hits;
}

SearchCache& search_cache() {
  // Never destroyed: a worker still searching while the process exits finds it alive.
  static SearchCache* cache = new SearchCache;
  return *cache;
}

std::vector<SearchHit> search_query(std::string_view query, size_t limit) {
  return search_query_with(search_cache(), search_engine_text, query, limit);
}

}  // namespace ko::desktop
