// Records the window shares with the desktop services: forms, results,
// figure items, the model table entry, question readings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compute/render.h"
#include "data/model_table.h"

namespace ko::desktop {

struct FormRow {
  std::string symbol, meaning, kind_display_unit, type;
  std::vector<std::string> choices;
  std::string value, unit, example_value, example_unit;
  bool required = true;
};

struct ValueRow {
  std::string name, meaning, display, full, unit;
};

struct ResultView {
  std::string outcome, message;
  std::vector<ValueRow> value_rows;
  std::string line;
  std::vector<std::string> assumptions;
  std::optional<std::string> explanation;
  double elapsed = 0.0;
  bool solved = false;
};

struct FigureItem {
  std::string slug, title, caption, svg;
  std::shared_ptr<const FigureImage> image;
};

struct SearchHit {
  std::string key, name, topic, model_display, model_id;
  float score = 0.0f;
};

struct QuestionReading {
  SearchHit hit;
};

struct NoReading {
  std::string message;
  std::vector<SearchHit> hits;
};

}  // namespace ko::desktop
