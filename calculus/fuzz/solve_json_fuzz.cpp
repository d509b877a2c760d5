// libFuzzer entry: any bytes as a JSON solve request to the Calculus model.
// Every input must be answered with a JSON result that carries an outcome,
// and no crash, sanitizer report or runaway computation on the way
// (libFuzzer's -timeout catches the last). Built by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/solve_json.h"
#include "json/json.h"
#include "lib/calculus_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ko::ModelPack& model = ko::calculus::calculus_model();
  const std::string response = ko::solve_json(model, std::string_view(reinterpret_cast<const char*>(data), size));
  auto parsed = ko::json_parse(response);
  if (!parsed.ok() || parsed->find("outcome") == nullptr) __builtin_trap();
  return 0;
}
