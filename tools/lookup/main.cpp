// lexora-lookup: command-line lookup over the configured dictionaries.
// Everything but the hand-over of arguments and streams is in lookup_tool.
#include <unistd.h>

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "tools/lookup/descriptor_buffer.h"
#include "tools/lookup/lookup_tool.h"

int main(int argc, char** argv) {
  using lexora::DescriptorBuffer;
  // Streams over the descriptors themselves rather than std::cin, std::cout
  // and std::cerr (see descriptor_buffer.h); standard error unbuffered.
  DescriptorBuffer inBuffer(STDIN_FILENO, DescriptorBuffer::Direction::kIn);
  DescriptorBuffer outBuffer(STDOUT_FILENO, DescriptorBuffer::Direction::kOut);
  DescriptorBuffer errBuffer(STDERR_FILENO, DescriptorBuffer::Direction::kOut, 4096);
  std::istream in(&inBuffer);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  err.setf(std::ios::unitbuf);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return lexora::lookupToolMain(args, in, out, err);
}
