/*
 * Finds the component table's service and exchanges one JSON request and reply with it over a Unix
 * stream socket. The paths are worked out from the environment on every call, so nothing is kept
 * between calls. ask() connects, sends, shuts down its sending side to mark the request's end,
 * then reads until the service closes; a failure on the way returns with reached still false and
 * the reason in error. refusalText() turns a reply's body into text to show.
 */
#include "components/TableService.h"

#include "components/ComponentTable.h"
#include "platform/SystemError.h"

#include "mirelka_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mirelka::tableservice {

QString socketPath() {
  const QString fromEnvironment = qEnvironmentVariable("MIRELKA_TABLE_SOCKET");
  return fromEnvironment.isEmpty() ? QStringLiteral("/run/mirelka/table.socket") : fromEnvironment;
}

QString installedFolder() {
  const QString folder = qEnvironmentVariable("MIRELKA_TABLE_FOLDER");
  if (!folder.isEmpty() && qEnvironmentVariableIsSet("MIRELKA_TABLE_SOCKET")) return QDir(folder).absolutePath();
  return QStringLiteral(MIRELKA_SHARED_TABLE_DIR);
}

// The plain comparison comes first because it also holds when the file does not exist yet. The
// canonical paths then catch symbolic links; they are empty for a missing file, hence the check
// that keeps two missing files from matching.
bool isInstalledTable(const QString& tablePath) {
  const QString installed = QDir(installedFolder()).filePath(QString::fromUtf16(ComponentTable::kFileName));
  if (QFileInfo(tablePath).absoluteFilePath() == installed) return true;
  const QString a = QFileInfo(tablePath).canonicalFilePath(), b = QFileInfo(installed).canonicalFilePath();
  return !a.isEmpty() && a == b;
}

namespace {

// Closes the descriptor on each of ask()'s many return paths.
class Socket {
 public:
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
};

}  // namespace

Reply ask(const QJsonObject& request) {
  Reply reply;
  const QString path = socketPath();
  const QByteArray name = path.toLocal8Bit();
  const auto fail = [&](const QString& why) {
    reply.error = QStringLiteral("Служба таблицы компонентов (%1) недоступна: %2").arg(path, why);
    return reply;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too: the zeroed address must keep one byte for the terminating zero.
  if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return fail(systemErrorText(ENAMETOOLONG));
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
  Socket s;
  s.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.fd < 0) return fail(systemErrorText(errno));
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(systemErrorText(errno));
  const QByteArray bytes = QJsonDocument(request).toJson(QJsonDocument::Compact);
  QElapsedTimer clock;
  clock.start();
  // One limit for sending and receiving together, 10 000 + 5 000 = 15 000 ms, counted from the
  // connection.
  const int limitMs = kRequestTimeoutMs + 5'000;
  // The time left is computed afresh on each pass, so interrupting signals cannot extend the
  // limit.
  const auto wait = [&](short events) {
    for (;;) {
      const qint64 left = limitMs - clock.elapsed();
      if (left <= 0) return false;
      pollfd p{s.fd, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      return n > 0;
    }
  };
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    if (!wait(POLLOUT)) return fail(QStringLiteral("служба не принимает запрос"));
    // A send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a closed peer
    // into an EPIPE error instead of a SIGPIPE that would end the program.
    const ssize_t n = ::send(s.fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemErrorText(errno));
    sent += n;
  }
  ::shutdown(s.fd, SHUT_WR);
  QByteArray answer;
  char chunk[16384];
  for (;;) {
    if (!wait(POLLIN)) return fail(QStringLiteral("служба не ответила за %1 с").arg(limitMs / 1000));
    const ssize_t n = ::recv(s.fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemErrorText(errno));
    if (n == 0) break;
    answer.append(chunk, n);
    if (answer.size() > kMaxReplyBytes) return fail(QStringLiteral("ответ службы слишком длинен"));
  }
  QJsonParseError parsed{};
  const QJsonDocument document = QJsonDocument::fromJson(answer, &parsed);
  // An empty answer is a parse error as well, so it arrives here and gets its own message.
  if (parsed.error != QJsonParseError::NoError || !document.isObject())
    return fail(answer.isEmpty() ? QStringLiteral("служба закрыла соединение без ответа")
                                 : QStringLiteral("ответ службы не читается"));
  // Set for a refusal too: callers must still look at "ok" in the body.
  reply.reached = true;
  reply.body = document.object();
  return reply;
}

QString refusalText(const QJsonObject& reply) {
  QStringList parts;
  parts << reply.value(u"error").toString();
  for (const QJsonValue& v : reply.value(u"rows").toArray()) {
    const QJsonObject row = v.toObject();
    if (!row.contains(u"reason")) continue;
    // Name and reason go in through one arg() call, so a "%3" inside the name is not taken for a
    // placeholder.
    QString text = QStringLiteral("компонент №%1 (%2): %3")
                       .arg(row.value(u"number").toInteger())
                       .arg(row.value(u"name").toString(), row.value(u"reason").toString());
    if (row.contains(u"setBy"))
      text += QStringLiteral(" (записал %1, %2, строка журнала %3)")
                  .arg(row.value(u"setBy").toString(), row.value(u"setAt").toString())
                  .arg(row.value(u"line").toInteger());
    parts << text;
  }
  // Without an "error" the first part is empty; dropping it avoids a leading "; ".
  parts.removeAll(QString());
  return parts.join(QStringLiteral("; "));
}

}  // namespace mirelka::tableservice
