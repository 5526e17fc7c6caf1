// One instance per name: a local server the first process of a name runs,
// and the messages later processes hand it through it.
//
// A message is the bytes a sender writes before it disconnects; nothing else
// frames it. The server reads at most PM_INSTANCE_MESSAGE_MAX bytes of each
// connection and gives up on one that takes longer than kReadTimeoutMs.

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cstring>
#include <map>
#include <string>

#include "pm/internal.h"
#include "pm/pmproc.h"

namespace pmlayer {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 2000;
constexpr int kReadTimeoutMs = 3000;
constexpr std::size_t kMaxWaiting = 16;
constexpr int kMaxOpenConnections = 8;

struct Instance {
  // A child of the application object: it goes (and its socket file with it)
  // when WinTerminate deletes the application.
  QPointer<QLocalServer> server;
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

// What one connection sent, judged once the sender has disconnected.
struct Incoming {
  QByteArray bytes;
  bool rejected = false;  // too long or too slow: whatever else comes is ignored
};

void accept(QLocalSocket* socket) {
  Instance& i = instance();
  if (i.open >= kMaxOpenConnections) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  ++i.open;
  auto incoming = std::make_shared<Incoming>();
  auto readSome = [socket, incoming] {
    if (incoming->rejected) return;
    incoming->bytes += socket->read(PM_INSTANCE_MESSAGE_MAX + 1 - incoming->bytes.size());
    if (incoming->bytes.size() > PM_INSTANCE_MESSAGE_MAX) {
      incoming->rejected = true;
      socket->abort();
    }
  };
  QObject::connect(socket, &QLocalSocket::readyRead, socket, readSome);
  QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, incoming, readSome] {
    readSome();  // what arrived with the end
    --instance().open;
    socket->deleteLater();
    if (incoming->rejected || incoming->bytes.isEmpty()) return;
    const std::string text = incoming->bytes.toStdString();
    if (text.find('\0') != std::string::npos || !isUtf8(text)) return;
    deliver(text);
  });
  QTimer::singleShot(kReadTimeoutMs, socket, [socket, incoming] {
    incoming->rejected = true;
    socket->abort();
  });
  readSome();  // bytes that came before the signals were connected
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
  const QString name = QString::fromUtf8(pszName);
  if (i.server && i.server->serverName() == name) return TRUE;
  {
    // Someone answers: that process is the instance.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
      probe.abort();
      return FALSE;
    }
  }
  // Nobody answers, so a socket file left under the name is a dead
  // process's and may go.
  QLocalServer::removeServer(name);
  auto* server = new QLocalServer(QCoreApplication::instance());
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    delete server;
    setError(PMERR_INVALID_PARM);
    return FALSE;
  }
  delete i.server;
  i.server = server;
  i.waiting.clear();
  i.unposted.clear();
  i.open = 0;
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* s = server->nextPendingConnection()) accept(s);
  });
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
  QLocalSocket socket;
  socket.connectToServer(QString::fromUtf8(pszName));
  if (!socket.waitForConnected(kConnectTimeoutMs)) return FALSE;
  const auto size = static_cast<qint64>(cbData);
  if (size > 0 && socket.write(static_cast<const char*>(pData), size) != size) return FALSE;
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(kWriteTimeoutMs)) return FALSE;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWriteTimeoutMs);
  return TRUE;
}

BOOL PmIsWindowMinimized(HWND hwndFrame) {
  Window* w = find(hwndFrame);
  return w && w->widget && w->widget->isWindow() && w->widget->isMinimized() ? TRUE : FALSE;
}
