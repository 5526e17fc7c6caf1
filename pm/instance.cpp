// One instance per name: a local server the first process of a name runs,
// and the messages later processes hand it through it.
//
// A message is the bytes a sender writes before it disconnects; nothing else
// frames it. The server reads at most PM_INSTANCE_MESSAGE_MAX bytes of each
// connection and gives up on one that takes longer than kReadTimeoutMs.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "pm/file_descriptor.h"
#include "pm/internal.h"
#include "pm/pmproc.h"

// The sockets are the system's own (AF_UNIX) rather than Qt's local sockets,
// which would bring Qt's network module and the libraries it loads
// (Kerberos, proxy lookup) into every start of the program. The socket file
// is where Qt's local sockets put theirs (the temporary directory, then the
// name), so processes of earlier builds and this one still find each other.

namespace pmlayer {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 2000;
constexpr int kReadTimeoutMs = 3000;
constexpr std::size_t kMaxWaiting = 16;
constexpr int kMaxOpenConnections = 8;

class Server;

struct Instance {
  // A child of the application object: it goes (and its socket file with it)
  // when WinTerminate deletes the application.
  QPointer<Server> server;
  HWND window = NULLHANDLE;
  std::map<ULONG, std::string> waiting;  // by id: received, not yet fetched
  std::map<ULONG, ULONG> unposted;       // id -> length, came before a window was named
  ULONG nextId = 1;
  int open = 0;
};

Instance& instance() {
  static Instance i;
  return i;
}

bool validName(PCSZ name) {
  if (!name || !*name || std::strlen(name) > 100) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  }
  return true;
}

// The socket file of `name` (a valid name); false when its path does not fit
// a socket address.
bool socketAddress(PCSZ name, sockaddr_un& address, QByteArray& path) {
  path = QFile::encodeName(QDir::cleanPath(QDir::tempPath()) + u'/' + QString::fromUtf8(name));
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  return true;
}

void deliver(std::string text) {
  Instance& i = instance();
  const ULONG id = i.nextId++;
  const auto length = static_cast<ULONG>(text.size());
  i.waiting[id] = std::move(text);
  while (i.waiting.size() > kMaxWaiting) {
    i.unposted.erase(i.waiting.begin()->first);
    i.waiting.erase(i.waiting.begin());
  }
  if (i.window && WinPostMsg(i.window, WM_INSTANCEMESSAGE, MPFROMLONG(id), MPFROMLONG(length))) return;
  i.unposted[id] = length;
}

// One sender's connection: what it sends until it disconnects is one
// message, judged then. Too long or too slow, it is dropped unread. Owned by
// the server; deletes itself when done.
class Connection : public QObject {
 public:
  Connection(int fd, QObject* parent) : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read, this) {
    ++instance().open;
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { readSome(); });
    QTimer::singleShot(kReadTimeoutMs, this, [this] { finish(false); });
    readSome();  // bytes that came before the notifier was set
  }
  ~Connection() override { --instance().open; }

 private:
  void readSome() {
    char buffer[4096];
    while (!done_) {
      const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (n > 0) {
        if (bytes_.size() + static_cast<std::size_t>(n) > PM_INSTANCE_MESSAGE_MAX) return finish(false);
        bytes_.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        return finish(true);  // the sender disconnected: the message is whole
      } else if (errno != EINTR) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) finish(false);
        return;
      }
    }
  }
  void finish(bool whole) {
    if (done_) return;
    done_ = true;
    notifier_.setEnabled(false);
    if (whole && !bytes_.empty() && bytes_.find('\0') == std::string::npos && isUtf8(bytes_)) deliver(bytes_);
    deleteLater();
  }

  FileDescriptor fd_;
  QSocketNotifier notifier_;
  std::string bytes_;
  bool done_ = false;
};

// The listening socket of a claimed name and its file; both go with it.
class Server : public QObject {
 public:
  Server(int fd, std::string name, QByteArray path, QObject* parent)
      : QObject(parent), fd_(fd), name_(std::move(name)), path_(std::move(path)),
        notifier_(fd, QSocketNotifier::Read, this) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { acceptAll(); });
  }
  ~Server() override { ::unlink(path_.constData()); }
  const std::string& name() const { return name_; }

 private:
  void acceptAll() {
    for (;;) {
      FileDescriptor client(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (client.get() < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // none left (or the system refuses more for now)
      }
      // Only this user's processes may hand over; the socket file's mode
      // says the same, but not every file system keeps it.
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) continue;
      if (instance().open >= kMaxOpenConnections) continue;
      new Connection(client.release(), this);
    }
  }

  FileDescriptor fd_;
  std::string name_;
  QByteArray path_;
  QSocketNotifier notifier_;
};

// Whether a process listens at `address`: a connection is taken at once, or
// refused only because the listener's queue is full.
bool answers(const sockaddr_un& address) {
  FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (probe.get() < 0) return false;
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  return errno == EAGAIN;
}

}  // namespace
}  // namespace pmlayer

using namespace pmlayer;

BOOL PmClaimInstance(HAB hab, PCSZ pszName) {
  if (!hab || !initialized() || !validName(pszName)) {
    setError(PMERR_INVALID_PARM);
    return FALSE;
  }
  Instance& i = instance();
  if (i.server && i.server->name() == pszName) return TRUE;
  sockaddr_un address;
  QByteArray path;
  if (!socketAddress(pszName, address, path)) {
    setError(PMERR_INVALID_PARM);
    return FALSE;
  }
  // Someone answers: that process is the instance.
  if (answers(address)) return FALSE;
  // Nobody answers, so a socket file left under the name is a dead
  // process's and may go.
  ::unlink(path.constData());
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // The file is the user's alone before anyone can connect: connections are
  // refused until listen().
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    setError(PMERR_INVALID_PARM);
    return FALSE;
  }
  if (::chmod(path.constData(), S_IRWXU) != 0 || ::listen(fd.get(), 16) != 0) {
    ::unlink(path.constData());
    setError(PMERR_INVALID_PARM);
    return FALSE;
  }
  delete i.server;
  i.server = new Server(fd.release(), pszName, path, QCoreApplication::instance());
  i.waiting.clear();
  i.unposted.clear();
  return TRUE;
}

BOOL PmSetInstanceWindow(HWND hwnd) {
  if (hwnd && !find(hwnd)) {
    setError(PMERR_INVALID_HWND);
    return FALSE;
  }
  Instance& i = instance();
  i.window = hwnd;
  if (!hwnd) return TRUE;
  std::map<ULONG, ULONG> unposted;
  unposted.swap(i.unposted);
  for (const auto& [id, length] : unposted) WinPostMsg(hwnd, WM_INSTANCEMESSAGE, MPFROMLONG(id), MPFROMLONG(length));
  return TRUE;
}

LONG PmQueryInstanceMessage(ULONG id, LONG cbBuffer, PCH pchBuffer) {
  Instance& i = instance();
  auto it = i.waiting.find(id);
  if (it == i.waiting.end() || cbBuffer <= 0 || !pchBuffer) {
    setError(PMERR_INVALID_PARM);
    return -1;
  }
  const auto copied = static_cast<LONG>(copyText(it->second, pchBuffer, static_cast<std::size_t>(cbBuffer)));
  i.waiting.erase(it);
  return copied;
}

BOOL PmSendToInstance(PCSZ pszName, const void* pData, ULONG cbData) {
  if (!validName(pszName) || (!pData && cbData) || cbData > PM_INSTANCE_MESSAGE_MAX) return FALSE;
  sockaddr_un address;
  QByteArray path;
  if (!socketAddress(pszName, address, path)) return FALSE;
  using Clock = std::chrono::steady_clock;
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return FALSE;
  // A full listening queue refuses with EAGAIN: tried again for a while.
  const auto connectBy = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if ((errno != EAGAIN && errno != EINTR) || Clock::now() >= connectBy) return FALSE;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The message ends where the connection does: the server takes what was
  // written before the close.
  const auto writeBy = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
  const char* data = static_cast<const char*>(pData);
  std::size_t left = cbData;
  while (left > 0) {
    const ssize_t n = ::send(socket.get(), data, left, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return FALSE;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(writeBy - Clock::now()).count();
    pollfd p{socket.get(), POLLOUT, 0};
    if (wait <= 0 || ::poll(&p, 1, static_cast<int>(wait)) <= 0) return FALSE;
  }
  return TRUE;
}

BOOL PmIsWindowMinimized(HWND hwndFrame) {
  Window* w = find(hwndFrame);
  return w && w->widget && w->widget->isWindow() && w->widget->isMinimized() ? TRUE : FALSE;
}
