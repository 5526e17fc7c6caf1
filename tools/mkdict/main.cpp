// lexora-mkdict: compiles dictionaries into file sets and checks file sets.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "tools/mkdict/cli.h"

namespace {

volatile sig_atomic_t interruptSignal = 0;

void onInterrupt(int signal) { interruptSignal = signal; }

}  // namespace

int main(int argc, char** argv) {
  // An interrupt ends the build through its normal failure path, so the
  // temporary files are removed and nothing half-written stays behind.
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
#ifdef M_ARENA_MAX
  // The build's threads hand their memory to one another (texts made on one
  // are freed on another): with an arena per thread, what one frees stays
  // idle in its arena, about 15 MB of GCIDE's peak; one arena costs no time.
  mallopt(M_ARENA_MAX, 1);
#endif

  // runMkdict catches running out of memory itself; this covers what comes
  // before it (the argument list).
  try {
    lexora::mkdict::CliEnvironment environment;
    environment.progress = isatty(STDERR_FILENO) != 0;
    environment.interrupted = [] { return interruptSignal != 0; };
    std::vector<std::string> args(argv + 1, argv + argc);
    return lexora::mkdict::runMkdict(args, std::cout, std::cerr, environment);
  } catch (const std::bad_alloc&) {
    std::cerr << "lexora-mkdict: out of memory\n";
    return 1;
  }
}
