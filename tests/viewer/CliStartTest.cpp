// mirelka-cli loads the modules of drawing (Qt Gui, Widgets, Charts, Svg and what they
// bring: X11, OpenGL, fonts) only for the commands that draw: every other command starts
// as a QtCore program. libzip and libcrypto are opened only by the commands that read or
// write a package or take a hash. The loader's own trace (LD_DEBUG=libs) of the real program tells
// which libraries a run loaded, the drawing program it hands plot and history --png to
// included (it takes the same process).

#include "ViewerFixtures.h"
#include "demodata/DemoData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace mirelka {
namespace {

#ifdef MIRELKA_CLI_PROGRAM

// The libraries of drawing, by the start of their file names.
const char* const kDrawingLibraries[] = {"libQt6Gui", "libQt6Widgets", "libQt6Charts", "libQt6Svg", "libQt6OpenGL",
                                         "libX11",    "libxcb",        "libGL",        "libEGL",    "libfontconfig",
                                         "libfreetype"};

struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;  // the program's and the loader's lines
  std::set<QString> loaded;  // the file names of the libraries the loader opened
};

ToolRun runTraced(const QString& program, const QStringList& args, const QString& workingFolder = {},
                  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
  QProcess tool;
  environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
  environment.remove(QStringLiteral("LD_DEBUG_OUTPUT"));
  tool.setProcessEnvironment(environment);
  if (!workingFolder.isEmpty()) tool.setWorkingDirectory(workingFolder);
  tool.start(program, args);
  ToolRun run;
  if (!tool.waitForFinished(120000)) return run;
  run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
  run.out = tool.readAllStandardOutput();
  run.err = tool.readAllStandardError();
  // "     1234:	calling init: /lib/x86_64-linux-gnu/libQt6Core.so.6"
  static const QRegularExpression init(QStringLiteral("calling init: (\\S+)"));
  for (auto m = init.globalMatch(QString::fromUtf8(run.err)); m.hasNext();)
    run.loaded.insert(QFileInfo(m.next().captured(1)).fileName());
  return run;
}

std::vector<QString> drawingLibraries(const ToolRun& run) {
  std::vector<QString> found;
  for (const QString& library : run.loaded)
    for (const char* drawing : kDrawingLibraries)
      if (library.startsWith(QLatin1String(drawing) + u'.') || library.startsWith(QLatin1String(drawing) + u'-'))
        found.push_back(library);
  return found;
}

// The libraries opened only when first needed (a package read or written, a SHA-256 taken).
const char* const kOnDemandLibraries[] = {MIRELKA_LIBZIP_SONAME, MIRELKA_LIBCRYPTO_SONAME};

bool loaded(const ToolRun& run, const char* library) { return run.loaded.count(QString::fromLatin1(library)) > 0; }

bool loadedQtCore(const ToolRun& run) {
  return std::any_of(run.loaded.begin(), run.loaded.end(),
                     [](const QString& l) { return l.startsWith(QStringLiteral("libQt6Core.so")); });
}

class CliStartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    ASSERT_TRUE(dir_->isValid());
    stg_ = new QString(dir_->filePath(QStringLiteral("run.stg")));
    ASSERT_TRUE(stgwrite::writeChromatogram(*stg_, test::viewerChromatogram()));
    day_ = new demo::DemoDay;
    QString error;
    ASSERT_TRUE(demo::writeDemoDay(dir_->filePath(QStringLiteral("demo")), *day_, error)) << error.toStdString();
    root_ = new QString(dir_->filePath(QStringLiteral("demo/Chromatograms")));
  }
  static void TearDownTestSuite() {
    delete day_;
    delete root_;
    delete stg_;
    delete dir_;
  }
  static QString file(const char* name) { return dir_->filePath(QString::fromLatin1(name)); }

  static QTemporaryDir* dir_;
  static QString* stg_;
  static QString* root_;
  static demo::DemoDay* day_;
};
QTemporaryDir* CliStartTest::dir_ = nullptr;
QString* CliStartTest::stg_ = nullptr;
QString* CliStartTest::root_ = nullptr;
demo::DemoDay* CliStartTest::day_ = nullptr;

TEST_F(CliStartTest, CommandsThatDoNotDrawLoadNoModuleOfDrawing) {
  const QString cli = QStringLiteral(MIRELKA_CLI_PROGRAM);
  const std::vector<QStringList> cases = {
      {QStringLiteral("--version")},
      {QStringLiteral("--help")},
      {QStringLiteral("dump"), *stg_},
      {QStringLiteral("dump"), *stg_, QStringLiteral("--json")},
      {QStringLiteral("scan"), dir_->path()},
      {QStringLiteral("idcheck"), *stg_},
      {QStringLiteral("history"), *root_},
      {QStringLiteral("history"), *root_, QStringLiteral("--csv")},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const ToolRun run = runTraced(cli, args);
    EXPECT_EQ(run.exitCode, 0) << run.err.right(2000).toStdString();
    EXPECT_FALSE(run.out.isEmpty());
    // The trace is there: the check below could see a module of drawing.
    EXPECT_TRUE(loadedQtCore(run)) << run.err.left(2000).toStdString();
    const std::vector<QString> drawing = drawingLibraries(run);
    EXPECT_TRUE(drawing.empty()) << "loaded " << QStringList(drawing.begin(), drawing.end()).join(u' ').toStdString();
    // None of them reads or writes a package or takes a hash.
    for (const char* library : kOnDemandLibraries) EXPECT_FALSE(loaded(run, library)) << library;
  }
}

// The libraries of packages and hashes are there when a command needs them: a calculation
// with its reports opens both, and its ODT report verifies.
TEST_F(CliStartTest, ACalculationOpensTheLibrariesOfPackagesAndHashesWhenItNeedsThem) {
  const QString cli = QStringLiteral(MIRELKA_CLI_PROGRAM);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString demo = dir_->filePath(QStringLiteral("demo"));
  environment.insert(QStringLiteral("PUBLIC"), demo);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(demo).filePath(QStringLiteral("config")));
  QStringList args{QStringLiteral("calc"), QStringLiteral("--pressure-grad"), QStringLiteral("750"),
                   QStringLiteral("--pressure-an"), QStringLiteral("750"), QStringLiteral("--odt"), file("report.odt")};
  for (const QString& f : day_->calibration) args << QStringLiteral("--calibration") << f;
  for (const QString& f : day_->withoutCartridge) args << QStringLiteral("--without") << f;
  const ToolRun calc = runTraced(cli, args, {}, environment);
  ASSERT_EQ(calc.exitCode, 0) << calc.err.right(2000).toStdString();
  for (const char* library : kOnDemandLibraries) EXPECT_TRUE(loaded(calc, library)) << library;
  const ToolRun verify = runTraced(cli, {QStringLiteral("verify"), file("report.odt")}, {}, environment);
  EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString() << verify.err.right(2000).toStdString();
  EXPECT_TRUE(verify.out.endsWith("verified\n")) << verify.out.toStdString();
}

TEST_F(CliStartTest, CommandsThatDrawRunTheDrawingProgramAndWriteTheirPictures) {
  const QString cli = QStringLiteral(MIRELKA_CLI_PROGRAM);
  struct Case {
    QStringList args;
    QString out;
    QSize size;
  };
  const Case cases[] = {
      {{QStringLiteral("plot"), *stg_, QStringLiteral("--png"), file("plot.png")}, file("plot.png"), QSize(1200, 600)},
      {{QStringLiteral("plot"), *stg_, QStringLiteral("--size"), QStringLiteral("400x300"), QStringLiteral("--png"),
        file("small.png")},
       file("small.png"),
       QSize(400, 300)},
      {{QStringLiteral("history"), *root_, QStringLiteral("--png"), file("history.png")},
       file("history.png"),
       QSize(1200, 900)},
      {{QStringLiteral("history"), *root_, QStringLiteral("--svg"), file("history.svg")}, file("history.svg"), QSize()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const ToolRun run = runTraced(cli, c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err.right(2000).toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    // The drawing program took the process: the modules of drawing are there.
    EXPECT_TRUE(run.loaded.count(QStringLiteral("libQt6Widgets.so.6")) > 0);
    if (c.size.isValid()) {
      const QImage image(c.out);
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.size(), c.size);
    } else {
      QFile svg(c.out);
      ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
      EXPECT_TRUE(svg.readAll().contains("<svg"));
    }
  }
  // Its usage errors and help are the tool's own.
  const ToolRun help = runTraced(cli, {QStringLiteral("plot"), QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: mirelka-cli plot")) << help.out.left(200).toStdString();
  const ToolRun wrong = runTraced(cli, {QStringLiteral("plot"), *stg_});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_TRUE(wrong.err.contains("mirelka-cli: plot: give --png OUT or --svg OUT")) << wrong.err.right(500).toStdString();
}

// The drawing program is looked for beside the program's own file only: a copy of
// mirelka-cli without it fails the commands that draw, and says why, even where the
// working folder or the search path hold a program of that name; the other commands work.
TEST_F(CliStartTest, ADrawingProgramIsFoundFromTheProgramsOwnPlaceOnly) {
  QTemporaryDir place;
  ASSERT_TRUE(place.isValid());
  ASSERT_TRUE(QDir().mkpath(place.filePath(QStringLiteral("bin"))));
  const QString copy = place.filePath(QStringLiteral("bin/mirelka-cli"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(MIRELKA_CLI_PROGRAM), copy));
  // Decoys: a working folder whose relative path to the drawing program leads to a script,
  // and the same script on PATH. Each leaves a mark when run.
  const QString mark = place.filePath(QStringLiteral("decoy-ran"));
  const QByteArray script = "#!/bin/sh\ntouch '" + QFile::encodeName(mark) + "'\n";
  const QString working = place.filePath(QStringLiteral("work/here"));
  ASSERT_TRUE(QDir().mkpath(working));
  for (const QString& folder : {place.filePath(QStringLiteral("work/libexec/mirelka")), place.filePath(QStringLiteral("path"))}) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile decoy(folder + QStringLiteral("/mirelka-cli"));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write(script);
    decoy.close();
    decoy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PATH"), place.filePath(QStringLiteral("path")) + QStringLiteral(":/usr/bin:/bin"));
  tool.setProcessEnvironment(environment);
  tool.setWorkingDirectory(working);
  tool.start(copy, {QStringLiteral("plot"), *stg_, QStringLiteral("--png"), file("nowhere.png")});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 1);
  const QString err = QString::fromUtf8(tool.readAllStandardError());
  EXPECT_TRUE(err.startsWith(QStringLiteral("mirelka-cli: plot: the drawing program '") + place.path())) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("No such file or directory"))) << err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(mark));
  EXPECT_FALSE(QFileInfo::exists(file("nowhere.png")));

  tool.start(copy, {QStringLiteral("dump"), *stg_});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_FALSE(tool.readAllStandardOutput().isEmpty());
}

#endif

}  // namespace
}  // namespace mirelka
