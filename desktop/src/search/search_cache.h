// The desktop's word search: the engine's hits for a query, ordered and cut
// to a limit, with the last search kept in a one-entry cache shared by all
// threads. The search box asks again on every frame, so a repeated query
// must cost a comparison and a copy, not a search.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/flagged_lock.h"
#include "search/search_hit.h"

namespace ko::desktop {

// The hits of the most recent search that reached the engine, keyed by its
// query (after the leading white space) and limit. The lock is held only
// while the entry is read or replaced, never during a search.
class SearchCache {
 public:
  // A copy of the cached hits when the entry is for exactly this query and
  // limit and the cache is usable.
  std::optional<std::vector<SearchHit>> find(std::string_view query, size_t limit);
  // Replaces the entry (nothing once the cache is unusable).
  void store(std::string_view query, size_t limit, const std::vector<SearchHit>& hits);

  // False once an exception left a region under the lock: from then on the
  // cache is neither read nor written and every search reaches the engine.
  bool usable() { return lock_.usable(); }
  // Runs `step` under the cache's lock unless unusable; whether it ran.
  template <class Step>
  bool locked(Step&& step) {
    return lock_.run(step);
  }

 private:
  FlaggedLock lock_;
  std::optional<std::string> query_;
  size_t limit_ = 0;
  std::vector<SearchHit> hits_;
};

// The engine's search: the JSON text of at most `limit` hits for `query`.
using SearchEngine = std::function<std::string(std::string_view query, size_t limit)>;

// The Calculus model's engine search (the model is built first when needed).
std::string search_engine_text(std::string_view query, size_t limit);

// The searching steps over a given cache and engine. A query that is empty
// after its leading white space gives no hits and touches neither; trailing
// white space stays part of the query (it tells the engine the last word is
// finished).
std::vector<SearchHit> search_query_with(SearchCache& cache, const SearchEngine& engine, std::string_view query,
                                         size_t limit);

// The process-wide cache.
SearchCache& search_cache();

// search_query_with over the process-wide cache and the Calculus model.
// Callable from any thread; never fails.
std::vector<SearchHit> search_query(std::string_view query, size_t limit);

}  // namespace ko::desktop
