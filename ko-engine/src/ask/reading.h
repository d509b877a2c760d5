// One candidate reading of a question in words: the capability it is read
// into, the input values the question states, what is still missing, what
// the reader could not settle, the output asked for, and its score. The
// readers make readings; the question entry ranks them and answers one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/solve.h"

namespace ko {

struct Reading {
  std::string key;                    // the capability key
  InputList values;                   // (input name, value) in the capability's input order
  std::vector<std::string> needs;     // required inputs still missing
  std::vector<std::string> notes;     // what the reader cannot read, in words
  std::optional<std::string> target;  // the output (or relation symbol) asked for
  uint64_t unplaced = 0;              // stated values left without an input
  float score = 0;
  float value_score = 0;  // the part of the score the stated-value reader adds

  // Only a complete reading is solved.
  bool complete() const { return needs.empty() && notes.empty() && unplaced == 0; }
};

}  // namespace ko
