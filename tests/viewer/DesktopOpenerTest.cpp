// The desktop's own opener (gio open, or xdg-open) starts mirelka-view on a .stg file once
// the file type and the desktop entry are registered in a data folder, as ./run.sh
// registers them for the demo.
#include "ViewerFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace mirelka::viewer {
namespace {

bool run(const QString& program, const QStringList& args, const QProcessEnvironment& env, QString* output = nullptr) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  if (output != nullptr) *output = QString::fromUtf8(process.readAllStandardOutput());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The processes running `program` with `argument` among their arguments.
QList<qint64> processesRunning(const QString& program, const QString& argument) {
  QList<qint64> found;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> args = file.readAll().split('\0');
    if (args.isEmpty() || QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) != program) continue;
    for (const QByteArray& a : args)
      if (QString::fromLocal8Bit(a) == argument) found.append(pid);
  }
  return found;
}

TEST(DesktopOpener, OpensAChromatogramWithTheViewer) {
  const QString updateMime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
  const QString updateDesktop = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (updateMime.isEmpty() || updateDesktop.isEmpty() || gio.isEmpty())
    GTEST_SKIP() << "the desktop's opener (gio, update-mime-database, update-desktop-database) is not installed";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString data = dir.filePath(QStringLiteral("share"));
  ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/mime/packages")));
  ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/applications")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(MIRELKA_DESKTOP_DIR "/mirelka-stg.xml"),
                          data + QStringLiteral("/mime/packages/mirelka-stg.xml")));
  // The desktop entry as registered, its program replaced by a small launcher that notes
  // the arguments the opener gave and then starts mirelka-view with them: the note shows
  // which program the opener chose for the file, whatever the load of the machine does to
  // the start of the viewer itself (opening files in the viewer is tested on its own).
  const QString launcher = dir.filePath(QStringLiteral("launch-viewer"));
  const QString launched = dir.filePath(QStringLiteral("launched.txt"));
  {
    QFile script(launcher);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(launched) + "'\nexec '" +
                 QByteArray(MIRELKA_VIEW_PROGRAM) + "' \"$@\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  QFile entry(QStringLiteral(MIRELKA_DESKTOP_DIR "/mirelka-view.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  QByteArray text = entry.readAll();
  ASSERT_TRUE(text.contains("\nExec=mirelka-view "));
  text.replace("\nExec=mirelka-view ", "\nExec=" + QFile::encodeName(launcher) + " ");
  QFile installed(data + QStringLiteral("/applications/mirelka-view.desktop"));
  ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
  installed.write(text);
  installed.close();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), data);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("HOME"), dir.path());
  // The viewer's socket for files opened later lies in the test's own runtime folder.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  ASSERT_TRUE(run(updateMime, {data + QStringLiteral("/mime")}, env));
  ASSERT_TRUE(run(updateDesktop, {data + QStringLiteral("/applications")}, env));

  const QString stg = dir.filePath(QStringLiteral("run 1.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(stg, test::viewerChromatogram()));
  QString type;
  ASSERT_TRUE(run(gio, {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::content-type"), stg}, env, &type));
  EXPECT_TRUE(type.contains(QStringLiteral("application/x-mirelka-chromatogram"))) << type.toStdString();

  ASSERT_TRUE(run(gio, {QStringLiteral("open"), stg}, env));
  // The opener starts our entry's program on the file (it does not wait for it).
  QElapsedTimer waited;
  waited.start();
  QString noted;
  while (waited.elapsed() < 60000) {
    noted = QString::fromLocal8Bit(test::readAll(launched));
    if (!noted.isEmpty()) break;
    QThread::msleep(100);
  }
  EXPECT_EQ(noted.trimmed(), stg) << "the opener did not start mirelka-view's entry on the file";
  // The viewer keeps running: end it.
  QThread::msleep(500);
  const QString program = QFileInfo(QStringLiteral(MIRELKA_VIEW_PROGRAM)).canonicalFilePath();
  for (qint64 pid : processesRunning(program, stg)) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

}  // namespace
}  // namespace mirelka::viewer
