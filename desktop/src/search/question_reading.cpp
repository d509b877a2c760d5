// The Answer of the question reader read into a QuestionReading or a
// NoReading. Missing or mistyped members give empty texts and lists; they
// never fail the call.
#include "search/question_reading.h"

#include "ask/question.h"
#include "data/model_table.h"
#include "py/unicode.h"
#include "search/search_cache.h"

namespace ko::desktop {

namespace {

std::string string_or_empty(const JsonValue* v) { return v && v->is_string() ? v->text() : std::string(); }

const JsonValue* object_or_null(const JsonValue* v) { return v && v->is_object() ? v : nullptr; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Where the number prefix of `t` ends: sign, digits and points, then an
// exponent only when it is complete.
size_t number_prefix_end(std::string_view t, bool* has_digit) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const size_t run = i;
  *has_digit = false;
  while (i < t.size() && (is_ascii_digit(t[i]) || t[i] == '.')) *has_digit |= is_ascii_digit(t[i++]);
  if (i == run || i >= t.size() || (t[i] != 'e' && t[i] != 'E')) return i;
  size_t j = i + 1;
  if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
  size_t digits = j;
  while (j < t.size() && is_ascii_digit(t[j])) ++j;
  return j > digits ? j : i;
}

bool is_scalar(const JsonValue& v) { return !v.is_array() && !v.is_object(); }

// The score the word search gives `key` among its first hits for the question.
float reading_score(const AskServices& services, std::string_view question, std::string_view key) {
  Result<JsonValue> hits = json_parse(services.search_text(question, kReadingScoreHits));
  if (!hits.ok() || !hits.value().is_array()) return 0.0f;
  for (const JsonValue& element : hits.value().items()) {
    const JsonValue* k = element.find("key");
    if (k && k->is_string() && k->text() == key) return search_score(element.find("score"));
  }
  return 0.0f;
}

bool same_capability(const SearchHit& a, const SearchHit& b) { return a.model_id == b.model_id && a.key == b.key; }

// The Answer's alternatives with a capability, in order, as hits of score 0.
std::vector<SearchHit> answer_alternatives(const JsonValue& answer) {
  std::vector<SearchHit> out;
  const JsonValue* list = answer.find("alternatives");
  if (!list || !list->is_array()) return out;
  for (const JsonValue& element : list->items()) {
    const JsonValue* cap = element.find("capability");
    if (cap && cap->is_string())
      out.push_back(search_hit_new(kSearchModelId, cap->text(), string_or_empty(element.find("name")), "", 0.0f));
  }
  return out;
}

std::vector<ReadValue> answer_values(const JsonValue& answer) {
  std::vector<ReadValue> values;
  const JsonValue* request = answer.find("request");
  const JsonValue* inputs = object_or_null(request ? request->find("inputs") : nullptr);
  if (!inputs) inputs = object_or_null(answer.find("inputs"));
  if (!inputs) return values;
  for (const JsonValue::Member& m : inputs->members()) values.push_back(search_read_value(m.first, m.second));
  return values;
}

std::vector<std::string> answer_needs(const JsonValue& answer) {
  std::vector<std::string> needs;
  const JsonValue* list = answer.find("needs");
  if (!list || !list->is_array()) return needs;
  for (const JsonValue& element : list->items())
    if (element.is_string()) needs.push_back(element.text());
  return needs;
}

QuestionReading reading_of(const JsonValue& answer, const std::string& capability, std::string_view question,
                           const AskServices& services) {
  QuestionReading r;
  r.hit = search_hit_new(kSearchModelId, capability, string_or_empty(answer.find("name")), "",
                         reading_score(services, question, capability));
  r.values = answer_values(answer);
  const JsonValue* request = answer.find("request");
  const JsonValue* target = request ? request->find("target") : nullptr;
  if (target && target->is_string()) r.target = target->text();
  for (SearchHit& alt : answer_alternatives(answer)) {
    bool seen = same_capability(alt, r.hit);
    for (const SearchHit& kept : r.alternatives) seen = seen || same_capability(alt, kept);
    if (!seen) r.alternatives.push_back(std::move(alt));
  }
  if (r.alternatives.size() > kMaxOfferedHits) r.alternatives.resize(kMaxOfferedHits);
  r.outcome = string_or_empty(answer.find("outcome"));
  const JsonValue* solved = answer.find("answer");
  r.answered = r.outcome != "AMBIGUOUS" && solved && !solved->is_null();
  r.message = string_or_empty(answer.find("message"));
  r.needs = answer_needs(answer);
  return r;
}

// The engine refused the question as a text (longer than it reads); it
// names no capability, so its words offer none either.
bool refused_as_text(const JsonValue& answer) {
  return string_or_empty(answer.find("outcome")) == "INVALID_INPUT" &&
         string_or_empty(answer.find("reading")) != "form";
}

// The engine's own message, not "no model reads this", for a question it
// refused as a text, for a worked question whose documented answer is a
// refusal ("Find Gamma(-2)."), and for competing readings.
bool engine_message_shown(const JsonValue& answer) {
  return refused_as_text(answer) || string_or_empty(answer.find("reading")) == "form" ||
         string_or_empty(answer.find("outcome")) == "AMBIGUOUS";
}

NoReading no_reading_of(const JsonValue& answer, std::string_view question, const AskServices& services) {
  NoReading r;
  std::string message = string_or_empty(answer.find("message"));
  r.message = engine_message_shown(answer) && !message.empty() ? std::move(message) : std::string(kNoReadingMessage);
  r.hits = answer_alternatives(answer);
  if (r.hits.empty() && !refused_as_text(answer)) r.hits = services.search_hits(question, kMaxOfferedHits);
  if (r.hits.size() > kMaxOfferedHits) r.hits.resize(kMaxOfferedHits);
  return r;
}

}  // namespace

std::pair<std::string, std::string> search_split_value(std::string_view text) {
  std::string_view t = unicode::trim_white_space(text);
  bool has_digit = false;
  size_t end = number_prefix_end(t, &has_digit);
  if (has_digit && end < t.size()) {
    size_t next = end;
    if (unicode::is_white_space(unicode::decode_at(t, next)))
      return {std::string(t.substr(0, end)), std::string(unicode::trim_white_space(t.substr(end)))};
  }
  return {std::string(t), std::string()};
}

ReadValue search_read_value(std::string name, const JsonValue& value) {
  ReadValue r{std::move(name), {}, {}};
  switch (value.type()) {
    case JsonValue::Type::Null:
      break;
    case JsonValue::Type::Bool:
      r.value = value.as_bool() ? "true" : "false";
      break;
    case JsonValue::Type::Number:
      r.value = value.text();
      break;
    case JsonValue::Type::String:
      std::tie(r.value, r.unit) = search_split_value(value.text());
      break;
    case JsonValue::Type::Array: {
      bool flat = true;
      for (const JsonValue& item : value.items()) flat = flat && is_scalar(item);
      if (!flat) {
        r.value = json_write(value);
        break;
      }
      for (size_t i = 0; i < value.items().size(); ++i) {
        const JsonValue& item = value.items()[i];
        if (i) r.value += ", ";
        r.value += item.is_string() ? item.text() : json_write(item);
      }
      break;
    }
    case JsonValue::Type::Object:
      r.value = json_write(value);
      break;
  }
  return r;
}

AskResult search_answer_record(const JsonValue& answer, std::string_view question, const AskServices& services) {
  const JsonValue* capability = answer.find("capability");
  if (capability && capability->is_string()) return reading_of(answer, capability->text(), question, services);
  return no_reading_of(answer, question, services);
}

AskResult search_ask(std::string_view question) {
  static const AskServices services{
      [](std::string_view q) {
        const ModelEntry* entry = find_model_entry(kSearchModelId);
        return entry ? ask_read_question(entry->model(), q) : JsonValue();
      },
      search_engine_text, search_query};
  return search_ask_with(question, services);
}

AskResult search_ask_with(std::string_view question, const AskServices& services) {
  std::string_view trimmed = unicode::trim_white_space(question);
  if (trimmed.empty()) return NoReading{kBlankQuestionMessage, {}};
  return search_answer_record(services.read_question(trimmed), trimmed, services);
}

std::vector<SearchHit> search_hits_except(const QuestionReading& reading, std::string_view model_id,
                                          std::string_view key) {
  std::vector<SearchHit> out;
  auto keep = [&](const SearchHit& h) {
    if (!(h.model_id == model_id && h.key == key)) out.push_back(h);
  };
  keep(reading.hit);
  for (const SearchHit& h : reading.alternatives) keep(h);
  return out;
}

}  // namespace ko::desktop
