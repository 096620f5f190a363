// mirelka-tabled: the service that writes the installed component table for the operators.
// Started by systemd through its socket (/run/mirelka/table.socket) as the system user
// mirelka, or by hand with --socket. Each connection carries one request, read whole within
// a size and a time limit before anything is touched, answered, and closed; requests are
// taken one after another.
#include "components/TableService.h"
#include "platform/SystemError.h"
#include "tabled/TableServer.h"

#include "mirelka_paths.h"
#include "mirelka_version.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace mirelka;

namespace {

constexpr int kListenFdsStart = 3;  // the first descriptor systemd passes
// A service started by its socket leaves after this long without a request; systemd starts
// it again with the next one.
constexpr int kIdleExitMs = 5 * 60 * 1000;

void say(const QString& text) { std::fprintf(stderr, "mirelka-tabled: %s\n", text.toLocal8Bit().constData()); }

int usage(const QString& why) {
  say(why);
  std::fprintf(stderr, "usage: mirelka-tabled --socket PATH [--folder DIR] [--group NAME]\n");
  return 2;
}

// The socket systemd passed (LISTEN_PID / LISTEN_FDS), or −1.
int activationSocket() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  if (!pid || !fds) return -1;
  if (std::strtol(pid, nullptr, 10) != static_cast<long>(::getpid()) || std::strtol(fds, nullptr, 10) != 1) return -1;
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  return kListenFdsStart;
}

int listenAt(const QString& path) {
  // Made listening under a name of its own, then renamed into place: a client that finds
  // the socket finds it listening.
  const QByteArray name = path.toLocal8Bit();
  const QByteArray making = name + ".new";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (making.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
    say(QStringLiteral("путь сокета слишком длинен: %1").arg(path));
    return -1;
  }
  std::memcpy(address.sun_path, making.constData(), static_cast<size_t>(making.size()));
  // A socket left by an earlier run is replaced; anything else at the name is not.
  for (const QByteArray& at : {name, making}) {
    struct stat st {};
    if (::lstat(at.constData(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
        say(QStringLiteral("%1 уже есть и не является сокетом").arg(QString::fromLocal8Bit(at)));
        return -1;
      }
      ::unlink(at.constData());
    }
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(making.constData(), 0666) != 0 || ::listen(fd, 16) != 0 ||
      ::rename(making.constData(), name.constData()) != 0) {
    say(QStringLiteral("не удалось открыть сокет %1: %2").arg(path, systemErrorText(errno)));
    return -1;
  }
  return fd;
}

// Reads the request whole: until the client shuts its side down, at most the size limit,
// within the time limit. False with the refusal to send.
bool readRequest(int fd, QByteArray& request, QString& why) {
  QElapsedTimer clock;
  clock.start();
  char chunk[16384];
  for (;;) {
    const qint64 left = tableservice::kRequestTimeoutMs - clock.elapsed();
    if (left <= 0) {
      why = QStringLiteral("запрос не получен целиком за %1 с").arg(tableservice::kRequestTimeoutMs / 1000);
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;  // the clock says when it is over
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      why = systemErrorText(errno);
      return false;
    }
    if (n == 0) return true;
    if (request.size() + n > tableservice::kMaxRequestBytes) {
      why = QStringLiteral("запрос длиннее %1 байт").arg(tableservice::kMaxRequestBytes);
      return false;
    }
    request.append(chunk, n);
  }
}

void sendAll(int fd, const QByteArray& bytes) {
  // A client that does not read is not waited for long.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += n;
  }
}

void serve(int client, const tabled::Service& service) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) {
    sendAll(client, tabled::refusal(QStringLiteral("система не назвала пользователя, приславшего запрос")));
    return;
  }
  QByteArray request;
  QString why;
  if (!readRequest(client, request, why)) {
    sendAll(client, tabled::refusal(why));
    return;
  }
  // Who the caller is, as the databases say at this moment.
  const tabled::Caller caller = tabled::identify(peer.uid, service.group);
  sendAll(client, tabled::answer(service, caller, request));
}

}  // namespace

int main(int argc, char** argv) {
  QString socketPath, folder = QStringLiteral(MIRELKA_SHARED_TABLE_DIR), group = QString::fromLatin1(tableservice::kGroup);
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    const auto value = [&](QString& into) {
      if (i + 1 >= argc) return false;
      into = QString::fromLocal8Bit(argv[++i]);
      return true;
    };
    if (arg == u"--socket") {
      if (!value(socketPath)) return usage(QStringLiteral("--socket needs a path"));
    } else if (arg == u"--folder") {
      if (!value(folder)) return usage(QStringLiteral("--folder needs a path"));
    } else if (arg == u"--group") {
      if (!value(group)) return usage(QStringLiteral("--group needs a name"));
    } else if (arg == u"--version") {
      std::printf("mirelka-tabled %s\n", MIRELKA_VERSION_STRING);
      return 0;
    } else {
      return usage(QStringLiteral("unknown argument '%1'").arg(arg));
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Whatever the umask it was started with, what it makes is given its mode explicitly.
  ::umask(022);
  int listening = activationSocket();
  const bool activated = listening >= 0;
  if (!activated) {
    if (socketPath.isEmpty()) return usage(QStringLiteral("no socket: give --socket, or start it by its systemd socket"));
    listening = listenAt(socketPath);
    if (listening < 0) return 1;
  }
  const tabled::Service service{folder, group};
  for (;;) {
    pollfd p{listening, POLLIN, 0};
    const int ready = ::poll(&p, 1, activated ? kIdleExitMs : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return 0;  // idle: systemd starts it again on the next request
    if (ready < 0) {
      say(QStringLiteral("ожидание запроса: %1").arg(systemErrorText(errno)));
      return 1;
    }
    const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    serve(client, service);
    ::close(client);
  }
}
