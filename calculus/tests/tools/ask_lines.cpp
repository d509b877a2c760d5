// ask_lines: reads one question in words per line of standard input and
// prints its Answer as one compact JSON line, so that files of questions
// and their expected answers can drive tests.
//
//   ask_lines PACK.json        a model pack read from a file (no native run)
//   ask_lines --model ID       a registered model ("calculus")
#include <iostream>
#include <string>
#include <vector>

#include "ask/question.h"
#include "json/json.h"
#include "lib/calculus_model.h"
#include "model_source.h"

int main(int argc, char** argv) {
  ko::calculus::register_calculus_model();
  ko::tools::ModelSource source;
  switch (ko::tools::load_model_source("ask_lines", std::vector<std::string>(argv + 1, argv + argc), source)) {
    case ko::tools::SourceStatus::Ok: break;
    case ko::tools::SourceStatus::Usage: std::cerr << "usage: ask_lines PACK.json | --model ID\n"; return 2;
    case ko::tools::SourceStatus::Failed: return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << ko::json_write(ko::ask_read_question(*source.model, line)) << '\n';
  }
  return 0;
}
