#include "viewer/ViewerInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <memory>

namespace mirelka::viewer {

namespace {

// A hand-over: the files' absolute paths in UTF-8, one a line, then an empty line; the
// viewer that takes them answers "ok" and a line feed.
constexpr char kAnswer[] = "ok\n";
constexpr int kConnectMs = 500;
constexpr int kAnswerMs = 5000;

}  // namespace

ViewerInstance::ViewerInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &ViewerInstance::accept);
}

ViewerInstance::~ViewerInstance() = default;

QString ViewerInstance::socketPath() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) return {};
  // The session: the window system and its display, and the settings the viewer reads.
  const QByteArray session = QGuiApplication::platformName().toUtf8() + '\n' + qgetenv("WAYLAND_DISPLAY") + '\n' +
                             qgetenv("DISPLAY") + '\n' +
                             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toUtf8();
  const QByteArray hash = QCryptographicHash::hash(session, QCryptographicHash::Sha256).toHex().left(16);
  return QDir(runtime).filePath(QStringLiteral("mirelka-view-") + QString::fromLatin1(hash));
}

bool ViewerInstance::handOver(const QStringList& files, const QString& path) {
  if (path.isEmpty() || files.isEmpty() || files.size() > kMostFiles) return false;
  QByteArray message;
  for (const QString& file : files) {
    const QString absolute = QFileInfo(file).absoluteFilePath();
    if (absolute.contains(u'\n')) return false;  // a line of its own could not carry it
    message += absolute.toUtf8() + '\n';
  }
  message += '\n';
  if (message.size() > kMostBytes) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(message);
  if (!socket.waitForBytesWritten(kAnswerMs)) return false;
  QByteArray answer;
  while (answer.size() < static_cast<qsizetype>(sizeof kAnswer - 1) && socket.waitForReadyRead(kAnswerMs))
    answer += socket.readAll();
  return answer.startsWith(kAnswer);
}

bool ViewerInstance::listen(const QString& path) {
  if (path.isEmpty()) return false;
  // Another viewer listens: this one keeps to itself. (Listening with access options
  // would put a new socket over the other's.) A socket left by a viewer that ended is
  // replaced.
  QLocalSocket probe;
  probe.connectToServer(path);
  if (probe.waitForConnected(kConnectMs)) return false;
  QLocalServer::removeServer(path);
  return server_->listen(path);
}

void ViewerInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The message may come in parts: it is complete with its empty line. Anything longer
    // than a hand-over can be is dropped with its connection.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->read(kMostBytes + 1 - buffer->size());
      if (buffer->size() > kMostBytes) {
        socket->abort();
        return;
      }
      if (!buffer->endsWith("\n\n") && *buffer != "\n") return;
      QStringList files;
      for (const QByteArray& line : buffer->split('\n'))
        if (!line.isEmpty() && files.size() < kMostFiles) files << QString::fromUtf8(line);
      buffer->clear();
      socket->write(kAnswer);
      socket->flush();
      if (!files.isEmpty()) emit filesReceived(files);
    });
  }
}

}  // namespace mirelka::viewer
