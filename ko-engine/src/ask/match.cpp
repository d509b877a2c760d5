// Term matching and word scoring. Weights and scores are 32-bit floats,
// each operation rounded in the order written.
#include "ask/match.h"

#include <algorithm>
#include <optional>

#include "ask/ranking.h"
#include "py/unicode.h"

namespace ko {

namespace {

constexpr size_t kEditChars = 40;
constexpr float kNameBonus = 4.0f;

// The first `limit` characters of a text, at most kEditChars.
size_t first_chars(std::string_view s, size_t limit, char32_t* out) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size() && n < limit;) out[n++] = unicode::decode_at(s, pos);
  return n;
}

// The edit distance of a and b when it is within `allowance`; nothing as
// soon as a whole row exceeds it.
std::optional<size_t> edit_distance_within(const char32_t* a, size_t na, const char32_t* b, size_t nb,
                                           size_t allowance) {
  size_t row[kEditChars + 1], next[kEditChars + 1];
  for (size_t j = 0; j <= nb; ++j) row[j] = j;
  for (size_t i = 1; i <= na; ++i) {
    next[0] = i;
    size_t best = next[0];
    for (size_t j = 1; j <= nb; ++j) {
      size_t substitute = row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, substitute});
      best = std::min(best, next[j]);
    }
    if (best > allowance) return std::nullopt;
    std::copy(next, next + nb + 1, row);
  }
  if (row[nb] > allowance) return std::nullopt;
  return row[nb];
}

struct ResolvedMatch {
  uint32_t word;
  float weight;      // of the match
  float term_weight; // of the word
};

}  // namespace

void ask_sort_matches(std::vector<TermMatch>& matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const TermMatch& a, const TermMatch& b) {
    return ask_score_before(a.weight, a.term, b.weight, b.term);
  });
}

void ask_sort_scores(const AskIndex& index, std::vector<EntryScore>& scores) {
  std::stable_sort(scores.begin(), scores.end(), [&](const EntryScore& a, const EntryScore& b) {
    return ask_score_before(a.score, index.entries[a.entry].key, b.score, index.entries[b.entry].key);
  });
}

std::vector<TermMatch> ask_match_term(const std::vector<std::string>& vocabulary, std::string_view term, bool last) {
  std::vector<TermMatch> out;
  if (vocabulary.empty()) return out;
  size_t chars = unicode::char_count(term);
  size_t allowance = chars < 7 ? 1 : 2;
  float prefix = last ? kMatchTypedPrefix : kMatchPrefix;
  char32_t head[kEditChars], other[kEditChars];
  size_t head_len = first_chars(term, kEditChars, head);
  for (const std::string& word : vocabulary) {
    if (word == term) {
      out.push_back({word, kMatchExact});
      continue;
    }
    if (chars < kMinMatchChars) continue;
    bool longer_prefix = word.size() > term.size() && std::string_view(word).starts_with(term);
    if (chars <= 3) {
      if (longer_prefix && (chars == 3 || last)) out.push_back({word, prefix});
      continue;
    }
    if (longer_prefix) {
      out.push_back({word, prefix});
      continue;
    }
    size_t other_len = std::min(unicode::char_count(word), kEditChars);
    size_t gap = other_len > head_len ? other_len - head_len : head_len - other_len;
    if (gap > allowance) continue;
    first_chars(word, kEditChars, other);
    if (auto d = edit_distance_within(head, head_len, other, other_len, allowance))
      out.push_back({word, *d <= 1 ? kMatchEdit1 : kMatchEdit2});
  }
  ask_sort_matches(out);
  if (out.size() > kMaxTermMatches) out.resize(kMaxTermMatches);
  return out;
}

std::vector<EntryScore> ask_score_words(const AskIndex& index, const std::vector<std::vector<TermMatch>>& word_matches) {
  std::vector<EntryScore> scores;
  if (index.entries.empty() || word_matches.empty()) return scores;

  // Matches of words outside the vocabulary are in no word set: they score nothing.
  std::vector<std::vector<ResolvedMatch>> lists;
  std::vector<uint32_t> exact;
  for (const auto& matches : word_matches) {
    std::vector<ResolvedMatch> list;
    for (const TermMatch& m : matches) {
      auto id = index.word_id(m.term);
      if (!id) continue;
      list.push_back({*id, m.weight, index.term_weights[*id]});
      if (m.weight >= kMatchExact) exact.push_back(*id);
    }
    lists.push_back(std::move(list));
  }

  for (size_t e = 0; e < index.entries.size(); ++e) {
    float score = 0.0f;
    for (const auto& list : lists) {
      float best = 0.0f;
      for (const ResolvedMatch& m : list)
        for (const WeightedWords& set : index.entries[e].word_sets)
          if (set.contains(m.word)) best = std::max(best, set.weight * m.weight * m.term_weight);
      score += best;
    }
    if (score > 0.0f) scores.push_back({e, score});
  }
  ask_sort_scores(index, scores);
  if (exact.empty()) return scores;

  std::sort(exact.begin(), exact.end());
  for (EntryScore& s : scores) {
    const NameWords& name = index.name_words[s.entry];
    if (!(name.weight > 0.0f)) continue;
    float typed = 0.0f;
    for (uint32_t w : name.words)
      if (std::binary_search(exact.begin(), exact.end(), w)) typed += index.term_weights[w];
    s.score += typed * kNameBonus / name.weight;
  }
  ask_sort_scores(index, scores);
  return scores;
}

}  // namespace ko
