// One viewer a session: a viewer started with a file while another one runs hands the file
// over (the real program, started as the desktop starts it) and ends; sockets left behind
// are replaced; a second listener keeps to itself; a hand-over nobody takes, or one too
// long, changes nothing.
#include "ViewerFixtures.h"
#include "support/TestSupport.h"
#include "viewer/ViewerInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mirelka::viewer {
namespace {

class ViewerInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("runtime"))));
    ASSERT_TRUE(QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    runtime_ = std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", dir_.filePath(QStringLiteral("runtime")).toUtf8());
    config_ = std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
  }

  QTemporaryDir dir_;
  std::unique_ptr<test::ScopedEnv> runtime_, config_;
};

TEST_F(ViewerInstanceTest, ALaterViewerHandsItsFilesOverAndEnds) {
  const QString path = ViewerInstance::socketPath();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(path.startsWith(dir_.filePath(QStringLiteral("runtime/mirelka-view-")))) << path.toStdString();
  ViewerInstance running;
  ASSERT_TRUE(running.listen(path));
  QSignalSpy received(&running, &ViewerInstance::filesReceived);

  const QString stg = dir_.filePath(QStringLiteral("run 1.stg"));
  ASSERT_TRUE(stgwrite::writeChromatogram(stg, test::viewerChromatogram()));
  // The program as the desktop starts it, in this session: a relative path is taken from
  // its working folder.
  QProcess later;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  later.setProcessEnvironment(env);
  later.setWorkingDirectory(dir_.path());
  later.start(QStringLiteral(MIRELKA_VIEW_PROGRAM), {QStringLiteral("run 1.stg")});
  ASSERT_TRUE(received.wait(60000)) << "the viewer started later handed nothing over";
  EXPECT_EQ(received.front().front().toStringList(), QStringList{stg});
  // Taken: it ends by itself, without a window of its own.
  ASSERT_TRUE(later.waitForFinished(60000));
  EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(later.exitCode(), 0);

  // A second listener of the same session keeps to itself; the first one stays.
  ViewerInstance second;
  EXPECT_FALSE(second.listen(path));
}

TEST_F(ViewerInstanceTest, ASocketLeftBehindIsReplacedAndNobodyListeningIsNoHandOver) {
  const QString path = ViewerInstance::socketPath();
  // Nobody listens: the files stay with the viewer started.
  EXPECT_FALSE(ViewerInstance::handOver({QStringLiteral("/tmp/a.stg")}, path));
  EXPECT_FALSE(ViewerInstance::handOver({}, path));
  EXPECT_FALSE(ViewerInstance::handOver({QStringLiteral("/tmp/a.stg")}, QString()));
  // What a viewer that ended without closing its socket leaves: the path is taken.
  {
    QFile left(path);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
  }
  ViewerInstance instance;
  ASSERT_TRUE(instance.listen(path));
  EXPECT_FALSE(instance.listen(QString()));
}

// A hand-over comes in parts and is taken when whole; one longer than a hand-over can be is
// dropped with its connection, and the viewer goes on taking others.
TEST_F(ViewerInstanceTest, MessagesInPartsAndTooLongOnes) {
  const QString path = ViewerInstance::socketPath();
  ViewerInstance instance;
  ASSERT_TRUE(instance.listen(path));
  QSignalSpy received(&instance, &ViewerInstance::filesReceived);

  QLocalSocket parts;
  parts.connectToServer(path);
  ASSERT_TRUE(parts.waitForConnected(5000));
  parts.write("/data/a.stg\n/data/пробы/");
  parts.flush();
  EXPECT_FALSE(received.wait(300));
  parts.write("b.stg\n\n");
  ASSERT_TRUE(received.wait(5000));
  EXPECT_EQ(received.takeFirst().front().toStringList(),
            (QStringList{QStringLiteral("/data/a.stg"), QStringLiteral("/data/пробы/b.stg")}));
  QByteArray answer;
  while (answer.size() < 3 && parts.waitForReadyRead(5000)) answer += parts.readAll();
  EXPECT_EQ(answer, QByteArray("ok\n"));

  QLocalSocket flood;
  flood.connectToServer(path);
  ASSERT_TRUE(flood.waitForConnected(5000));
  flood.write(QByteArray(ViewerInstance::kMostBytes + 10, 'x'));
  flood.flush();
  QSignalSpy dropped(&flood, &QLocalSocket::disconnected);
  EXPECT_TRUE(dropped.wait(10000));
  EXPECT_TRUE(received.isEmpty());

  // Too many files are not handed over at all.
  EXPECT_FALSE(ViewerInstance::handOver(QStringList(ViewerInstance::kMostFiles + 1, QStringLiteral("/a.stg")), path));
}

}  // namespace
}  // namespace mirelka::viewer
