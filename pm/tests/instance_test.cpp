// One instance per name, the messages handed to it, and the signals that
// close its frame.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pm/pmproc.h"
#include "pm/tests/pm_test_util.h"

namespace pmtest {
namespace {

// A name no other test run uses.
std::string uniqueName(const char* what) {
  return std::string("lexora-test-") + what + "-" + std::to_string(::getpid());
}

class Instance : public PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    makeFrame();
    name = uniqueName(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    PmSetInstanceWindow(NULLHANDLE);
    PmTest::TearDown();
  }

  // Runs the queue until `count` hand-overs have reached the client or the
  // time is up; returns their texts.
  std::vector<std::string> handOvers(std::size_t count, int waitMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    std::vector<std::string> texts;
    while (texts.size() < count && clock.elapsed() < waitMs) {
      QMSG m{};
      if (!WinPeekMsg(hab, &m, NULLHANDLE, 0, 0, PM_REMOVE)) continue;
      if (m.msg == WM_INSTANCEMESSAGE) {
        char buffer[PM_INSTANCE_MESSAGE_MAX + 1];
        const LONG n = PmQueryInstanceMessage(LONGFROMMP(m.mp1), sizeof buffer, buffer);
        EXPECT_EQ(n, static_cast<LONG>(LONGFROMMP(m.mp2)));
        texts.emplace_back(buffer, n < 0 ? 0 : n);
      } else {
        WinDispatchMsg(hab, &m);
      }
    }
    return texts;
  }

  static bool send(const std::string& name, const std::string& bytes) {
    return PmSendToInstance(name.c_str(), bytes.data(), static_cast<ULONG>(bytes.size()));
  }

  std::string name;
};

TEST_F(Instance, AMessageReachesTheWindowOnceAndIsFetchedOnce) {
  ASSERT_TRUE(PmClaimInstance(hab, name.c_str()));
  ASSERT_TRUE(PmSetInstanceWindow(client));
  const std::string word = "lookup\nсловарь";
  ASSERT_TRUE(send(name, word));
  EXPECT_EQ(handOvers(1), std::vector<std::string>{word});
  EXPECT_TRUE(handOvers(1, 200).empty());
  EXPECT_EQ(PmQueryInstanceMessage(1, 16, nullptr), -1);
}

TEST_F(Instance, MessagesBeforeTheWindowIsNamedArePostedToIt) {
  ASSERT_TRUE(PmClaimInstance(hab, name.c_str()));
  ASSERT_TRUE(send(name, "first"));
  ASSERT_TRUE(send(name, "second"));
  // Let the server read both while no window is named.
  EXPECT_TRUE(handOvers(1, 300).empty());
  ASSERT_TRUE(PmSetInstanceWindow(client));
  EXPECT_EQ(handOvers(2), (std::vector<std::string>{"first", "second"}));
}

TEST_F(Instance, MalformedMessagesAreDroppedAndLaterOnesStillArrive) {
  ASSERT_TRUE(PmClaimInstance(hab, name.c_str()));
  ASSERT_TRUE(PmSetInstanceWindow(client));
  const std::string longest(PM_INSTANCE_MESSAGE_MAX, 'a');
  const std::string bad[] = {
      std::string("\xff\xfe word"),             // not UTF-8
      std::string("look\0up", 7),               // a NUL inside
      std::string("\xd0"),                      // half a character
      std::string(),                            // nothing
      longest + "b",                            // one byte too long
      std::string(1 << 20, 'x'),                // far too long
  };
  for (const std::string& bytes : bad) {
    // PmSendToInstance refuses what is too long; another process may not.
    QLocalSocket raw;
    raw.connectToServer(QString::fromStdString(name));
    ASSERT_TRUE(raw.waitForConnected(1000));
    raw.write(bytes.data(), static_cast<qint64>(bytes.size()));
    raw.flush();
    raw.disconnectFromServer();
    while (raw.state() != QLocalSocket::UnconnectedState && raw.waitForDisconnected(50)) {
    }
    handOvers(1, 100);  // let the server read it while the sender may block
  }
  ASSERT_TRUE(send(name, longest));
  EXPECT_EQ(handOvers(2, 1500), std::vector<std::string>{longest});
}

TEST_F(Instance, ASenderThatHoldsItsConnectionDelaysNobody) {
  ASSERT_TRUE(PmClaimInstance(hab, name.c_str()));
  ASSERT_TRUE(PmSetInstanceWindow(client));
  QLocalSocket slow;
  slow.connectToServer(QString::fromStdString(name));
  ASSERT_TRUE(slow.waitForConnected(1000));
  slow.write("lookup\nhalf");
  slow.flush();
  ASSERT_TRUE(send(name, "lookup\nwhole"));
  EXPECT_EQ(handOvers(1), std::vector<std::string>{"lookup\nwhole"});
  // The held connection is given up on, never delivered.
  EXPECT_TRUE(handOvers(1, 3500).empty());
}

TEST_F(Instance, ANameSomeoneAnswersToIsNotClaimed) {
  QLocalServer other;
  ASSERT_TRUE(other.listen(QString::fromStdString(name)));
  EXPECT_FALSE(PmClaimInstance(hab, name.c_str()));
  other.close();
  EXPECT_TRUE(PmClaimInstance(hab, name.c_str()));
}

TEST_F(Instance, ANameLeftByACrashedProcessIsTakenOver) {
  // What a process that ended without closing its server leaves: a socket
  // file that nobody listens on.
  const QString path = QDir::tempPath() + "/" + QString::fromStdString(name);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = path.toLocal8Bit();
  ASSERT_LT(static_cast<std::size_t>(native.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, native.constData(), native.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  EXPECT_FALSE(send(name, "lookup\nword"));  // nobody answers
  ASSERT_TRUE(PmClaimInstance(hab, name.c_str()));
  ASSERT_TRUE(PmSetInstanceWindow(client));
  ASSERT_TRUE(send(name, "lookup\nword"));
  EXPECT_EQ(handOvers(1), std::vector<std::string>{"lookup\nword"});
}

TEST_F(Instance, NamesOutsideTheirAlphabetAreRefused) {
  for (const char* bad : {"", "../escape", "with space", "slash/inside"}) {
    EXPECT_FALSE(PmClaimInstance(hab, bad)) << bad;
    EXPECT_FALSE(PmSendToInstance(bad, "x", 1)) << bad;
  }
  const std::string tooLong(101, 'n');
  EXPECT_FALSE(PmClaimInstance(hab, tooLong.c_str()));
}

TEST_F(Instance, AnotherUsersProcessIsNotHeardEvenWhenTheFileLetsItIn) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_TRUE(PmClaimInstance(hab, name.c_str()));
  ASSERT_TRUE(PmSetInstanceWindow(client));
  // A file system that keeps no modes, as it were: the socket file lets
  // anyone connect; the sender's user is still checked.
  const QByteArray path = QFile::encodeName(QDir::tempPath() + "/" + QString::fromStdString(name));
  ASSERT_EQ(::chmod(path.constData(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::write(fd, "lookup\nintruder", 15) == 15)
        status = 0;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not connect at all";
  EXPECT_TRUE(handOvers(1, 500).empty());
  ASSERT_TRUE(send(name, "lookup\nword"));
  EXPECT_EQ(handOvers(1), std::vector<std::string>{"lookup\nword"});
}

class Termination : public PmTest, public ::testing::WithParamInterface<int> {};

TEST_P(Termination, TheSignalClosesTheFrameThroughItsClient) {
  makeFrame();
  ASSERT_TRUE(PmCloseOnTermination(frame));
  ASSERT_EQ(::raise(GetParam()), 0);  // handled: the test goes on
  QElapsedTimer clock;
  clock.start();
  while (only({WM_CLOSE}).empty() && clock.elapsed() < 3000) {
    QMSG m{};
    if (WinPeekMsg(hab, &m, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &m);
  }
  EXPECT_EQ(only({WM_CLOSE}), (std::vector<Message>{{client, WM_CLOSE, 0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Signals, Termination, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
}  // namespace pmtest
