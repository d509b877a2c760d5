// Records the window shares with the desktop services: forms, results,
// figure items, the model table entry, question readings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compute/compute_run.h"
#include "compute/render.h"
#include "data/catalogue.h"
#include "data/form.h"
#include "data/model_table.h"

namespace ko::desktop {

struct FigureItem {
  std::string slug, title, caption, svg;
  std::shared_ptr<const FigureImage> image;
};

struct SearchHit {
  std::string key, name, topic, model_display, model_id;
  float score = 0.0f;
};

// One value read from a question: the input's symbol, its value text and
// its unit text (empty without a unit).
struct ReadValue {
  std::string name, value, unit;
};

// A question read into a capability.
struct QuestionReading {
  SearchHit hit;
  std::vector<ReadValue> values;
  std::vector<SearchHit> alternatives;
  std::string outcome;
  std::string message;
  std::vector<std::string> needs;
  std::optional<std::string> target;
  bool answered = false;
};

// A question no capability reads: why, and the closest capabilities.
struct NoReading {
  std::string message;
  std::vector<SearchHit> hits;
};

using AskResult = std::variant<QuestionReading, NoReading>;

}  // namespace ko::desktop
