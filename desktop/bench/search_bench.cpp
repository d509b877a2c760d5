// The desktop search as the search box uses it on every frame: a repeated
// query of 60 hits answered from the cache; for scale, the same query when
// it reaches the engine.
#include <benchmark/benchmark.h>

#include "data/family_index.h"
#include "json/json.h"
#include "search/search_cache.h"

namespace ko::desktop {
namespace {

// 60 hits of the family index's own keys, as the engine writes them.
std::string sixty_hits() {
  JsonValue::Array hits;
  for (const IndexTopic& topic : data_find_model("calculus")->topics)
    for (const IndexCapability& cap : topic.caps) {
      if (hits.size() == 60) break;
      hits.push_back(JsonValue::object({{"key", JsonValue::string(cap.key)},
                                        {"name", JsonValue::string(cap.name)},
                                        {"kind", JsonValue::string(cap.kind)},
                                        {"topic", JsonValue::string(topic.name)},
                                        {"score", JsonValue::number(1.5)},
                                        {"snippet", JsonValue::string(cap.name)}}));
    }
  return json_write(JsonValue::array(std::move(hits)));
}

void BM_SearchCachedSixtyHits(benchmark::State& state) {
  SearchCache cache;
  const std::string text = sixty_hits();
  SearchEngine engine = [&](std::string_view, size_t) { return text; };
  if (search_query_with(cache, engine, "integral", 60).size() != 60) state.SkipWithError("not 60 hits");
  for (auto _ : state) benchmark::DoNotOptimize(search_query_with(cache, engine, "integral", 60));
}
BENCHMARK(BM_SearchCachedSixtyHits)->Unit(benchmark::kMicrosecond);

void BM_SearchUncachedCalculus(benchmark::State& state) {
  search_engine_text("warm", 1);  // the model and its index are built once per process
  SearchCache cache;
  size_t limit = 0;
  // A new limit each time misses the cache.
  for (auto _ : state) benchmark::DoNotOptimize(search_query_with(cache, search_engine_text, "integral area", 60 + (++limit % 2)));
}
BENCHMARK(BM_SearchUncachedCalculus)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ko::desktop
