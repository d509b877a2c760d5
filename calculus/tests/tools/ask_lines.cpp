// ask_lines: reads one question in words per line of standard input and
// prints its Answer as one compact JSON line, so that files of questions
// and their expected answers can drive tests.
//
//   ask_lines PACK.json        a model pack read from a file (no native run)
//   ask_lines --model ID       a registered model ("calculus")
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ask/question.h"
#include "engine/models.h"
#include "engine/pack.h"
#include "json/json.h"
#include "lib/calculus_model.h"

namespace {

int usage() {
  std::cerr << "usage: ask_lines PACK.json | --model ID\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ko::calculus::register_calculus_model();
  if (argc != 2 && argc != 3) return usage();
  std::string arg = argv[1];
  ko::ModelPack loaded;
  const ko::ModelPack* model = nullptr;
  if (arg == "--model") {
    if (argc != 3) return usage();
    model = ko::find_model(argv[2]);
    if (!model) {
      std::cerr << "ask_lines: no model " << argv[2] << "\n";
      return 2;
    }
  } else {
    if (argc != 2) return usage();
    std::ifstream in(arg, std::ios::binary);
    if (!in) {
      std::cerr << "ask_lines: cannot read " << arg << "\n";
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto pack = ko::pack_load(text.str());
    if (!pack.ok()) {
      std::cerr << "ask_lines: " << arg << ": " << pack.err().msg << "\n";
      return 2;
    }
    loaded = std::move(pack).value();
    model = &loaded;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << ko::json_write(ko::ask_read_question(*model, line)) << '\n';
  }
  return 0;
}
