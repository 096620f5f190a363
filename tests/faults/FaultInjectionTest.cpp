// The command line under injected faults of the system: mirelka-cli calc, scan, history
// and verify of the demo day, each run with one call of the C library failing (libfiu's
// POSIX preload library), against the same run without faults. The rule for every run:
// - exit 0 only with the clean run's result (its output, and reports equal to the clean
//   run's, which verify);
// - otherwise a failure (exit 1, or 2 for a report verify cannot read) with a message
//   naming the path, and every report at its path either the earlier one, unchanged, or
//   the clean run's whole: never one made from data that was not read;
// - verify never blames a report or a recorded file for what it could not read: no
//   "changed", "missing", "differs" or "no Mirelka report" (nothing changed).
// history has a rule of its own: a folder or file below the root it could not read is
// skipped with its reason (the root failing fails it), so it may succeed with a result
// that differs from the clean one only in what it names as skipped for the system's reason.
//
// Two forms of fault:
// - fiu-run's deterministic form, `enable name=POINT,onetime`: the first call through the
//   point fails (usually the first file the command reads);
// - the N-th call through a point fails (with EIO), by the project's preload library
//   libmirelka_faultatcall on libfiu's control API, so that later reads are reached too:
//   a chromatogram's container, its fingerprint, the style sheet, the template, a report
//   verify reads, a folder listing in the middle of a tree.
// Where fiu-run (Debian's fiu-utils) is missing the tests say so and skip.
//
// libfiu cannot fail every call the program makes: it has no statx (the chromatogram's
// opening), flock (the lock of chromatograms and the component table), fchmod or
// renameat2. Those paths are tested without it: a directory or a file held by another
// opening where a chromatogram is expected (CalcSetTest), a table locked by another process
// (SharedTableTest), read-only outputs (ReportOutputTest).
#include "components/TableFile.h"
#include "demodata/DemoData.h"
#include "velmora/Velmora.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>

using mirelka::test::readAll;
using mirelka::test::TempDir;

namespace {

const QString kCli = QStringLiteral(MIRELKA_CLI_PROGRAM);
const QString kFaultAtCall = QStringLiteral(MIRELKA_FAULT_AT_CALL);      // empty when not built
const QString kPosixPreload = QStringLiteral(MIRELKA_FIU_POSIX_PRELOAD);  // empty when not found

struct CliRun {
  int status = -1;
  bool crashed = false;
  QByteArray out;
  QString err;
};

// A report's content: an ODT package's parts (its entries carry the moment they were
// written, which no two runs share), any other file's bytes.
QByteArray reportContent(const QString& path) {
  if (!path.endsWith(QStringLiteral(".odt"))) return readAll(path);
  std::vector<velmora::Part> parts;
  if (velmora::readPackage(path, parts) != velmora::kOk) return readAll(path);
  QByteArray content("parts:");
  for (const velmora::Part& p : parts) content += '\n' + p.first.toUtf8() + '\n' + p.second;
  return content;
}

// How one run fails a call.
struct Fault {
  QString point;
  int call = 0;  // 0: fiu-run's onetime form (the first call); N: the N-th call, with `error`
  int error = EIO;
  QString text() const {
    return call == 0 ? point + QStringLiteral(" (onetime)")
                     : QStringLiteral("%1@%2 (errno %3)")
                           .arg(point)
                           .arg(call)
                           .arg(point.startsWith(QStringLiteral("libc/mm/")) ? ENOMEM : error);
  }
};

// The demo day, and the clean run of every command: shared by the tests of this program.
class Demo {
 public:
  Demo() {
    root = dir.path();
    QString error;
    written = mirelka::demo::writeDemoDay(root, day, error);
    EXPECT_TRUE(written) << error.toStdString();
    out = QDir(root).filePath(QStringLiteral("out"));
    QDir().mkpath(out);
  }

  QStringList calcArgs() const {
    QStringList args{QStringLiteral("calc")};
    for (const QString& f : day.calibration) args << QStringLiteral("--calibration") << f;
    for (const QString& f : day.withoutCartridge) args << QStringLiteral("--without") << f;
    for (const QString& f : day.withCartridge) args << QStringLiteral("--with") << f;
    args << QStringLiteral("--pressure-grad") << QStringLiteral("748,5") << QStringLiteral("--pressure-an")
         << QStringLiteral("752") << QStringLiteral("--mode") << QStringLiteral("1") << QStringLiteral("--now")
         << QStringLiteral("2026-12-14T16:30:00");
    for (const auto& [option, name] : reports()) args << option << report(name);
    return args;
  }
  // The reports calc writes: option and file name.
  static std::vector<std::pair<QString, QString>> reports() {
    return {{QStringLiteral("--html"), QStringLiteral("report.html")},
            {QStringLiteral("--odt"), QStringLiteral("report.odt")},
            {QStringLiteral("--report-xml"), QStringLiteral("report.xml")},
            {QStringLiteral("--odt-xml"), QStringLiteral("report-odt.xml")}};
  }
  QString report(const QString& name) const { return QDir(out).filePath(name); }
  QString dayFolder() const { return QFileInfo(day.calibration.front()).absolutePath(); }
  QString chromatograms() const { return QFileInfo(dayFolder()).absolutePath(); }
  QStringList scanArgs() const { return {QStringLiteral("scan"), dayFolder(), QStringLiteral("--json")}; }
  QStringList historyArgs() const { return {QStringLiteral("history"), chromatograms(), QStringLiteral("--json")}; }
  // verify reads a copy of the clean reports, kept apart from calc's outputs.
  QString verified(const QString& name) const { return QDir(root).filePath(QStringLiteral("signed-") + name); }

  TempDir dir;
  QString root;
  QString out;
  mirelka::demo::DemoDay day;
  bool written = false;
};

QProcessEnvironment baseEnvironment(const Demo& demo) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PUBLIC"), demo.root);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(demo.root).filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.remove(QStringLiteral("LD_PRELOAD"));
  return env;
}

// Runs the program. libfiu's POSIX library can deadlock by itself in a program with
// threads (its lock and the dynamic linker's, taken in turn by two threads when one loads
// a library as another first enters libfiu): a run that does not end within 30 seconds is
// run once more, and only a second one that does not end is a hang of the program.
CliRun start(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  CliRun r;
  for (int attempt = 0; attempt < 2; ++attempt) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(30'000)) {
      p.kill();
      p.waitForFinished();
      r.crashed = true;
      r.err = QStringLiteral("(no end within 30 seconds, twice)");
      continue;
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  return r;
}

CliRun clean(const Demo& demo, const QStringList& args) { return start(kCli, args, baseEnvironment(demo)); }

CliRun faulted(const Demo& demo, const QStringList& args, const Fault& fault) {
  QProcessEnvironment env = baseEnvironment(demo);
  if (fault.call == 0) {
    return start(QStringLiteral("fiu-run"),
                 QStringList{QStringLiteral("-x"), QStringLiteral("-f"), QString(), QStringLiteral("-c"),
                             QStringLiteral("enable name=%1,onetime").arg(fault.point), kCli} +
                     args,
                 env);
  }
  // The project's library first: libfiu's POSIX library, listed after it, is set up first.
  env.insert(QStringLiteral("LD_PRELOAD"), kFaultAtCall + u' ' + kPosixPreload);
  // An allocation fails only with ENOMEM, as malloc and realloc do.
  const int error = fault.point.startsWith(QStringLiteral("libc/mm/")) ? ENOMEM : fault.error;
  env.insert(QStringLiteral("MIRELKA_FAULTS"), QStringLiteral("%1@%2:%3").arg(fault.point).arg(fault.call).arg(error));
  return start(kCli, args, env);
}

// How many calls go through each point in a clean run (counted by the same library).
std::map<QString, int> callCounts(const Demo& demo, const QStringList& args, const QStringList& points,
                                  const QString& countsFile, int expectedStatus = 0) {
  QFile::remove(countsFile);
  QProcessEnvironment env = baseEnvironment(demo);
  env.insert(QStringLiteral("LD_PRELOAD"), kFaultAtCall + u' ' + kPosixPreload);
  env.insert(QStringLiteral("MIRELKA_FAULTS"), points.join(u' '));
  env.insert(QStringLiteral("MIRELKA_FAULT_COUNTS"), countsFile);
  const CliRun r = start(kCli, args, env);
  EXPECT_EQ(r.status, expectedStatus) << r.err.toStdString();
  std::map<QString, int> counts;
  for (const QByteArray& line : readAll(countsFile).split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() == 2) counts[QString::fromUtf8(parts[0])] = parts[1].toInt();
  }
  return counts;
}

bool fiuRunAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("fiu-run")).isEmpty(); }
bool faultAtCallAvailable() {
  return fiuRunAvailable() && !kFaultAtCall.isEmpty() && !kPosixPreload.isEmpty() && QFileInfo::exists(kFaultAtCall) &&
         QFileInfo::exists(kPosixPreload);
}

// Whether the text names a path of the run: one of the demo day's, an output, or a file
// beside the program (the style sheet, the template).
bool namesAPath(const QString& text, const Demo& demo) {
  return text.contains(demo.root) || text.contains(QFileInfo(kCli).absolutePath());
}

// The days and limits of a history, and what it skipped.
struct HistoryResult {
  QJsonObject withoutSkipped;
  std::set<QString> skipped;  // "path: reason"
};
HistoryResult historyResult(const QByteArray& json) {
  QJsonObject o = QJsonDocument::fromJson(json).object();
  HistoryResult r;
  for (const QJsonValue& s : o.value(QStringLiteral("skipped")).toArray())
    r.skipped.insert(s.toObject().value(QStringLiteral("path")).toString() + QStringLiteral(": ") +
                     s.toObject().value(QStringLiteral("reason")).toString());
  o.remove(QStringLiteral("skipped"));
  r.withoutSkipped = o;
  return r;
}

// Out of memory, wherever it struck (a library that aborts or crashes on a failed
// allocation included): never a signal or a hang, the command's documented error status,
// and a message that says so.
void expectOutOfMemoryEnd(const CliRun& r, int status) {
  EXPECT_FALSE(r.crashed) << "ended by a signal or no end: " << r.err.toStdString();
  EXPECT_EQ(r.status, status) << r.err.toStdString();
  static const QRegularExpression memory(QStringLiteral("out of memory|Cannot allocate memory|недостаточно памяти"),
                                         QRegularExpression::CaseInsensitiveOption);
  EXPECT_TRUE(r.err.contains(memory)) << "no word of memory: " << r.err.toStdString();
}

class FaultInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = new Demo;
    if (!demo_->written) return;
    // The clean runs.
    cleanCalc_ = new CliRun(clean(*demo_, demo_->calcArgs()));
    ASSERT_EQ(cleanCalc_->status, 0) << cleanCalc_->err.toStdString();
    for (const auto& [option, name] : Demo::reports()) {
      (*cleanReports_)[name] = reportContent(demo_->report(name));
      ASSERT_FALSE((*cleanReports_)[name].isEmpty()) << name.toStdString();
    }
    for (const QString& name : {QStringLiteral("report.html"), QStringLiteral("report.odt")}) {
      ASSERT_TRUE(QFile::copy(demo_->report(name), demo_->verified(name)));
      const CliRun v = clean(*demo_, {QStringLiteral("verify"), demo_->verified(name)});
      ASSERT_EQ(v.status, 0) << v.out.toStdString() << v.err.toStdString();
      (*cleanVerify_)[name] = v.out;
    }
    cleanScan_ = new CliRun(clean(*demo_, demo_->scanArgs()));
    ASSERT_EQ(cleanScan_->status, 0) << cleanScan_->err.toStdString();
    cleanHistory_ = new CliRun(clean(*demo_, demo_->historyArgs()));
    ASSERT_EQ(cleanHistory_->status, 0) << cleanHistory_->err.toStdString();
  }
  static void TearDownTestSuite() {
    delete demo_;
    delete cleanCalc_;
    delete cleanScan_;
    delete cleanHistory_;
    demo_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(demo_ && demo_->written);
    if (!fiuRunAvailable()) GTEST_SKIP() << "fiu-run (Debian's fiu-utils) is not installed: no faults to inject";
  }

  // calc under the fault: the rule of the file's head.
  void checkCalc(const Fault& fault) {
    SCOPED_TRACE(fault.text().toStdString());
    const QByteArray earlier("the earlier report, kept");
    for (const auto& [option, name] : Demo::reports()) {
      QFile f(demo_->report(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(earlier);
    }
    const CliRun r = faulted(*demo_, demo_->calcArgs(), fault);
    for (const auto& [option, name] : Demo::reports()) {
      const QByteArray now = reportContent(demo_->report(name));
      // Whole and the clean one, or the earlier one: nothing between.
      if (r.status == 0 && !r.crashed)
        EXPECT_EQ(now, (*cleanReports_)[name]) << name.toStdString() << " written on success unlike the clean run";
      else
        EXPECT_TRUE(now == earlier || now == (*cleanReports_)[name])
            << name.toStdString() << " neither the earlier report nor a whole one after a failure";
    }
    if (r.status == 0 && !r.crashed) {
      EXPECT_EQ(r.out, cleanCalc_->out) << "success with another result; stderr: " << r.err.toStdString();
      return;
    }
    // No result goes out with a failure but the clean one (a report that could not be
    // written fails a calculation that was right).
    EXPECT_TRUE(r.out.isEmpty() || r.out == cleanCalc_->out) << r.out.toStdString();
    if (fault.point.startsWith(QStringLiteral("libc/mm/"))) return expectOutOfMemoryEnd(r, 1);
    EXPECT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(namesAPath(r.err, *demo_)) << "no path named: " << r.err.toStdString();
  }

  void checkScan(const Fault& fault) {
    SCOPED_TRACE(fault.text().toStdString());
    const CliRun r = faulted(*demo_, demo_->scanArgs(), fault);
    if (r.status == 0 && !r.crashed) {
      EXPECT_EQ(r.out, cleanScan_->out) << "success with another listing; stderr: " << r.err.toStdString();
      return;
    }
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    if (fault.point.startsWith(QStringLiteral("libc/mm/"))) return expectOutOfMemoryEnd(r, 1);
    EXPECT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(demo_->dayFolder())) << "no path named: " << r.err.toStdString();
  }

  void checkHistory(const Fault& fault) {
    SCOPED_TRACE(fault.text().toStdString());
    const CliRun r = faulted(*demo_, demo_->historyArgs(), fault);
    if (r.status == 0 && !r.crashed) {
      if (r.out == cleanHistory_->out) return;
      // Another history only with what could not be read named, with the system's reason.
      const HistoryResult now = historyResult(r.out);
      const HistoryResult before = historyResult(cleanHistory_->out);
      std::vector<QString> added;
      for (const QString& s : now.skipped)
        if (!before.skipped.count(s)) added.push_back(s);
      ASSERT_FALSE(added.empty()) << "success with another history, nothing more skipped:\n" << r.out.toStdString();
      for (const QString& s : added) {
        EXPECT_TRUE(s.startsWith(demo_->chromatograms())) << s.toStdString();
        EXPECT_TRUE(s.contains(QRegularExpression(QStringLiteral("не читается: .+")))) << "no reason: " << s.toStdString();
      }
      return;
    }
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    if (fault.point.startsWith(QStringLiteral("libc/mm/"))) return expectOutOfMemoryEnd(r, 1);
    EXPECT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(demo_->chromatograms())) << "no path named: " << r.err.toStdString();
  }

  void checkVerify(const QString& name, const Fault& fault) {
    SCOPED_TRACE((name + u' ' + fault.text()).toStdString());
    const QString report = demo_->verified(name);
    const CliRun r = faulted(*demo_, {QStringLiteral("verify"), report}, fault);
    const QString out = QString::fromUtf8(r.out);
    // Nothing changed: whatever happens, nothing is blamed for a change.
    static const QRegularExpression blame(QStringLiteral("(^|\n)(changed|missing|differs)\t"));
    EXPECT_FALSE(out.contains(blame)) << "a change said of what could not be read:\n" << out.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("no Mirelka report"))) << r.err.toStdString();
    if (r.status == 0 && !r.crashed) {
      // Verified only when everything was read: the same verdict, line for line, as the
      // clean run's (the component table's rows are proved from the table, so a table that
      // could not be read cannot end verified).
      EXPECT_EQ(out, QString::fromUtf8((*cleanVerify_)[name]));
      return;
    }
    // Out of memory: no verdict, exit 2, also where a library that cannot take a failed
    // allocation ends the program (GLib aborts).
    if (fault.point.startsWith(QStringLiteral("libc/mm/"))) return expectOutOfMemoryEnd(r, 2);
    EXPECT_FALSE(r.crashed) << r.err.toStdString();
    if (r.status == 2) {
      EXPECT_TRUE(r.err.contains(QStringLiteral("cannot read")) && r.err.contains(report)) << r.err.toStdString();
    } else {
      EXPECT_EQ(r.status, 1) << r.err.toStdString();
      // A recorded file (a chromatogram or the component table) the system could not read,
      // named with the reason.
      EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("unreadable\t(component table )?") +
                                                  QRegularExpression::escape(demo_->root) +
                                                  QStringLiteral("[^\n]*: cannot read: .+"))))
          << out.toStdString();
      EXPECT_TRUE(out.endsWith(QStringLiteral("NOT verified\n"))) << out.toStdString();
    }
  }

  // The N-th calls to fail through a point: every one up to `every` calls, else that many
  // spread evenly over all of them (the suite's time stays in seconds).
  std::vector<int> callsToFail(const std::map<QString, int>& counts, const QString& point, int most) {
    const auto found = counts.find(point);
    const int total = found == counts.end() ? 0 : found->second;
    std::vector<int> calls;
    if (total <= most) {
      for (int n = 1; n <= total; ++n) calls.push_back(n);
    } else {
      for (int i = 0; i < most; ++i) calls.push_back(1 + static_cast<int>(static_cast<long long>(i) * (total - 1) / (most - 1)));
    }
    return calls;
  }
  void requireFaultAtCall() {
    if (!faultAtCallAvailable())
      GTEST_SKIP() << "libmirelka_faultatcall or libfiu's fiu_posix_preload.so is not there (libfiu-dev missing at "
                      "build time?): no fault at a chosen call";
  }
  QString countsFile() const { return QDir(demo_->root).filePath(QStringLiteral("fault-counts.txt")); }

  static Demo* demo_;
  static CliRun* cleanCalc_;
  static CliRun* cleanScan_;
  static CliRun* cleanHistory_;
  static std::map<QString, QByteArray>* cleanReports_;
  static std::map<QString, QByteArray>* cleanVerify_;
};

Demo* FaultInjection::demo_ = nullptr;
CliRun* FaultInjection::cleanCalc_ = nullptr;
CliRun* FaultInjection::cleanScan_ = nullptr;
CliRun* FaultInjection::cleanHistory_ = nullptr;
std::map<QString, QByteArray>* FaultInjection::cleanReports_ = new std::map<QString, QByteArray>;
std::map<QString, QByteArray>* FaultInjection::cleanVerify_ = new std::map<QString, QByteArray>;

const QStringList kOnetimePoints = {QStringLiteral("posix/io/rw/read"),    QStringLiteral("posix/io/rw/pread"),
                                    QStringLiteral("posix/io/dir/readdir"), QStringLiteral("posix/io/dir/opendir"),
                                    QStringLiteral("posix/io/oc/open"),     QStringLiteral("libc/mm/malloc")};

TEST_F(FaultInjection, OnetimeFaultsOfEveryCommand) {
  for (const QString& point : kOnetimePoints) {
    const Fault fault{point, 0};
    checkCalc(fault);
    checkScan(fault);
    checkHistory(fault);
    checkVerify(QStringLiteral("report.html"), fault);
    checkVerify(QStringLiteral("report.odt"), fault);
  }
}

TEST_F(FaultInjection, CalcWithEveryReadFailingInTurn) {
  requireFaultAtCall();
  const QStringList points = {QStringLiteral("posix/io/rw/read"), QStringLiteral("posix/io/rw/pread"),
                              QStringLiteral("posix/io/oc/open")};
  const std::map<QString, int> counts = callCounts(*demo_, demo_->calcArgs(), points, countsFile());
  for (const QString& point : points) {
    ASSERT_GT(counts.count(point) ? counts.at(point) : 0, 0) << point.toStdString();
    for (int call : callsToFail(counts, point, 24)) checkCalc({point, call});
  }
}

TEST_F(FaultInjection, CalcOutOfMemoryInTurn) {
  requireFaultAtCall();
  const std::map<QString, int> counts =
      callCounts(*demo_, demo_->calcArgs(), {QStringLiteral("libc/mm/malloc")}, countsFile());
  for (int call : callsToFail(counts, QStringLiteral("libc/mm/malloc"), 12)) checkCalc({QStringLiteral("libc/mm/malloc"), call});
}

// Allocations failing in turn through every command that reads chromatograms or makes a
// report: libgsf's GLib (which aborts on a failed g_malloc, and whose one-time set-up once
// waited on its own lock), libxml2 and libxslt (which can crash on what they could not
// allocate). Each run ends with its result, or with the command's error status and a word
// of memory: never a signal, never a hang (30 s), never a damaged file blamed.
TEST_F(FaultInjection, OutOfMemoryAtChosenCallsOfEveryCommand) {
  requireFaultAtCall();
  struct Command {
    const char* what;
    QStringList args;
    int status;  // the documented error status
  };
  const QString html = QDir(demo_->out).filePath(QStringLiteral("memory.html"));
  const Command commands[] = {
      {"dump", {QStringLiteral("dump"), demo_->day.calibration.front(), QStringLiteral("--json")}, 1},
      {"history", demo_->historyArgs(), 1},
      {"verify", {QStringLiteral("verify"), demo_->verified(QStringLiteral("report.odt"))}, 2},
      {"calc --html", [&] {
         QStringList args = demo_->calcArgs().mid(0, demo_->calcArgs().indexOf(QStringLiteral("--html")));
         return args << QStringLiteral("--html") << html;
       }(), 1},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.what);
    const CliRun cleanRun = clean(*demo_, c.args);
    ASSERT_EQ(cleanRun.status, 0) << cleanRun.err.toStdString();
    for (const QString& point : {QStringLiteral("libc/mm/malloc"), QStringLiteral("libc/mm/realloc")}) {
      const std::map<QString, int> counts = callCounts(*demo_, c.args, {point}, countsFile());
      if (point.endsWith(QStringLiteral("malloc"))) ASSERT_GT(counts.count(point) ? counts.at(point) : 0, 100);
      for (int call : callsToFail(counts, point, point.endsWith(QStringLiteral("malloc")) ? 16 : 4)) {
        const Fault fault{point, call};
        SCOPED_TRACE(fault.text().toStdString());
        const CliRun r = faulted(*demo_, c.args, fault);
        // A damaged file blamed for memory that ran out: never.
        EXPECT_FALSE(QString::fromUtf8(r.out).contains(QStringLiteral("повреждён")) ||
                     r.err.contains(QStringLiteral("повреждён")))
            << r.out.toStdString() << r.err.toStdString();
        if (r.status == 0 && !r.crashed) {
          if (c.status == 1 && c.args.front() != QStringLiteral("history")) EXPECT_EQ(r.out, cleanRun.out);
          continue;
        }
        expectOutOfMemoryEnd(r, c.status);
      }
    }
  }
}

TEST_F(FaultInjection, VerifyWithEveryReadFailingInTurn) {
  requireFaultAtCall();
  const QStringList points = {QStringLiteral("posix/io/rw/read"), QStringLiteral("posix/io/rw/pread"),
                              QStringLiteral("posix/io/oc/open"), QStringLiteral("libc/mm/malloc")};
  for (const QString& name : {QStringLiteral("report.html"), QStringLiteral("report.odt")}) {
    const QStringList args{QStringLiteral("verify"), demo_->verified(name)};
    const std::map<QString, int> counts = callCounts(*demo_, args, points, countsFile());
    for (const QString& point : points)
      for (int call : callsToFail(counts, point, point.startsWith(QStringLiteral("libc/")) ? 6 : 12))
        checkVerify(name, {point, call});
  }
}

// An opening that fails with ENOENT while the file is there (a network share's passing fault)
// is an error of the system: verify calls no recorded file missing for it, and recomputes
// nothing without it (the rule of checkVerify: never "missing", "changed" or "differs").
TEST_F(FaultInjection, VerifyWithOpeningsFailingWithNoSuchFile) {
  requireFaultAtCall();
  const QString point = QStringLiteral("posix/io/oc/open");
  for (const QString& name : {QStringLiteral("report.html"), QStringLiteral("report.odt")}) {
    const std::map<QString, int> counts =
        callCounts(*demo_, {QStringLiteral("verify"), demo_->verified(name)}, {point}, countsFile());
    for (int call : callsToFail(counts, point, 40)) checkVerify(name, {point, call, ENOENT});
  }
}

// A report naming one chromatogram a hundred times, by its path and by another path to the
// same file, costs verify no more reads than the report naming it once: each recorded file is
// read (and hashed, from the same bytes) once. Counted by the fault library's counter.
TEST_F(FaultInjection, VerifyReadsEachRecordedFileOnceHoweverOftenNamed) {
  requireFaultAtCall();
  const QString data = demo_->verified(QStringLiteral("report.xml"));
  QFile::remove(data);
  ASSERT_TRUE(QFile::copy(demo_->report(QStringLiteral("report.xml")), data));
  QByteArray hostile = readAll(data);
  const QString first = demo_->day.calibration.front();
  const QByteArray start = "<file><group>calibration</group><path>" + first.toUtf8() + "</path>";
  const qsizetype at = hostile.indexOf(start);
  ASSERT_GE(at, 0);
  const QByteArray entry = hostile.mid(at, hostile.indexOf("</file>", at) + 7 - at);
  // The same path in the other groups, and another path to the same file.
  const QString other = QFileInfo(first).absolutePath() + QStringLiteral("/./") + QFileInfo(first).fileName();
  QByteArray more;
  for (int i = 0; i < 50; ++i) {
    more += QByteArray(entry).replace("<group>calibration</group>", "<group>with</group>");
    more += QByteArray(entry).replace("<path>" + first.toUtf8() + "</path>", "<path>" + other.toUtf8() + "</path>");
  }
  hostile.insert(at + entry.size(), more);
  const QString hostilePath = QDir(demo_->root).filePath(QStringLiteral("hostile.xml"));
  {
    QFile f(hostilePath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(hostile), hostile.size());
  }
  const QStringList points = {QStringLiteral("posix/io/rw/read"), QStringLiteral("posix/io/rw/pread")};
  const std::map<QString, int> once = callCounts(*demo_, {QStringLiteral("verify"), data}, points, countsFile());
  const std::map<QString, int> hundred =
      callCounts(*demo_, {QStringLiteral("verify"), hostilePath}, points, countsFile(), 1);  // another document
  const auto reads = [](const std::map<QString, int>& counts) {
    int n = 0;
    for (const auto& [point, count] : counts) n += count;
    return n;
  };
  ASSERT_GT(reads(once), 0);
  // The larger report itself takes a few more reads; a hundred readings of the file, a hundred.
  EXPECT_LT(reads(hundred) - reads(once), 20) << reads(once) << " reads for the report naming it once";
}

TEST_F(FaultInjection, ScanAndHistoryWithListingsAndReadsFailingInTurn) {
  requireFaultAtCall();
  const QStringList points = {QStringLiteral("posix/io/rw/pread"), QStringLiteral("posix/io/oc/open"),
                              QStringLiteral("posix/io/dir/opendir"), QStringLiteral("posix/io/dir/readdir")};
  const std::map<QString, int> scanCounts = callCounts(*demo_, demo_->scanArgs(), points, countsFile());
  for (const QString& point : points)
    for (int call : callsToFail(scanCounts, point, 8)) checkScan({point, call});
  // The history opens each folder by its name in its parent (openat, then fdopendir).
  const QStringList historyPoints = {QStringLiteral("posix/io/rw/pread"), QStringLiteral("posix/io/oc/open"),
                                     QStringLiteral("posix/io/dir/fdopendir"), QStringLiteral("posix/io/dir/readdir")};
  const std::map<QString, int> historyCounts = callCounts(*demo_, demo_->historyArgs(), historyPoints, countsFile());
  for (const QString& point : historyPoints) {
    ASSERT_GT(historyCounts.count(point) ? historyCounts.at(point) : 0, 0) << point.toStdString();
    for (int call : callsToFail(historyCounts, point, 8)) checkHistory({point, call});
  }
}

// A library the programs open when first needed (libzip for packages, libcrypto for the
// SHA-256) that cannot be loaded, a damaged installation of it found first: the work that
// needs it fails with the library named, as a read the system could not make does, and
// what does not need it goes on as in the clean run. Nothing that needs it passes.
TEST_F(FaultInjection, ALibraryOpenedWhenNeededThatCannotBeLoaded) {
  const QByteArray earlier("the earlier report, kept");
  for (const char* soname : {MIRELKA_LIBZIP_SONAME, MIRELKA_LIBCRYPTO_SONAME}) {
    SCOPED_TRACE(soname);
    const bool hashes = QByteArray(soname).startsWith("libcrypto");
    TempDir broken;
    QFile damaged(QDir(broken.path()).filePath(QString::fromLatin1(soname)));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a library");
    damaged.close();
    QProcessEnvironment env = baseEnvironment(*demo_);
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), broken.path());
    for (const auto& [option, name] : Demo::reports()) {
      QFile f(demo_->report(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(earlier);
    }
    const CliRun calc = start(kCli, demo_->calcArgs(), env);
    EXPECT_FALSE(calc.crashed);
    EXPECT_EQ(calc.status, 1) << calc.err.toStdString();
    EXPECT_TRUE(calc.err.contains(QString::fromLatin1(soname))) << calc.err.toStdString();
    for (const auto& [option, name] : Demo::reports()) {
      const QByteArray now = reportContent(demo_->report(name));
      EXPECT_TRUE(now == earlier || now == (*cleanReports_)[name]) << name.toStdString();
    }
    // Without the SHA-256 no report is written at all; without libzip no ODT document.
    EXPECT_EQ(readAll(demo_->report(QStringLiteral("report.odt"))), earlier);
    if (hashes) {
      EXPECT_EQ(readAll(demo_->report(QStringLiteral("report.html"))), earlier);
    }
    for (const QString& name : {QStringLiteral("report.html"), QStringLiteral("report.odt")}) {
      SCOPED_TRACE(name.toStdString());
      const CliRun v = start(kCli, {QStringLiteral("verify"), demo_->verified(name)}, env);
      EXPECT_FALSE(v.crashed);
      const bool needed = hashes || name.endsWith(QStringLiteral(".odt"));
      if (!needed) {
        EXPECT_EQ(v.status, 0) << v.err.toStdString();
        EXPECT_EQ(v.out, (*cleanVerify_)[name]);
        continue;
      }
      EXPECT_NE(v.status, 0) << v.out.toStdString();
      EXPECT_FALSE(v.out.endsWith("\nverified\n")) << v.out.toStdString();
      EXPECT_TRUE(QString::fromUtf8(v.out).contains(QString::fromLatin1(soname)) ||
                  v.err.contains(QString::fromLatin1(soname)))
          << v.out.toStdString() << v.err.toStdString();
      // A hash that could not be taken is never taken for a table or a log line that changed.
      EXPECT_FALSE(v.out.contains("another version")) << v.out.toStdString();
      EXPECT_FALSE(QString::fromUtf8(v.out).contains(QStringLiteral("не совпадает со своей SHA-256"))) << v.out.toStdString();
    }
  }
}

// A save of the component table with each of its openings, writes and syncs failing in
// turn: whatever fails, the table is its old version or its new one, whole, and the log
// agrees with it (its last line the table's version, or the line of a save whose table did
// not take the old one's place yet); a failure is told with a path; and the next save, run
// clean, completes or takes back what was cut, leaves no temporary file, and keeps the log
// whole.
TEST_F(FaultInjection, TableSavesWithEveryWriteFailingInTurn) {
  requireFaultAtCall();
  const QString table = demo_->day.componentTable;
  const QString log = QFileInfo(table).dir().filePath(QStringLiteral("CompsTable.log"));
  const QByteArray tableBefore = readAll(table);
  const bool hadLog = QFileInfo::exists(log);
  const QByteArray logBefore = hadLog ? readAll(log) : QByteArray();
  const auto restore = [&] {
    QFile t(table);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
    t.write(tableBefore);
    t.close();
    if (hadLog) {
      QFile l(log);
      ASSERT_TRUE(l.open(QIODevice::WriteOnly | QIODevice::Truncate));
      l.write(logBefore);
    } else {
      QFile::remove(log);
    }
    QFile::remove(mirelka::tableTemporaryPath(table));
  };
  const QStringList set = {QStringLiteral("components"), QStringLiteral("set"), QStringLiteral("этан"),
                           QStringLiteral("2,5"), QStringLiteral("--components"), table};
  const QStringList points = {QStringLiteral("posix/io/oc/open"), QStringLiteral("posix/io/rw/write"),
                              QStringLiteral("posix/io/sync/fsync"), QStringLiteral("posix/io/rw/pread")};
  const std::map<QString, int> counts = callCounts(*demo_, set, points, countsFile());
  const QByteArray tableAfter = readAll(table);
  ASSERT_NE(tableAfter, tableBefore);
  restore();
  for (const QString& point : points) {
    ASSERT_GT(counts.count(point) ? counts.at(point) : 0, 0) << point.toStdString();
    for (int call : callsToFail(counts, point, 16)) {
      const Fault fault{point, call};
      SCOPED_TRACE(fault.text().toStdString());
      const CliRun r = faulted(*demo_, set, fault);
      EXPECT_FALSE(r.crashed) << r.err.toStdString();
      const QByteArray now = readAll(table);
      EXPECT_TRUE(now == tableBefore || now == tableAfter) << "a table neither old nor new";
      if (r.status == 0) EXPECT_EQ(now, tableAfter);
      else EXPECT_TRUE(namesAPath(r.err, *demo_)) << "no path named: " << r.err.toStdString();
      const CliRun checked = clean(*demo_, {QStringLiteral("components"), QStringLiteral("log"), QStringLiteral("--components"), table});
      EXPECT_EQ(checked.status, 0) << checked.err.toStdString();
      const CliRun next = clean(*demo_, {QStringLiteral("components"), QStringLiteral("set"), QStringLiteral("пропан"),
                                         QStringLiteral("3,1"), QStringLiteral("--components"), table});
      EXPECT_EQ(next.status, 0) << next.err.toStdString();
      EXPECT_FALSE(QFile::exists(mirelka::tableTemporaryPath(table)));
      const CliRun after = clean(*demo_, {QStringLiteral("components"), QStringLiteral("log"), QStringLiteral("--components"), table});
      EXPECT_EQ(after.status, 0) << after.err.toStdString();
      restore();
    }
  }
}

}  // namespace
