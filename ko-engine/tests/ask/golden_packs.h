// The synthetic packs of the golden question files, read from the source
// tree so that the tests and the golden runs share one copy of each.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "engine/pack.h"

namespace ko::ask_test {

// tests/ask_golden/NAME.pack.json, loaded; an empty pack when it does not load.
inline ModelPack golden_pack(const std::string& name) {
  std::ifstream in(std::string(KO_ASK_GOLDEN_DIR) + "/" + name + ".pack.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto loaded = pack_load(text.str());
  return loaded.ok() ? std::move(loaded).value() : ModelPack();
}

}  // namespace ko::ask_test
