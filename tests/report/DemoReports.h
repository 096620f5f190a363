#pragma once

// The demo day calculated by mirelka-cli calc with its three reports written (the page, the
// ODT and the report data), and mirelka-cli verify run on them: the fixture of the tests of
// the traceability part and of verify.
#include "cli/Cli.h"
#include "demodata/DemoData.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace mirelka::test {

class DemoReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    ASSERT_TRUE(demo::writeDemoDay(dir.path(), day, error)) << error.toStdString();
    publicDir = std::make_unique<ScopedEnv>("PUBLIC", dir.path().toUtf8());
  }
  // The demo day calculated with its reports written: the page, the ODT and the data.
  void writeReports(const QString& pressureAn = QStringLiteral("752"), const QStringList& extra = {}) {
    QStringList args{QStringLiteral("calc")};
    for (const QString& f : day.calibration) args << QStringLiteral("--calibration") << f;
    for (const QString& f : day.withoutCartridge) args << QStringLiteral("--without") << f;
    for (const QString& f : day.withCartridge) args << QStringLiteral("--with") << f;
    args << QStringLiteral("--pressure-grad") << QStringLiteral("748,5") << QStringLiteral("--pressure-an")
         << pressureAn << QStringLiteral("--mode") << QStringLiteral("1") << QStringLiteral("--now")
         << QStringLiteral("2026-12-14T17:05:00") << QStringLiteral("--html") << html << QStringLiteral("--odt") << odt
         << QStringLiteral("--report-xml") << xml << extra;
    cli::Io io;
    ASSERT_EQ(cli::run(args, io), cli::kExitOk) << io.err;
    calcErr = QString::fromStdString(io.err);
    calcLines = QString::fromStdString(io.out).split(u'\n', Qt::SkipEmptyParts);
  }
  cli::Io verify(const QString& report, int expected, bool json = false) {
    cli::Io io;
    QStringList args{QStringLiteral("verify"), report};
    if (json) args << QStringLiteral("--json");
    EXPECT_EQ(cli::run(args, io), expected) << report.toStdString() << "\n" << io.out << io.err;
    return io;
  }
  QJsonObject verifyJson(const QString& report, int expected) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(verify(report, expected, true).out)).object();
  }

  TempDir dir;
  demo::DemoDay day;
  std::unique_ptr<ScopedEnv> publicDir;
  QString html = dir.file(QStringLiteral("report.html"));
  QString odt = dir.file(QStringLiteral("report.odt"));
  QString xml = dir.file(QStringLiteral("report.xml"));
  QStringList calcLines;
  QString calcErr;
};

}  // namespace mirelka::test
