// The model a line tool answers with: a registered model named by
// "--model ID", or a model pack read from a file (which has no native run).
#pragma once

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/models.h"
#include "engine/pack.h"

namespace ko::tools {

struct ModelSource {
  ModelPack loaded;  // a pack read from a file
  const ModelPack* model = nullptr;
};

enum class SourceStatus { Ok, Usage, Failed };

// Reads {"--model", ID} or {PATH} into `out`; a failure is explained on
// standard error under the tool's name, a wrong argument list is Usage.
inline SourceStatus load_model_source(const char* tool, const std::vector<std::string>& source, ModelSource& out) {
  if (source.size() == 2 && source[0] == "--model") {
    out.model = find_model(source[1]);
    if (!out.model) std::cerr << tool << ": no model " << source[1] << "\n";
    return out.model ? SourceStatus::Ok : SourceStatus::Failed;
  }
  if (source.size() != 1 || source[0] == "--model") return SourceStatus::Usage;
  std::ifstream in(source[0], std::ios::binary);
  if (!in) {
    std::cerr << tool << ": cannot read " << source[0] << "\n";
    return SourceStatus::Failed;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto pack = pack_load(text.str());
  if (!pack.ok()) {
    std::cerr << tool << ": " << source[0] << ": " << pack.err().msg << "\n";
    return SourceStatus::Failed;
  }
  out.loaded = std::move(pack).value();
  out.model = &out.loaded;
  return SourceStatus::Ok;
}

}  // namespace ko::tools
