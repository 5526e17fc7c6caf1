// The command line of lexora-mkdict, apart from main() so that tests can run
// it in-process.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lexora::mkdict {

struct CliEnvironment {
  // Show a progress line on `err` (it is a terminal).
  bool progress = false;
  // Polled during a build; true ends it (an interrupt arrived).
  std::function<bool()> interrupted;
};

// Runs the tool with `args` (without the program name). Returns the exit
// status: 0 done, 1 bad input or a failed build or check, 2 bad usage.
int runMkdict(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const CliEnvironment& environment = {});

}  // namespace lexora::mkdict
