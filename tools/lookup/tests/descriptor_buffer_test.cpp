/*
 * Tests DescriptorBuffer over a pipe: writing in order through a buffer smaller than the text,
 * failing a flush when nobody reads, and reading while reporting how many bytes wait. Each test
 * creates a Pipe, wraps one end in a buffer and a standard stream, and checks what comes out the
 * other end.
 */
#include "tools/lookup/descriptor_buffer.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace lexora {
namespace {

// Owns both ends of a pipe; each close sets its end to -1, so the destructor closes each end at
// most once.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void closeWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  // Reads until read returns 0 or fails, so the write end must be closed first or this waits
  // forever.
  std::string drain() {
    std::string all;
    char chunk[256];
    ssize_t got;
    while ((got = ::read(fds[0], chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<std::size_t>(got));
    return all;
  }
};

TEST(DescriptorBuffer, WritesEverythingInOrderWhateverTheBufferHolds) {
  Pipe pipe;
  std::string expected;
  {
    // An 8-byte buffer is shorter than lines with 30 extra bytes, so writes larger than the buffer
    // must pass through in order.
    DescriptorBuffer buffer(pipe.fds[1], DescriptorBuffer::Direction::kOut, 8);
    std::ostream out(&buffer);
    for (int i = 0; i < 20; ++i) {
      const std::string line = "line " + std::to_string(i) + (i % 5 == 0 ? std::string(30, 'x') : "") + "\n";
      out << line;
      expected += line;
    }
    out.put('!');
    expected += '!';
    EXPECT_TRUE(out.flush());
    // Written after the flush, so it reaches the pipe only when the buffer is destroyed at the end
    // of the block.
    out << "held until the buffer goes";
    expected += "held until the buffer goes";
  }
  pipe.closeWrite();
  EXPECT_EQ(pipe.drain(), expected);
}

TEST(DescriptorBuffer, AFlushThatCannotWriteFailsWithTheReason) {
  // SIGPIPE is ignored so a write with no reader fails with EPIPE instead of ending the process;
  // the old action is restored afterwards.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  Pipe pipe;
  pipe.closeRead();
  {
    DescriptorBuffer buffer(pipe.fds[1], DescriptorBuffer::Direction::kOut);
    std::ostream out(&buffer);
    out << "nobody reads this\n";
    errno = 0;
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(errno, EPIPE);
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

TEST(DescriptorBuffer, ReadsAndTellsWhetherAReadWouldWait) {
  Pipe pipe;
  DescriptorBuffer buffer(pipe.fds[0], DescriptorBuffer::Direction::kIn, 4);
  std::istream in(&buffer);
  EXPECT_EQ(buffer.in_avail(), 0);  // nothing written yet: a read would wait
  ASSERT_EQ(::write(pipe.fds[1], "one\ntwo", 7), 7);
  EXPECT_EQ(buffer.in_avail(), 7);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "one");
  EXPECT_EQ(buffer.in_avail(), 3);  // "two", part of it in the buffer
  // Closing the write end gives the last line, which has no LF, an end of input to finish on.
  pipe.closeWrite();
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "two");
  EXPECT_FALSE(std::getline(in, line));
}

}  // namespace
}  // namespace lexora
