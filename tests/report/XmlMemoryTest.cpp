// The reports when libxml2 and libxslt run out of memory: their allocator (xmlMemSetup)
// fails the N-th allocation after the start of a report, over a range of N from the first
// allocation of the report to beyond its last. Every report is then either whole, the same
// as the one written without the failure (which verifies), or not written at all with the
// reason told, the earlier file kept; never a report with a value, a name or a file left
// out. Each N runs in a child process of its own: at a few allocations of an XPath
// evaluation libxml2 2.9 and libxslt 1.1 dereference the null they got themselves (a crash
// inside the library, which no caller can prevent); there too no report is written and
// the earlier file is kept, which is what is checked of them.
#include "calc/CCalcSet.h"
#include "components/ComponentTable.h"
#include "demodata/DemoData.h"
#include "platform/NumericConventions.h"
#include "report/OdtDocument.h"
#include "report/OdtReport.h"
#include "report/ReportData.h"
#include "report/Verify.h"
#include "support/TestSupport.h"
#include "velmora/Velmora.h"

#include <QFile>

#include <libxml/xmlmemory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using namespace mirelka;

namespace {

// libxml2's allocator while a test runs: the C library's, failing at its N-th call.
long g_calls = 0;
long g_failAt = -1;  // -1: never

bool allocationFails() { return g_failAt >= 0 && g_calls++ == g_failAt; }
void* failingMalloc(size_t size) { return allocationFails() ? nullptr : std::malloc(size); }
void* failingRealloc(void* block, size_t size) { return allocationFails() ? nullptr : std::realloc(block, size); }
char* failingStrdup(const char* text) { return allocationFails() ? nullptr : ::strdup(text); }

// Installs the failing allocator for the program's life (memory of either allocator is
// freed with free, so the two mix), counting but never failing until asked.
void installFailingAllocator() {
  static const bool installed = [] {
    return xmlMemSetup(std::free, failingMalloc, failingRealloc, failingStrdup) == 0;
  }();
  ASSERT_TRUE(installed);
}

// A report's content: an ODT package's parts (its entries carry the moment they were
// written), any other file's bytes.
QByteArray reportContent(const QString& path) {
  if (!path.endsWith(QStringLiteral(".odt"))) return test::readAll(path);
  std::vector<velmora::Part> parts;
  if (velmora::readPackage(path, parts) != velmora::kOk) return test::readAll(path);
  QByteArray content("parts:");
  for (const velmora::Part& p : parts) content += '\n' + p.first.toUtf8() + '\n' + p.second;
  return content;
}

// Where two reports part, with some text of each from there, for a failure's message.
std::string firstDifference(const QByteArray& a, const QByteArray& b) {
  qsizetype at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const qsizetype from = std::max<qsizetype>(0, at - 40);
  return "byte " + std::to_string(at) + "\n  written: " + a.mid(from, 160).toStdString() +
         "\n  clean:   " + b.mid(from, 160).toStdString();
}

class XmlMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installFailingAllocator();
    QString error;
    ASSERT_TRUE(demo::writeDemoDay(dir.path(), day, error)) << error.toStdString();
    ComponentTable table;
    table.setSourcePath(day.componentTable);
    ASSERT_TRUE(table.Load());
    set.results.BuildFrom(table, true);
    for (const QString& f : day.calibration) ASSERT_TRUE(set.AddCalibration(f).added);
    for (const QString& f : day.withoutCartridge) ASSERT_TRUE(set.AddAnalysis(ChromatogramGroup::WithoutCartridge, f).added);
    for (const QString& f : day.withCartridge) ASSERT_TRUE(set.AddAnalysis(ChromatogramGroup::WithCartridge, f).added);
    set.SetPressureGradText(QStringLiteral("748,5"));
    set.SetPressureAnText(QStringLiteral("752"));
    set.SetMode(1);
    set.Recalculate();
    ASSERT_TRUE(set.outcome.calculated);
  }
  void TearDown() override { g_failAt = -1; }

  // Writes one report with its `failAt`-th allocation failing (-1: none): true when it was
  // written, false with the reason.
  using Writer = std::function<bool(const QString& path, QString& reason)>;
  bool writeWith(const Writer& write, const QString& path, long failAt, QString& reason, long* calls = nullptr) {
    reason.clear();
    g_calls = 0;
    g_failAt = failAt;
    const bool written = write(path, reason);
    g_failAt = -1;
    if (calls) *calls = g_calls;
    return written;
  }
  // The same in a child process: what became of it.
  enum class Outcome { Written, RefusedWithReason, RefusedWithoutReason, Crashed };
  Outcome writeInChild(const Writer& write, const QString& path, long failAt) {
    const pid_t child = ::fork();
    if (child == 0) {
      QString reason;
      if (writeWith(write, path, failAt, reason)) ::_exit(0);
      ::_exit(reason.isEmpty() ? 2 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return Outcome::Crashed;
    if (!WIFEXITED(status)) return Outcome::Crashed;
    switch (WEXITSTATUS(status)) {
      case 0: return Outcome::Written;
      case 1: return Outcome::RefusedWithReason;
      default: return Outcome::RefusedWithoutReason;
    }
  }

  // The rule over N from the first allocation to beyond the last one: every one of the
  // first 16 and from the last 16 on, a stride through the middle ones (about 180 runs a
  // report, each a process).
  void checkEveryAllocationFailing(const char* what, const Writer& write, const QString& name) {
    SCOPED_TRACE(what);
    const QString clean = dir.file(QStringLiteral("clean-") + name);
    QString reason;
    long total = 0;
    ASSERT_TRUE(writeWith(write, clean, 1L << 40, reason, &total)) << reason.toStdString();
    ASSERT_GT(total, 0) << "no allocation of libxml2 counted";
    const QByteArray cleanContent = reportContent(clean);
    const Verification v = verifyReport(clean);
    ASSERT_TRUE(v.verified) << v.problem.toStdString();

    const QString out = dir.file(name);
    const QByteArray earlier("the earlier report, kept");
    const long stride = std::max(1L, total / 100);
    std::map<Outcome, int> outcomes;
    // Beyond the last allocation too: the count varies a little from run to run (libxml2's
    // dictionaries are seeded at random).
    const long last = total + 64;
    for (long n = 0; n <= last; n += (n < 16 || n + 16 > total) ? 1 : stride) {
      {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(earlier);
      }
      const Outcome outcome = writeInChild(write, out, n);
      ++outcomes[outcome];
      if (outcome == Outcome::Written) {
        const QByteArray written = reportContent(out);
        EXPECT_TRUE(written == cleanContent) << "written with allocation " << n << " of " << total
                                             << " failing, differing from the clean report from: "
                                             << firstDifference(written, cleanContent);
      } else {
        EXPECT_NE(outcome, Outcome::RefusedWithoutReason) << "no reason told with allocation " << n << " failing";
        EXPECT_EQ(test::readAll(out), earlier) << "the earlier report not kept with allocation " << n << " failing";
      }
    }
    // The range reached both sides: failures told, and past the last allocation a whole
    // report.
    EXPECT_GT(outcomes[Outcome::RefusedWithReason], 0);
    EXPECT_GT(outcomes[Outcome::Written], 0);
    std::printf("%s: %ld allocations; %d runs written whole, %d refused with the reason, %d crashed in libxml2/libxslt\n",
                what, total, outcomes[Outcome::Written], outcomes[Outcome::RefusedWithReason], outcomes[Outcome::Crashed]);
  }

  test::TempDir dir;
  demo::DemoDay day;
  CCalcSet set;
  ReportSettings settings;
  const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(16, 30));
  NumericConventionGuard conventions;
};

TEST_F(XmlMemoryTest, HtmlReportIsWholeOrNotWritten) {
  checkEveryAllocationFailing(
      "html",
      [this](const QString& path, QString& reason) {
        return writeHtmlReport(set, settings, now, htmlStyleSheetPath(), path, false, &reason) == 0;
      },
      QStringLiteral("report.html"));
}

TEST_F(XmlMemoryTest, ReportDataIsWholeOrNotWritten) {
  checkEveryAllocationFailing(
      "report data",
      [this](const QString& path, QString& reason) {
        const WriteOutcome written = writeReportData(set, settings, now, path);
        reason = written.message;
        return written.ok;
      },
      QStringLiteral("report.xml"));
}

TEST_F(XmlMemoryTest, OdtReportIsWholeOrNotWritten) {
  checkEveryAllocationFailing(
      "odt",
      [this](const QString& path, QString& reason) {
        return writeOdtReport(set, settings, now, odtTemplatePath(), path, false, &reason) == velmora::kOk;
      },
      QStringLiteral("report.odt"));
}

}  // namespace
