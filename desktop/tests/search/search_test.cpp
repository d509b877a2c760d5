// The desktop's word search: hits read from the engine's text and named from
// the family index, their order and limit, the one-entry cache with its key,
// its lock and its fallback, and the Calculus model's own search.
#include "search/search_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace ko::desktop {
namespace {

// An engine that answers a fixed text and records what it was asked.
struct FakeEngine {
  std::string answer = "[]";
  std::vector<std::pair<std::string, size_t>> calls;
  SearchEngine fn() {
    return [this](std::string_view q, size_t limit) {
      calls.emplace_back(std::string(q), limit);
      return answer;
    };
  }
};

std::vector<std::string> keys(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& h : hits) out.push_back(h.key);
  return out;
}

TEST(SearchHits, EngineElementsAreReadAndNamedFromTheFamilyIndex) {
  std::vector<SearchHit> hits = search_hits_from_json(
      R"([{"key":"definite_integral","name":"Engine name","topic":"Engine topic","score":2.5},)"
      R"({"key":"zz_not_listed","name":"","topic":"T","score":"3"},)"
      R"({"key":"zz_named","name":"Own name","score":1e999},)"
      R"({"name":"no key","score":9},{"key":5},7,)"
      R"({"key":"zz_plain","score":-1.25,"snippet":"x"}])");
  ASSERT_EQ(keys(hits), (std::vector<std::string>{"definite_integral", "zz_not_listed", "zz_named", "zz_plain"}));

  EXPECT_EQ(hits[0].name, "Definite integral");
  EXPECT_EQ(hits[0].topic, "Integrals");
  EXPECT_EQ(hits[0].model_display, "Calculus");
  EXPECT_EQ(hits[0].model_id, "calculus");
  EXPECT_EQ(hits[0].score, 2.5f);

  EXPECT_EQ(hits[1].name, "zz_not_listed") << "an empty name gives the key";
  EXPECT_EQ(hits[1].topic, "T");
  EXPECT_EQ(hits[1].score, 0.0f) << "a score written as a string counts as 0";
  EXPECT_EQ(hits[2].name, "Own name");
  EXPECT_EQ(hits[2].topic, "");
  EXPECT_EQ(hits[2].score, 0.0f) << "a score that does not read as a finite number";
  EXPECT_EQ(hits[3].score, -1.25f);

  for (const char* text : {"", "nope", "{}", R"({"key":"a"})", "[{\"key\":\"a\"}"})
    EXPECT_TRUE(search_hits_from_json(text).empty()) << text;
}

TEST(SearchHits, ModelDisplayFallsBackToTheModelId) {
  SearchHit h = search_hit_new("other_model", "definite_integral", "N", "T", 1.0f);
  EXPECT_EQ(h.model_display, "other_model");
  EXPECT_EQ(h.name, "N") << "the index lists the key only under its own model";
  EXPECT_EQ(h.topic, "T");
}

TEST(SearchHits, SortedByScoreThenModelThenKeyInByteOrder) {
  auto hit = [](std::string model, std::string key, float score) {
    SearchHit h;
    h.model_id = std::move(model);
    h.key = std::move(key);
    h.score = score;
    return h;
  };
  std::vector<SearchHit> hits = {hit("m", "b", 1), hit("m", "\xc3\xa9", 1), hit("m", "ab", 1), hit("m", "a", 1),
                                 hit("m", "z", 3),  hit("l", "y", 1),        hit("m", "B", 1)};
  search_sort_hits(hits);
  // 0xC3 sorts after every ASCII byte; "a" before "ab" (a prefix first).
  EXPECT_EQ(keys(hits), (std::vector<std::string>{"z", "y", "B", "a", "ab", "b", "\xc3\xa9"}));

  // Stable: equal hits keep their order (names tell them apart).
  std::vector<SearchHit> same = {hit("m", "k", 2), hit("m", "k", 2)};
  same[0].name = "first";
  same[1].name = "second";
  search_sort_hits(same);
  EXPECT_EQ(same[0].name, "first");
}

TEST(SearchQuery, BlankQueriesTouchNeitherCacheNorEngine) {
  SearchCache cache;
  FakeEngine engine;
  for (const char* q : {"", "   ", "\t\n", "\u3000\u00a0 "}) EXPECT_TRUE(search_query_with(cache, engine.fn(), q, 60).empty());
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_FALSE(cache.find("", 60).has_value());
}

TEST(SearchQuery, TheCacheKeyIsTheLeftTrimmedQueryAndTheLimit) {
  SearchCache cache;
  FakeEngine engine;
  engine.answer = R"([{"key":"a","score":1}])";
  auto search = [&](std::string_view q, size_t limit) { return keys(search_query_with(cache, engine.fn(), q, limit)); };
  const std::vector<std::string> a = {"a"};

  EXPECT_EQ(search("  energy", 60), a);
  EXPECT_EQ(search("energy", 60), a);                  // same entry: no engine call
  EXPECT_EQ(search("\u2003energy", 60), a);
  EXPECT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].first, "energy");

  EXPECT_EQ(search("energy ", 60), a);                 // a finished word is another query
  ASSERT_EQ(engine.calls.size(), 2u);
  EXPECT_EQ(engine.calls[1].first, "energy ");

  EXPECT_EQ(search("energy ", 6), a);                  // another limit misses and replaces the entry
  EXPECT_EQ(search("energy ", 6), a);
  EXPECT_EQ(search("energy ", 60), a);
  EXPECT_EQ(engine.calls.size(), 4u);
  EXPECT_EQ(engine.calls[2].second, 6u);
  EXPECT_EQ(engine.calls[3].second, 60u);
}

TEST(SearchQuery, HitsAreOrderedThenCutToTheLimit) {
  SearchCache cache;
  FakeEngine engine;
  // More hits than asked for, best last: the cut comes after the sort.
  engine.answer = R"([{"key":"c","score":1},{"key":"b","score":1},{"key":"a","score":1},{"key":"d","score":5}])";
  EXPECT_EQ(keys(search_query_with(cache, engine.fn(), "q", 2)), (std::vector<std::string>{"d", "a"}));

  // A limit of 0 asks the engine, gives nothing, and is cached like any result.
  EXPECT_TRUE(search_query_with(cache, engine.fn(), "q", 0).empty());
  EXPECT_TRUE(search_query_with(cache, engine.fn(), "q", 0).empty());
  EXPECT_EQ(engine.calls.size(), 2u);

  // Output that is not an array gives no hits, cached too.
  engine.answer = "not json";
  EXPECT_TRUE(search_query_with(cache, engine.fn(), "r", 5).empty());
  EXPECT_TRUE(search_query_with(cache, engine.fn(), "r", 5).empty());
  EXPECT_EQ(engine.calls.size(), 3u);
}

TEST(SearchQuery, AfterAnExceptionUnderTheLockEverySearchReachesTheEngine) {
  SearchCache cache;
  FakeEngine engine;
  engine.answer = R"([{"key":"a","score":1}])";
  EXPECT_EQ(search_query_with(cache, engine.fn(), "q", 3).size(), 1u);
  EXPECT_THROW(cache.locked([] { throw std::runtime_error("torn"); }), std::runtime_error);
  EXPECT_FALSE(cache.usable());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keys(search_query_with(cache, engine.fn(), "q", 3)), std::vector<std::string>{"a"});
  EXPECT_EQ(engine.calls.size(), 4u);
  EXPECT_FALSE(cache.find("q", 3).has_value());
}

TEST(SearchQuery, TheLockIsFreeWhileTheEngineSearches) {
  SearchCache cache;
  bool other_thread_read = false;
  std::future<bool> reader;  // outlives the search, so a stuck reader cannot stall the test
  SearchEngine engine = [&](std::string_view, size_t) {
    // Another thread reads the cache while this search runs; with the lock
    // held here it would wait until the search ended.
    // The wait only tells a read that finished from one stuck on the lock,
    // so it is long enough that no busy machine makes the reader that late.
    reader = std::async(std::launch::async, [&] { return cache.find("x", 1).has_value(); });
    other_thread_read = reader.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    return std::string("[]");
  };
  search_query_with(cache, engine, "q", 1);
  EXPECT_TRUE(other_thread_read);
}

TEST(SearchQuery, ConcurrentSearchesEachGetTheirOwnQuerysHits) {
  SearchCache cache;
  std::atomic<int> calls{0};
  SearchEngine engine = [&](std::string_view q, size_t) {
    ++calls;
    return R"([{"key":")" + std::string(q) + R"(","score":1}])";
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      std::string q = "q" + std::to_string(t % 3);
      for (int i = 0; i < 200; ++i) {
        std::vector<SearchHit> hits = search_query_with(cache, engine, q, 5);
        if (hits.size() != 1 || hits[0].key != q) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(calls.load(), 3);
}

TEST(SearchQuery, TheCalculusModelsSearch) {
  std::vector<SearchHit> hits = search_query("  definite integral", 60);
  ASSERT_FALSE(hits.empty());
  EXPECT_LE(hits.size(), 60u);
  EXPECT_EQ(hits[0].key, "definite_integral");
  EXPECT_EQ(hits[0].name, "Definite integral");
  EXPECT_EQ(hits[0].model_display, "Calculus");
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
  std::vector<SearchHit> again = search_query("definite integral", 60);
  EXPECT_EQ(keys(again), keys(hits));
  EXPECT_EQ(search_query("definite integral", 2).size(), 2u);
}

}  // namespace
}  // namespace ko::desktop
