// search_lines: searches the Calculus model's catalogue with each line of
// standard input (its line break removed, trailing blanks kept, since a
// trailing blank says the last word is finished) and prints the hits as one
// JSON line per query.
//
//   search_lines [--limit N]     at most N hits per query (default 10)
#include <cstdlib>
#include <iostream>
#include <string>

#include "ask/search.h"
#include "lib/calculus_model.h"

namespace {

int usage() {
  std::cerr << "usage: search_lines [--limit N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ko::calculus::register_calculus_model();
  size_t limit = 10;
  if (argc == 3 && std::string(argv[1]) == "--limit") {
    char* end = nullptr;
    unsigned long long n = std::strtoull(argv[2], &end, 10);
    if (!*argv[2] || *end || argv[2][0] == '-') return usage();
    limit = static_cast<size_t>(n);
  } else if (argc != 1) {
    return usage();
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << ko::ask_search(line, limit) << '\n';
  }
  return 0;
}
