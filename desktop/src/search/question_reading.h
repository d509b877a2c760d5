// A question typed in words, turned into the desktop's record: the engine's
// question reader gives an Answer (JSON); a reading names the capability it
// read, the values it found, the target and the outcome, or, when no
// capability reads the question, a message (the engine's own when it
// refused the question) with capabilities to offer.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json.h"
#include "search/search_hit.h"

namespace ko::desktop {

inline constexpr const char* kBlankQuestionMessage = "Type a question, e.g. one of the worked examples.";
inline constexpr const char* kNoReadingMessage =
    "No model reads this question. Try other words, use a worked example's wording, or search on the left.";
inline constexpr size_t kMaxOfferedHits = 6;     // alternatives of a reading, hits of a no-reading
inline constexpr size_t kReadingScoreHits = 20;  // the word search that scores the reading's hit

struct ReadValue {
  std::string name;   // the input's symbol
  std::string value;  // the value text
  std::string unit;   // empty when the value has none
};

struct QuestionReading {
  SearchHit hit;
  std::vector<ReadValue> values;        // in the order of the request's inputs
  std::vector<SearchHit> alternatives;  // at most 6, none equal to hit, no two equal
  std::string outcome;                  // the Answer's outcome code; may be empty
  std::string message;
  std::vector<std::string> needs;
  std::optional<std::string> target;
  bool answered = false;  // a solved answer came with it (never for AMBIGUOUS)
};

struct NoReading {
  std::string message;
  std::vector<SearchHit> hits;  // at most 6
};

using AskResult = std::variant<QuestionReading, NoReading>;

// What reading a question needs of the engine.
struct AskServices {
  std::function<JsonValue(std::string_view question)> read_question;  // the Answer
  std::function<std::string(std::string_view query, size_t limit)> search_text;  // the engine's hits, JSON
  std::function<std::vector<SearchHit>(std::string_view query, size_t limit)> search_hits;  // the cached search
};

// Reads `question` into a reading of the Calculus model. Callable from any
// thread (the question may be solved, which takes a while and a deep stack:
// run it on a worker). Never fails.
AskResult search_ask(std::string_view question);
AskResult search_ask_with(std::string_view question, const AskServices& services);

// The Answer of a trimmed, non-blank question turned into the record.
AskResult search_answer_record(const JsonValue& answer, std::string_view question, const AskServices& services);

// The texts of one read input value (see search_split_value for strings).
ReadValue search_read_value(std::string name, const JsonValue& value);

// A string value split into (number, unit) when a number prefix ends in
// white space, as "3 m/s" or "-2.5e3 kg"; otherwise (trimmed text, "").
std::pair<std::string, std::string> search_split_value(std::string_view text);

// The reading's hit followed by its alternatives, without every hit of the
// given model id and key (the capability a page already shows).
std::vector<SearchHit> search_hits_except(const QuestionReading& reading, std::string_view model_id,
                                          std::string_view key);

}  // namespace ko::desktop
