// Records the window shares with the desktop services: forms, results,
// figure items, the model table entry, question readings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

struct QuestionReading {
  SearchHit hit;
};

struct NoReading {
  std::string message;
  std::vector<SearchHit> hits;
};

}  // namespace ko::desktop
