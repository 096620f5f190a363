#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace mirelka::viewer {

// One viewer a desktop session: a viewer started with files while another one runs (the
// main window's "Открыть" of a second file, a file manager) hands the files over to it,
// which opens each in a tab of its window and comes to the front, and ends. The two find
// each other by a local socket in the user's private runtime folder, named after the
// display and the settings folder, so viewers of other sessions, displays or settings (a
// test, the demo) never meet.
class ViewerInstance : public QObject {
  Q_OBJECT

 public:
  explicit ViewerInstance(QObject* parent = nullptr);
  ~ViewerInstance() override;

  // The socket's path for this session; empty where there is no private runtime folder
  // (then every viewer keeps to itself).
  static QString socketPath();
  // Hands the files over to the viewer listening at `path`, and waits for it to take them
  // (a few seconds at most). False when none listens or it did not answer: then this
  // process shows them itself.
  static bool handOver(const QStringList& files, const QString& path = socketPath());

  // Listens at `path` for files handed over (a socket left by a viewer that ended is
  // replaced). False when it cannot.
  bool listen(const QString& path = socketPath());

  // The most a hand-over may carry: bytes, and files.
  static constexpr qint64 kMostBytes = 1 << 20;
  static constexpr int kMostFiles = 1000;

 signals:
  // Files handed over by another viewer (absolute paths, in its order).
  void filesReceived(const QStringList& files);

 private:
  void accept();

  QLocalServer* server_;
};

}  // namespace mirelka::viewer
