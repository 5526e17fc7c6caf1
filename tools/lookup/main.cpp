// lexora-lookup: command-line lookup over the configured dictionaries.
// Everything but the hand-over of arguments and streams is in lookup_tool.
#include <iostream>
#include <string>
#include <vector>

#include "tools/lookup/lookup_tool.h"

int main(int argc, char** argv) {
  // The tool writes through the C++ streams only; unsynchronised they skip a
  // round trip through stdio for every write.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return lexora::lookupToolMain(args, std::cin, std::cout, std::cerr);
}
