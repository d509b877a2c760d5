// The search index, its cache and fingerprint, term matching, scoring, the
// ranking orders and the catalogue search, on small synthetic packs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ask/index.h"
#include "ask/index_cache.h"
#include "ask/match.h"
#include "ask/ranking.h"
#include "ask/search.h"
#include "ask_test_util.h"

namespace ko {
namespace {

using ask_test::input;
using ask_test::json;
using ask_test::procedure;

float ln(double x) { return static_cast<float>(std::log(x)); }

// Four capabilities: a formula capability, then three procedures. "common"
// is a word of every entry.
ModelPack index_pack() {
  ModelPack pack;
  pack.model = "demo";
  pack.version = "1";
  Relation r;
  r.key = "r_gamma";
  r.name = "Gamma law";
  r.equation = "g = 2 h";
  r.examples = {"Gamma of 3 kg"};
  r.assumptions = {"common ground"};
  RelationSymbol g;
  g.name = "G";
  g.kind = "mass_flow";
  g.desc = "gamma flow";
  r.symbols.push_back(g);
  pack.relations.push_back(r);

  Procedure alpha = procedure("p_alpha", "Alpha rate", "rates_group", {"alpha speed"}, {"Find the alpha rate of 5."},
                              "alpha by common computation");
  alpha.questions = {"What is alpha?"};
  alpha.inputs = {input("x", "the first value"), input("s", "label text", "text"),
                  input("y", "an optional", "", false)};
  OutputSpec out;
  out.meaning = "the rate";
  alpha.outputs.push_back(out);
  pack.procedures.push_back(alpha);
  pack.procedures.push_back(procedure("p_beta", "Beta", "", {}, {}, "common beta"));
  pack.procedures.push_back(procedure("the_of", "The of", "misc", {}, {}, "common"));
  pack.forms = {json(R"({"q": "Find the alpha rate of 5.", "outcome": "SOLVED", "key": "p_alpha", "inputs": {"x": 5}})"),
                json(R"({"outcome": "SOLVED"})"),
                json(R"({"q": "Find the beta.", "outcome": "INVALID_INPUT"})")};
  return pack;
}

std::vector<std::string> words_of(const AskIndex& index, const std::vector<uint32_t>& ids) {
  std::vector<std::string> out;
  for (uint32_t id : ids) out.push_back(index.vocabulary[id]);
  return out;
}

TEST(AskIndexBuild, EntriesWordSetsAndTopics) {
  AskIndex index = ask_build_index(index_pack());
  ASSERT_EQ(index.entries.size(), 4u);
  const IndexEntry &gamma = index.entries[0], &alpha = index.entries[1], &beta = index.entries[2];
  EXPECT_EQ(gamma.key, "r_gamma");
  EXPECT_EQ(gamma.kind, "formula");
  EXPECT_EQ(gamma.topic, "formulas");
  EXPECT_EQ(gamma.word_sets.size(), 6u);
  EXPECT_EQ(words_of(index, gamma.word_sets[3].words), (std::vector<std::string>{"flow", "gamma", "mass"}));
  EXPECT_EQ(gamma.texts, (std::vector<std::string>{"Gamma of 3 kg", "g = 2 h"}));
  EXPECT_EQ(gamma.summary, "g = 2 h");

  EXPECT_EQ(alpha.kind, "procedure");
  EXPECT_EQ(alpha.topic, "rates group");
  ASSERT_EQ(alpha.word_sets.size(), 7u);
  const float weights[] = {4.0f, 3.5f, 3.0f, 2.0f, 1.5f, 1.0f, 0.7f};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(alpha.word_sets[i].weight, weights[i]);
  EXPECT_EQ(words_of(index, alpha.word_sets[1].words), (std::vector<std::string>{"alpha", "p"}));
  EXPECT_EQ(words_of(index, alpha.word_sets[4].words),
            (std::vector<std::string>{"first", "label", "optional", "rate", "text"}));
  EXPECT_EQ(alpha.texts, (std::vector<std::string>{"Find the alpha rate of 5.", "What is alpha?",
                                                   "alpha by common computation"}));

  EXPECT_EQ(beta.topic, "other");
  EXPECT_TRUE(beta.word_sets[2].words.empty());
  EXPECT_TRUE(beta.word_sets[3].words.empty());
}

TEST(AskIndexBuild, VocabularyTermWeightsAndNameWords) {
  AskIndex index = ask_build_index(index_pack());
  EXPECT_TRUE(std::is_sorted(index.vocabulary.begin(), index.vocabulary.end()));
  EXPECT_EQ(std::adjacent_find(index.vocabulary.begin(), index.vocabulary.end()), index.vocabulary.end());
  ASSERT_EQ(index.term_weights.size(), index.vocabulary.size());
  EXPECT_EQ(index.term_weight("common"), ln(2.0));  // in all 4 entries
  EXPECT_EQ(index.term_weight("alpha"), ln(5.0));   // in 1 entry, however many of its sets
  EXPECT_EQ(index.term_weight("rate"), ln(5.0));
  EXPECT_EQ(index.term_weight("nothing"), 0.0f);

  EXPECT_EQ(words_of(index, index.name_words[1].words), (std::vector<std::string>{"alpha", "rate"}));
  EXPECT_EQ(index.name_words[1].weight, ln(5.0) + ln(5.0));
  EXPECT_TRUE(index.name_words[3].words.empty());  // "The of": stop words only
  EXPECT_EQ(index.name_words[3].weight, 0.0f);
}

TEST(AskIndexBuild, SymbolsSignaturesAndDocumentedQuestions) {
  AskIndex index = ask_build_index(index_pack());
  EXPECT_EQ(index.symbols, (std::set<std::string>{"g", "s", "x", "y"}));
  using Sig = InputSignature;
  std::map<InputSignature, std::vector<std::string>> expected = {
      {Sig{{"number", "number"}, {"text", "number"}}, {"p_alpha"}},
      {Sig{{"number", "number"}, {"number", "number"}, {"text", "number"}, {"*", "all"}}, {"p_alpha"}},
      {Sig{}, {"p_beta", "the_of"}},
      {Sig{{"*", "all"}}, {"p_beta", "the_of"}},
  };
  EXPECT_EQ(index.signatures, expected);
  EXPECT_EQ(ask_input_signature({input("b", "", "text", true, "b"), input("a", "", "", false, "z"),
                                 input("c", "", "number", true, "a")},
                                false),
            (Sig{{"number", "a"}, {"number", "z"}, {"text", "b"}}));

  ASSERT_EQ(index.documented.size(), 2u);
  EXPECT_EQ(index.documented[0].key, "p_alpha");
  EXPECT_EQ(index.documented[1].outcome, "INVALID_INPUT");
}

TEST(AskIndexBuild, EmptyPack) {
  AskIndex index = ask_build_index(ModelPack{});
  EXPECT_TRUE(index.entries.empty());
  EXPECT_TRUE(index.vocabulary.empty());
  EXPECT_EQ(ask_search(ModelPack{}, "anything", 10), "[]");
}

TEST(AskFingerprint, CoversIdentifyingFieldsOnly) {
  // Expected values: SipHash-1-3 with zero keys of the same byte streams,
  // computed outside this program.
  EXPECT_EQ(ask_pack_fingerprint(ModelPack{}), 0x9404e2e53be38806ULL);
  ModelPack small;
  small.model = "m";
  small.version = "1";
  small.forms = {JsonValue(), JsonValue()};
  small.relations.push_back(Relation{});
  small.relations[0].key = "rel";
  small.procedures.push_back(procedure("p", "P name", "t", {"kw"}, {"one"}, "method"));
  small.procedures[0].inputs = {input("a", ""), input("b", ""), input("c", "")};
  uint64_t f = ask_pack_fingerprint(small);
  EXPECT_EQ(f, 0x647f7c8486be046bULL);

  ModelPack other = small;
  other.procedures[0].keywords = {"else"};
  other.procedures[0].method = "else";
  other.procedures[0].questions = {"q"};
  EXPECT_EQ(ask_pack_fingerprint(other), f);
  other.procedures[0].templates.push_back("two");
  EXPECT_NE(ask_pack_fingerprint(other), f);
}

// ---- The cache -------------------------------------------------------------------

TEST(AskIndexCache, KeepsOneIndexPerPackAndEvictsTheOldest) {
  AskIndexCache cache;
  ModelPack pack = index_pack();
  AskIndexHandle first = cache.get(pack);
  EXPECT_EQ(cache.get(pack), first);
  EXPECT_EQ(cache.size(), 1u);

  std::vector<ModelPack> others(AskIndexCache::kCapacity);
  for (ModelPack& p : others) cache.get(p);
  EXPECT_EQ(cache.size(), AskIndexCache::kCapacity);
  AskIndexHandle again = cache.get(pack);
  EXPECT_NE(again, first);
  // A handle outlives its record.
  EXPECT_EQ(first->entries.size(), 4u);
  EXPECT_EQ(again->entries.size(), 4u);
}

TEST(AskIndexCache, PackMadeAtAFreedPacksAddressGetsItsOwnIndex) {
  AskIndexCache cache;
  alignas(ModelPack) unsigned char storage[sizeof(ModelPack)];
  auto* a = new (storage) ModelPack(index_pack());
  AskIndexHandle old = cache.get(*a);
  uint64_t f = ask_pack_fingerprint(*a);
  a->~ModelPack();

  auto* b = new (storage) ModelPack(index_pack());
  b->procedures[0].keywords = {"omega"};
  ASSERT_EQ(static_cast<void*>(b), static_cast<void*>(a));
  ASSERT_EQ(ask_pack_fingerprint(*b), f);
  AskIndexHandle fresh = cache.get(*b);
  EXPECT_TRUE(fresh->word_id("omega"));
  EXPECT_FALSE(old->word_id("omega"));
  b->~ModelPack();
}

TEST(AskIndexCache, UnusableAfterAnExceptionUnderTheLock) {
  AskIndexCache cache;
  ModelPack pack = index_pack();
  EXPECT_THROW(cache.locked([] { throw std::runtime_error("stop"); }), std::runtime_error);
  EXPECT_FALSE(cache.usable());
  AskIndexHandle a = cache.get(pack), b = cache.get(pack);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->entries.size(), 4u);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(AskIndexCache, RacingBuildsAndConcurrentSearches) {
  AskIndexCache cache;
  ModelPack pack = index_pack();
  constexpr int kThreads = 8;
  std::vector<AskIndexHandle> got(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      got[t] = cache.get(pack);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_GE(cache.size(), 1u);
  EXPECT_LE(cache.size(), static_cast<size_t>(kThreads));
  AskIndexHandle kept = cache.get(pack);
  EXPECT_EQ(cache.get(pack), kept);
  EXPECT_NE(std::find(got.begin(), got.end(), kept), got.end());
  for (const auto& h : got) EXPECT_EQ(h->vocabulary, kept->vocabulary);

  // Searches on many threads see one index and agree with a lone search.
  const std::string expected = ask_search(pack, "alpha rat", 5);
  std::atomic<int> mismatches{0};
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (ask_search(pack, "alpha rat", 5) != expected) ++mismatches;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_NE(expected, "[]");
}

// ---- Term matching and scoring ------------------------------------------------------

std::string matches_text(const std::vector<TermMatch>& ms) {
  std::string out;
  for (const TermMatch& m : ms) out += (out.empty() ? "" : " ") + m.term + ":" + ask_score_text(m.weight);
  return out;
}

TEST(AskMatchTerm, ExactPrefixAndEditDistance) {
  std::vector<std::string> vocab = {"ab", "abc", "abcd", "area", "areal", "integral", "speed", "x", "xy"};
  std::string long_word(40, 'a');
  vocab.push_back(long_word + "c");
  std::sort(vocab.begin(), vocab.end());
  struct Case {
    std::string term;
    bool last;
    std::string matches;
  };
  const Case cases[] = {
      {"x", true, "x:1.0"},
      {"ab", false, "ab:1.0"},
      {"ab", true, "ab:1.0 abc:0.85 abcd:0.85"},
      {"abc", false, "abc:1.0 abcd:0.7"},
      {"area", true, "area:1.0 areal:0.85"},
      {"area", false, "area:1.0 areal:0.7"},
      {"speef", false, "speed:0.65"},
      {"spaef", false, ""},
      {"intagrel", false, "integral:0.5"},
      {"abce", false, "abc:0.65 abcd:0.65"},
      {long_word + "b", false, long_word + "c:0.65"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(matches_text(ask_match_term(vocab, c.term, c.last)), c.matches) << c.term;
  EXPECT_TRUE(ask_match_term({}, "area", true).empty());

  std::vector<std::string> many;
  for (int i = 0; i < 45; ++i) many.push_back("pre" + std::to_string(100 + i));
  auto kept = ask_match_term(many, "pre", false);
  ASSERT_EQ(kept.size(), 40u);
  EXPECT_EQ(kept.front().term, "pre100");
  EXPECT_EQ(kept.back().term, "pre139");
}

TEST(AskScoreWords, BestSetPerWordAndExactNameBonus) {
  AskIndex index = ask_build_index(index_pack());
  EXPECT_TRUE(ask_score_words(index, {}).empty());
  EXPECT_TRUE(ask_score_words(index, {{{"nowhere", 1.0f}}}).empty());

  // "beta" typed exactly: name set (4.0) times the term weight, plus the
  // full name bonus 4.0 since the whole name was typed.
  float tw = ln(5.0);
  auto exact = ask_score_words(index, {{{"beta", 1.0f}}});
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].entry, 2u);
  EXPECT_EQ(exact[0].score, 4.0f * 1.0f * tw + 4.0f);
  // No exact match: no bonus.
  auto prefix = ask_score_words(index, {{{"beta", 0.85f}}});
  EXPECT_EQ(prefix[0].score, 4.0f * 0.85f * tw);
  // Half the name typed exactly gives half the bonus; entries tie-break by key.
  auto half = ask_score_words(index, {{{"alpha", 1.0f}}, {{"common", 0.5f}}});
  ASSERT_EQ(half.size(), 4u);
  EXPECT_EQ(index.entries[half[0].entry].key, "p_alpha");
  EXPECT_EQ(half[0].score, (4.0f * tw + 0.7f * 0.5f * ln(2.0)) + tw * 4.0f / (tw + tw));
  EXPECT_EQ(index.entries[half[1].entry].key, "p_beta");
  EXPECT_EQ(index.entries[half[2].entry].key, "r_gamma");
  EXPECT_EQ(index.entries[half[3].entry].key, "the_of");
}

// ---- Ranking orders -------------------------------------------------------------------

TEST(AskRanking, ReadingsByScoreThenKey) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float score_a;
    const char* key_a;
    float score_b;
    const char* key_b;
    bool a_first;
  };
  const Case cases[] = {
      {2.5f, "tangent_line", 2.5f, "normal_line", false},
      {2.5f, "normal_line", 2.5f, "tangent_line", true},
      {3.0f, "z", 2.9f, "a", true},
      {2.0f, "divergence", 2.0f, "divergence_theorem_box", true},
      {2.0f, "limit_at_infinity", 2.0f, "limit_at_point", true},
      {2.0f, "same", 2.0f, "same", false},
      {nan, "a", 0.0f, "z", false},
      {0.0f, "z", nan, "a", true},
      {nan, "a", nan, "b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ask_score_before(c.score_a, c.key_a, c.score_b, c.key_b), c.a_first) << c.key_a << " " << c.key_b;

  // Sorting is stable: a list and the same list without its last reading
  // agree on the order of the readings they share.
  struct Numbered {
    std::string key;
    float score;
    int id;
  };
  std::vector<Numbered> all;
  for (int i = 0; i < 21; ++i) all.push_back({i % 2 ? "k" : "j", static_cast<float>(i % 3), i});
  std::vector<Numbered> shorter(all.begin(), all.end() - 1);
  ask_sort_readings(all);
  ask_sort_readings(shorter);
  std::vector<int> a, b;
  for (const auto& r : all)
    if (r.id != 20) a.push_back(r.id);
  for (const auto& r : shorter) b.push_back(r.id);
  EXPECT_EQ(a, b);
  EXPECT_EQ(all.front().id, 2);  // score 2, key "j", first collected
}

struct Pair {
  uint64_t shared;
  int id;
};

TEST(AskRanking, PairsBySharedCount) {
  struct Case {
    std::vector<uint64_t> counts;
    const char* order;  // ids in sorted order
    int single;         // id of the single candidate, -1 for none
  };
  const Case cases[] = {
      {{2, 5, 5}, "120", -1},
      {{0, 0}, "01", -1},
      {{3, 1}, "01", 0},
      {{1, 3}, "10", 1},
      {{0}, "0", -1},
      {{4}, "0", 0},
      {{}, "", -1},
  };
  for (const Case& c : cases) {
    std::vector<Pair> pairs;
    for (size_t i = 0; i < c.counts.size(); ++i) pairs.push_back({c.counts[i], static_cast<int>(i)});
    ask_sort_by_shared(pairs);
    std::string order;
    for (const Pair& p : pairs) order += std::to_string(p.id);
    EXPECT_EQ(order, c.order);
    const Pair* single = ask_single_candidate(pairs);
    EXPECT_EQ(single ? single->id : -1, c.single) << c.order;
  }
}

// ---- The catalogue search --------------------------------------------------------------

ModelPack search_pack() {
  ModelPack pack;
  std::string t160 = "Find the theorem " + std::string(143, 'x');  // 160 characters
  pack.procedures.push_back(procedure("gamma_x", "Gamma ray", "rays", {}, {}, "common"));
  pack.procedures.push_back(procedure("gamma_y", "Ray of gamma", "rays", {}, {}, "common"));
  pack.procedures.push_back(procedure("whole", "Whole snippet", "misc", {}, {t160}, "the method"));
  pack.procedures.push_back(procedure("cut", "Cut snippet", "misc", {}, {"Zeta " + t160}, "the method"));
  pack.procedures.push_back(procedure("areal_density", "Density by mass", "misc", {"areal"}, {}, "plain method"));
  pack.procedures.push_back(procedure("x_only", "Only", "misc", {"x", "zed"}, {}, "\u00e9t\u00e9 \"quoted\""));
  pack.procedures.push_back(procedure("rays", "Rays", "misc", {"ray"}, {"Trace a ray."}, "plain"));
  return pack;
}

float score_of(const AskIndex& index, const std::string& query, const std::string& key) {
  for (const EntryScore& s : ask_rank_query(index, query).scores)
    if (index.entries[s.entry].key == key) return s.score;
  return -1.0f;
}

TEST(AskSearch, NothingToFind) {
  ModelPack pack = search_pack();
  for (const char* q : {"", "   ", "5 + 3", "the ", "zzzz "}) EXPECT_EQ(ask_search(pack, q, 10), "[]") << q;
  EXPECT_EQ(ask_search(pack, "gamma", 0), "[]");
  // No Calculus model is registered in this program.
  EXPECT_EQ(ask_search("gamma", 10), "[]");
}

TEST(AskSearch, NameAndKeyBonuses) {
  ModelPack pack = search_pack();
  AskIndexHandle index = ask_index(pack);
  // The two differ only in whether the name holds the query text.
  EXPECT_NEAR(score_of(*index, "gamma ray ", "gamma_x") - score_of(*index, "gamma ray ", "gamma_y"), 3.0f, 1e-5);
  // The key spelt out with blanks; "gamma  x" with two blanks is not the key,
  // and the name bonus does not come on top of the key bonus.
  EXPECT_NEAR(score_of(*index, "Gamma X", "gamma_x") - score_of(*index, "gamma  x", "gamma_x"), 10.0f, 1e-5);
  EXPECT_NEAR(score_of(*index, "Gamma Ray", "gamma_x") - score_of(*index, "Gamma Ray", "gamma_y"), 3.0f, 1e-5);
  // "ma" and "mas" both match "mass" as a typed prefix; two characters are
  // too few for the name bonus.
  EXPECT_NEAR(score_of(*index, "mas", "areal_density") - score_of(*index, "ma", "areal_density"), 3.0f, 1e-5);
}

TEST(AskSearch, TypedWordsQueryLimitsAndHyphens) {
  ModelPack pack = search_pack();
  AskIndexHandle index = ask_index(pack);
  float typed = score_of(*index, "area", "areal_density");
  EXPECT_GT(typed, 0.0f);
  EXPECT_EQ(score_of(*index, "area 5", "areal_density"), typed);  // a number after the last word
  EXPECT_LT(score_of(*index, "area ", "areal_density"), typed);
  EXPECT_EQ(score_of(*index, "the", "whole"), score_of(*index, "the", "cut"));
  EXPECT_GT(score_of(*index, "the", "whole"), 0.0f);

  // Only the first 12 words count; the 12th is being typed.
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "of ";
  EXPECT_EQ(score_of(*index, eleven + "theo gamma", "whole"), score_of(*index, "theo", "whole"));
  EXPECT_EQ(score_of(*index, eleven + "theo gamma", "gamma_x"), -1.0f);
  // Only the first 200 characters count.
  EXPECT_EQ(score_of(*index, std::string(200, ' ') + "gamma", "gamma_x"), -1.0f);

  EXPECT_GT(score_of(*index, "x-ray ", "rays"), 0.0f);
  EXPECT_EQ(score_of(*index, "x-ray ", "x_only"), -1.0f);
}

TEST(AskSearch, HitsAndSnippets) {
  ModelPack pack = search_pack();
  std::string t160 = "Find the theorem " + std::string(143, 'x');
  std::string hits = ask_search(pack, "theorem ", 10);
  EXPECT_NE(hits.find("\"snippet\":\"" + t160 + "\"}"), std::string::npos);
  EXPECT_NE(hits.find("\"snippet\":\"Zeta " + t160.substr(0, 155) + "\u2026\"}"), std::string::npos);

  EXPECT_EQ(ask_search(pack, "rays", 1),
            "[{\"key\":\"rays\",\"name\":\"Rays\",\"kind\":\"procedure\",\"topic\":\"misc\",\"score\":" +
                ask_score_text(score_of(*ask_index(pack), "rays", "rays")) +
                ",\"snippet\":\"Trace a ray.\"}]");
  // No text shows a matched word: the method is the snippet, escaped as JSON.
  std::string only = ask_search(pack, "zed", 1);
  EXPECT_NE(only.find("\"snippet\":\"\u00e9t\u00e9 \\\"quoted\\\"\""), std::string::npos) << only;
  auto gamma_hits = ask_search(pack, "gamma", 10);
  EXPECT_NE(gamma_hits.find("\"snippet\":\"common\""), std::string::npos);
  EXPECT_EQ(std::count(gamma_hits.begin(), gamma_hits.end(), '{'), 2);  // the limit above the hit count

  EXPECT_EQ(ask_score_text(2.34567f), "2.346");
  EXPECT_EQ(ask_score_text(12.0f), "12.0");
  EXPECT_EQ(ask_score_text(0.0005f), "0.001");
  EXPECT_EQ(ask_score_text(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(ask_score_text(std::numeric_limits<float>::quiet_NaN()), "null");
}

TEST(AskSearch, AnyBytesGiveJson) {
  ModelPack pack = search_pack();
  std::string junk;
  for (uint32_t i = 0; i < (1u << 20); ++i) junk += static_cast<char>(i * 7919u % 251u);
  for (std::string q : {junk, std::string("gam\0ma", 6), std::string("\xff\xfe\x80 gamma"), std::string(5000, '[')}) {
    std::string out = ask_search(pack, q, 3);
    auto parsed = json_parse(out);
    ASSERT_TRUE(parsed.ok()) << out.substr(0, 80);
    EXPECT_TRUE(parsed.value().is_array());
  }
}

}  // namespace
}  // namespace ko
