// A documented question as the question index keeps it: its trimmed
// tokens, its outcome and capability, and for each input a fixed value or
// the token it is read from, in which written form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ask/words/token.h"
#include "json/json.h"

namespace ko {

// How a token carries an input value.
struct SlotPlain {
  bool integer = false;  // the documented number is an integer literal
};
struct SlotPercent {};  // the number divided by 100; "%" follows
struct SlotWithUnit {   // the number with the unit written after it
  std::string unit;
  bool negated = false;  // a formula value that is the negated SI value
};
struct SlotConverted {  // the number converted to SI from the unit after it
  std::string unit;
};
struct SlotListElement {  // one element of the token's list
  size_t position = 0;
  bool integer = false;
};
struct SlotWholeList {};
struct SlotListText {  // a text that reads as the token's list
  bool bracketed = false;
};
using SlotForm = std::variant<SlotPlain, SlotPercent, SlotWithUnit, SlotConverted, SlotListElement, SlotWholeList,
                              SlotListText>;

struct SlotBinding {
  size_t token = 0;
  SlotForm form;
};

// One input of a documented question: a fixed value, or the token it is read from.
struct QuestionSlot {
  std::string name;
  std::variant<JsonValue, SlotBinding> source;

  bool bound() const { return source.index() == 1; }
  const JsonValue& fixed() const { return std::get<0>(source); }
  const SlotBinding& binding() const { return std::get<1>(source); }
};

struct DocumentedQuestion {
  std::vector<AskToken> tokens;
  std::vector<uint8_t> marks;  // 1 where a token is part of a bound slot's unit: compared as written
  std::string outcome;
  std::string key;  // solved forms only
  std::vector<QuestionSlot> slots;
  std::optional<std::string> target;
};

}  // namespace ko
