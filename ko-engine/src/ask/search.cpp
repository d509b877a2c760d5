// Catalogue search: query words matched and scored, bonuses for names and
// keys the query spells out, hits written with a snippet.
#include "ask/search.h"

#include <cmath>

#include "ask/words/token.h"
#include "ask/words/words.h"
#include "engine/models.h"
#include "engine/text.h"
#include "py/unicode.h"

namespace ko {

namespace {

constexpr size_t kQueryChars = 200;
constexpr size_t kQueryWords = 12;
constexpr size_t kSnippetChars = 160;
constexpr float kNameWordFactor = 3.0f;
constexpr float kKeyBonus = 10.0f;
constexpr float kNameBonus = 3.0f;

struct Query {
  std::string text;      // the first 200 characters
  bool last_typed;       // the last word is still being typed
  std::vector<std::string> words;
};

// Where the first `chars` characters of `s` end, a malformed byte counting
// as one character (as the tokenizer reads it); the last of them in `last`.
size_t chars_end(std::string_view s, size_t chars, char32_t* last = nullptr) {
  size_t pos = 0;
  for (size_t n = 0; n < chars && pos < s.size(); ++n) {
    char32_t c = unicode::decode_at(s, pos);
    if (last) *last = c;
  }
  return pos;
}

Query read_query(std::string_view query) {
  Query q;
  char32_t last = U' ';
  q.text = std::string(query.substr(0, chars_end(query, kQueryChars, &last)));
  q.last_typed = q.text.empty() || !unicode::is_white_space(last);
  for (const AskToken& t : ask_tokenize(q.text)) {
    if (q.words.size() == kQueryWords) break;
    if (t.kind == AskTokenKind::Word) q.words.push_back(ask_strip_apostrophes(t.lower));
  }
  return q;
}

std::vector<std::vector<TermMatch>> match_words(const AskIndex& index, const Query& q) {
  std::vector<std::vector<TermMatch>> lists;
  for (size_t i = 0; i < q.words.size(); ++i) {
    const std::string& w = q.words[i];
    bool typed = i + 1 == q.words.size() && q.last_typed;
    if (!typed && ask_is_stop_word(w)) continue;
    lists.push_back(ask_match_term(index.vocabulary, ask_normalize_word(w), typed));
    if (w.find('-') == std::string::npos) continue;
    for (std::string_view piece : ask_hyphen_pieces(w))
      if (piece.size() >= 2) lists.push_back(ask_match_term(index.vocabulary, ask_normalize_word(piece), false));
  }
  return lists;
}

// The best weight of a match of `word` in any list.
float best_weight(const std::vector<std::vector<TermMatch>>& lists, std::string_view word) {
  float best = 0.0f;
  for (const auto& list : lists)
    for (const TermMatch& m : list)
      if (m.term == word) best = std::max(best, m.weight);
  return best;
}

void add_bonuses(const AskIndex& index, const std::vector<std::vector<TermMatch>>& lists, std::string_view ql,
                 std::vector<EntryScore>& scores) {
  std::string ql_key = replace_all(ql, " ", "_");
  size_t ql_chars = unicode::char_count(ql);
  for (EntryScore& s : scores) {
    const IndexEntry& e = index.entries[s.entry];
    const NameWords& name = index.name_words[s.entry];
    if (!name.words.empty()) {
      float sum = 0.0f;
      for (uint32_t w : name.words) sum += best_weight(lists, index.vocabulary[w]);
      s.score += kNameWordFactor * sum / static_cast<float>(name.words.size());
    }
    if (ql.empty()) continue;
    if (ql_key == unicode::to_lower(e.key)) {
      s.score += kKeyBonus;
    } else if (ql_chars >= 3 && unicode::to_lower(e.name).find(ql) != std::string::npos) {
      s.score += kNameBonus;
    }
  }
}

std::string snippet(const IndexEntry& e, const std::set<std::string>& matched) {
  const std::string* chosen = &e.summary;
  for (const std::string& text : e.texts) {
    bool shows = false;
    for (const std::string& w : ask_content_words(text))
      if (matched.count(w)) {
        shows = true;
        break;
      }
    if (shows) {
      chosen = &text;
      break;
    }
  }
  size_t cut = chars_end(*chosen, kSnippetChars);
  if (cut == chosen->size()) return *chosen;
  return chosen->substr(0, cut) + "\u2026";
}

void write_hit(std::string& out, const IndexEntry& e, float score, const std::set<std::string>& matched) {
  out += "{\"key\":";
  json_write_string(out, e.key);
  out += ",\"name\":";
  json_write_string(out, e.name);
  out += ",\"kind\":";
  json_write_string(out, e.kind);
  out += ",\"topic\":";
  json_write_string(out, e.topic);
  out += ",\"score\":";
  out += ask_score_text(score);
  out += ",\"snippet\":";
  json_write_string(out, snippet(e, matched));
  out += '}';
}

}  // namespace

std::string ask_score_text(float score) {
  double x = std::round(static_cast<double>(score) * 1000.0) / 1000.0;
  return std::isfinite(x) ? json_number_text(x) : "null";
}

SearchRanking ask_rank_query(const AskIndex& index, std::string_view query) {
  Query q = read_query(query);
  auto lists = match_words(index, q);
  std::string ql = unicode::to_lower(trim_white_space(q.text));

  SearchRanking r;
  r.scores = ask_score_words(index, lists);
  add_bonuses(index, lists, ql, r.scores);
  ask_sort_scores(index, r.scores);
  for (const auto& list : lists)
    for (const TermMatch& m : list) r.matched.insert(m.term);
  return r;
}

std::string ask_search(const ModelPack& pack, std::string_view query, size_t limit) {
  AskIndexHandle index = ask_index(pack);
  SearchRanking r = ask_rank_query(*index, query);
  std::string out = "[";
  size_t n = std::min(limit, r.scores.size());
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    write_hit(out, index->entries[r.scores[i].entry], r.scores[i].score, r.matched);
  }
  out += ']';
  return out;
}

std::string ask_search(std::string_view query, size_t limit) {
  const ModelPack* pack = find_model("calculus");
  return pack ? ask_search(*pack, query, limit) : "[]";
}

}  // namespace ko
