#include "ViewerFixtures.h"
#include "cli/Cli.h"
#include "demodata/DemoData.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QDir>
#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>

#include <sys/stat.h>

namespace mirelka::cli {
namespace {

class PlotCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    stg_ = dir_.filePath(QStringLiteral("run.stg"));
    ASSERT_TRUE(stgwrite::writeChromatogram(stg_, test::viewerChromatogram()));
  }
  int plot(const QStringList& args) {
    io_ = Io{};
    return run(QStringList{QStringLiteral("plot")} + args, io_);
  }
  QString out(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir_;
  QString stg_;
  Io io_;
};

TEST_F(PlotCommandTest, DrawsAPngOfTheDefaultOrGivenSize) {
  ASSERT_EQ(plot({stg_, QStringLiteral("--png"), out("a.png")}), kExitOk) << io_.err;
  QImage image(out("a.png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1200, 600));
  // The signal's blue and the shaded windows' amber are in the picture.
  int blue = 0, amber = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      blue += c.blue() > 120 && c.red() < 80 && c.green() < 130;
      amber += c.red() > 230 && c.green() > 150 && c.blue() < 190 && c.blue() + 30 < c.green();
    }
  EXPECT_GT(blue, 200);
  EXPECT_GT(amber, 50);

  ASSERT_EQ(plot({QStringLiteral("--size"), QStringLiteral("640x480"), stg_, QStringLiteral("--png"), out("b.png")}),
            kExitOk);
  EXPECT_EQ(QImage(out("b.png")).size(), QSize(640, 480));
}

TEST_F(PlotCommandTest, DrawsAnSvg) {
  ASSERT_EQ(plot({stg_, QStringLiteral("--svg"), out("a.svg")}), kExitOk) << io_.err;
  QFile svg(out("a.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QByteArray text = svg.readAll();
  EXPECT_TRUE(text.contains("<svg"));
  EXPECT_TRUE(text.contains("width=\"1200\""));
  EXPECT_TRUE(text.contains(QStringLiteral("пропан").toUtf8()));
}

// Several files on one chart: a picture of the size asked for, with a series in each
// trace's colour and a legend entry per file; --offset and --normalise as the viewer has them.
TEST_F(PlotCommandTest, SeveralFilesLieOnOneChart) {
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(out("demo"), day, error)) << error.toStdString();
  const QStringList files = {day.withoutCartridge[0], day.withoutCartridge[1], day.secondDay[0]};
  // The three traces' colours: the signal's blue, then red and green.
  const QColor colours[] = {QColor(0x1f, 0x5f, 0x9f), QColor(0xc0, 0x30, 0x30), QColor(0x2e, 0x8b, 0x3a)};
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
  };
  // Stacked, each trace shows its colour; normalised and stacked too.
  for (const QStringList& options : {QStringList{QStringLiteral("--offset")},
                                     QStringList{QStringLiteral("--offset"), QStringLiteral("--normalise")}}) {
    SCOPED_TRACE(options.join(u' ').toStdString());
    ASSERT_EQ(plot(files + options + QStringList{QStringLiteral("--png"), out("three.png"), QStringLiteral("--size"),
                                                 QStringLiteral("1000x700")}),
              kExitOk)
        << io_.err;
    const QImage image(out("three.png"));
    ASSERT_EQ(image.size(), QSize(1000, 700));
    int counts[3] = {0, 0, 0};
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        for (int c = 0; c < 3; ++c) counts[c] += near(image.pixelColor(x, y), colours[c]);
    for (int c = 0; c < 3; ++c) EXPECT_GT(counts[c], 300) << "trace " << c;
  }
  // As drawn: three series in the three colours, a legend entry naming each file and sample.
  ASSERT_EQ(plot(files + QStringList{QStringLiteral("--svg"), out("three.svg")}), kExitOk) << io_.err;
  const QByteArray svg = test::readAll(out("three.svg"));
  // (The SVG writes a text in runs of one font: the file's name and the sample apart.)
  for (const char* legend : {"sample1_without.stg — ", "Проба 1, без патрона", "sample2_without.stg — ",
                             "Проба 2, без патрона", "sample3_without.stg — ", "Проба 3, без патрона"})
    EXPECT_TRUE(svg.contains(">" + QByteArray(legend) + "</text>")) << legend;
  for (const char* stroke : {"stroke=\"#1f5f9f\"", "stroke=\"#c03030\"", "stroke=\"#2e8b3a\""})
    EXPECT_TRUE(svg.contains(stroke)) << stroke;

  // A file with no chromatogram among them: the others drawn, exit status 1.
  QFile text(out("text.stg"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("no chromatogram");
  text.close();
  EXPECT_EQ(plot({files[0], out("text.stg"), QStringLiteral("--png"), out("two.png")}), kExitFailure);
  EXPECT_NE(io_.err.find("text.stg"), std::string::npos) << io_.err;
  EXPECT_FALSE(QImage(out("two.png")).isNull());
}

TEST_F(PlotCommandTest, ADamagedFileIsDrawnWithExitStatusOne) {
  const QString damaged = out("damaged.stg");
  ASSERT_TRUE(stgwrite::writeCompoundFile(damaged, stgwrite::chromatogramStreams(test::viewerChromatogram()),
                                          {512, stgwrite::Damage::Truncated, QStringLiteral("Passport")}));
  EXPECT_EQ(plot({damaged, QStringLiteral("--png"), out("d.png")}), kExitFailure);
  EXPECT_NE(io_.err.find("could not be read completely"), std::string::npos) << io_.err;
  EXPECT_FALSE(QImage(out("d.png")).isNull());

  QFile text(out("text.stg"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("no chromatogram");
  text.close();
  EXPECT_EQ(plot({out("text.stg"), QStringLiteral("--png"), out("t.png")}), kExitFailure);
  EXPECT_NE(io_.err.find("was not drawn"), std::string::npos) << io_.err;
  EXPECT_FALSE(QFile::exists(out("t.png")));
}

TEST_F(PlotCommandTest, UsageErrorsExitWithTwo) {
  const QString png = out("u.png");
  const std::vector<QStringList> cases = {
      {},
      {stg_},
      {stg_, QStringLiteral("--png")},
      {stg_, QStringLiteral("--png"), png, QStringLiteral("--svg"), png},
      {stg_, QString(), QStringLiteral("--png"), png},
      {stg_, QStringLiteral("--png"), png, QStringLiteral("--size")},
      {stg_, QStringLiteral("--png"), png, QStringLiteral("--size"), QStringLiteral("1200")},
      {stg_, QStringLiteral("--png"), png, QStringLiteral("--size"), QStringLiteral("99999x600")},
      {stg_, QStringLiteral("--png"), png, QStringLiteral("--size"), QStringLiteral("10x10")},
      {stg_, QStringLiteral("--png"), png, QStringLiteral("--size"), QStringLiteral("800x600"), QStringLiteral("--size"),
       QStringLiteral("800x600")},
      {stg_, QStringLiteral("--png"), png, QStringLiteral("--dpi"), QStringLiteral("300")},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    EXPECT_EQ(plot(args), kExitUsage);
    EXPECT_NE(io_.err.find("plot:"), std::string::npos) << io_.err;
  }
  EXPECT_FALSE(QFile::exists(png));
}

// A picture that cannot be written (a full disk, a file-size limit, a read-only file) is
// exit status 1 with the reason, and the earlier picture stays as it was.
TEST_F(PlotCommandTest, APictureThatCannotBeWrittenKeepsTheEarlierOne) {
  for (const char* format : {"--png", "--svg"}) {
    SCOPED_TRACE(format);
    const QString picture = out("earlier");
    {
      QFile f(picture);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("the earlier picture");
    }
    EXPECT_EQ(plot({stg_, QString::fromLatin1(format), QStringLiteral("/dev/full")}), kExitFailure);
    EXPECT_NE(io_.err.find("на диске нет места"), std::string::npos) << io_.err;

    ASSERT_EQ(::chmod(QFile::encodeName(picture).constData(), 0444), 0);
    EXPECT_EQ(plot({stg_, QString::fromLatin1(format), picture}), kExitFailure);
    EXPECT_NE(io_.err.find("доступен только для чтения"), std::string::npos) << io_.err;
    ASSERT_EQ(::chmod(QFile::encodeName(picture).constData(), 0644), 0);

    // The program itself under a file-size limit: it ignores the limit's signal, so the
    // write fails as on a full disk.
    QProcess limited;
    limited.start(QStringLiteral("prlimit"), {QStringLiteral("--fsize=1000"), QStringLiteral(MIRELKA_CLI_PROGRAM),
                                              QStringLiteral("plot"), stg_, QString::fromLatin1(format), picture});
    ASSERT_TRUE(limited.waitForFinished(120000));
    EXPECT_EQ(limited.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(limited.exitCode(), kExitFailure);
    EXPECT_TRUE(QString::fromUtf8(limited.readAllStandardError()).contains(QStringLiteral("превысил допустимый размер")));
    QFile f(picture);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the earlier picture"));
    f.close();
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // run.stg and the picture
    QFile::remove(picture);
  }
}

}  // namespace
}  // namespace mirelka::cli
