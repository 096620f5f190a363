// mirelka-cli calc: one whole calculation from files named on the command line.
#include "calc/CCalcSet.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "platform/Json.h"
#include "components/ComponentTable.h"
#include "platform/Messages.h"
#include "report/CXMLWrapper.h"
#include "platform/Shell.h"
#include "report/OdtDocument.h"
#include "report/OdtReport.h"
#include "report/ReportData.h"
#include "report/Traceability.h"
#include "report/Verify.h"
#include "velmora/Velmora.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <optional>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. XdgOpenShell hands it to posix_spawnp so that
// xdg-open runs with this process's environment.
extern char** environ;

namespace mirelka::cli {

namespace {

struct FileArg {
  ChromatogramGroup group;
  QString path;
};

// What the command line asks for: readOptions fills it, runCalc and the report functions read it.
// The initial values are what holds for an option that was not given, so a new field needs a
// meaningful one here.
struct CalcArgs {
  QString components;
  std::vector<FileArg> files;  // in the order given
  // An empty optional means the option was not given; runCalc then leaves the pressure in CCalcSet
  // at its initial value. The texts below are kept apart from the numbers so that 760,5 reaches
  // the reports as typed.
  std::optional<double> pressureGrad;
  std::optional<double> pressureAn;
  QString pressureGradText = QStringLiteral(" - ");  // as given, for the reports
  QString pressureAnText = QStringLiteral(" - ");
  int mode = 0;
  bool json = false;
  // Reports.
  QString htmlPath;
  QString reportXmlPath;
  QString odtPath;
  QString odtXmlPath;
  // Read only where --odt is given: without that path writeOdtReports never gets to the opening.
  bool openOdt = false;
  bool allowIncomplete = false;
  bool allowWarnings = false;
  WarningSettings warnings;
  ReportSettings reportSettings;
  std::optional<QDateTime> now;
  // The forms: the program's own unless given.
  QString styleSheet = htmlStyleSheetPath();
  QString odtTemplate = odtTemplatePath();
};

// A pressure: a whole, finite decimal number, with a point or a comma.
std::optional<double> parsePressure(const QString& text) {
  QByteArray bytes = text.trimmed().toLatin1();
  // std::from_chars takes only a point, whatever the locale, so 760,5 is turned into 760.5 first.
  // A second separator is not a thousands mark: 1,013,25 becomes 1.013.25, parsing stops at the
  // second point, and the text is rejected.
  bytes.replace(',', '.');
  if (bytes.isEmpty() || bytes.startsWith('+')) return std::nullopt;
  double value = 0.0;
  const char* end = bytes.constData() + bytes.size();
  auto result = std::from_chars(bytes.constData(), end, value, std::chars_format::general);
  // The whole text must be consumed, so 760mm is refused although 760 was read. from_chars also
  // accepts inf and nan, which the finite test turns away. The usual range is not checked here; a
  // pressure outside it is a matter for the calculation's warnings.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The command line of calc.
void describe(CommandLine& line) {
  // Each occurrence of these options adds one more chromatogram, hence repeatable. Options made
  // with `once` below leave that field unset.
  const auto file = [&](const char* name, const char* description) {
    line.addOption({.name = QString::fromLatin1(name),
                    .valueName = QStringLiteral("FILE"),
                    .description = QString::fromLatin1(description),
                    .repeatable = true});
  };
  const auto once = [&](const char* name, const char* valueName, const char* description) {
    line.addOption({.name = QString::fromLatin1(name),
                    .valueName = QString::fromLatin1(valueName),
                    .description = QString::fromLatin1(description)});
  };
  once("components", "CSV", "The component table; without it, the one in its standard location.");
  file("calibration", "Adds a calibration chromatogram (refused without a methane peak of concentration above 0).");
  file("without", "Adds an analysis chromatogram taken without the cartridge.");
  file("with", "Adds an analysis chromatogram taken with the cartridge.");
  once("pressure-grad", "P", "The pressure at calibration, mm Hg, with a decimal point or comma.");
  once("pressure-an", "P", "The pressure at analysis, mm Hg, with a decimal point or comma.");
  once("mode", "0|1", "0 working-zone air (the default), 1 atmospheric air (results multiplied by 1.07).");
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints the whole calculation as one JSON object."),
                  .repeatable = true});
  once("html", "OUT", "Writes the HTML report, made with the style sheet Mirelka.xsl (beside the executable, else in the installation's share/mirelka).");
  once("report-xml", "OUT", "Writes the report data document (UTF-8, no style sheet applied).");
  line.addOption({.name = QStringLiteral("list-grad"),
                  .valueName = QStringLiteral("N"),
                  .description = QStringLiteral("Report setting: above 0 lists the calibration chromatograms "
                                                "(default 1)."),
                  .repeatable = true});
  line.addOption({.name = QStringLiteral("list-an"),
                  .valueName = QStringLiteral("N"),
                  .description = QStringLiteral("Report setting: above 0 lists the analysis chromatograms (default 1)."),
                  .repeatable = true});
  once("odt", "OUT", "Writes the ODT report from the template Mirelka.odt (beside the executable, else in the installation's share/mirelka).");
  line.addOption({.name = QStringLiteral("open"),
                  .description = QStringLiteral("Opens the written ODT report with the desktop's program (xdg-open)."),
                  .repeatable = true});
  once("odt-xml", "OUT", "Writes the data tree of the ODT report.");
  once("style-sheet", "XSL",
       "The style sheet the HTML report is made with instead of the program's own (a laboratory's own form; "
       "verify proves such a report once the sheet is registered with 'mirelka-cli forms add').");
  once("template", "ODT",
       "The template the ODT report is made from instead of the program's own (a laboratory's own form; "
       "verify proves such a report once the template is registered with 'mirelka-cli forms add').");
  line.addOption({.name = QStringLiteral("allow-incomplete"),
                  .description = QStringLiteral("Computes and writes the reports also from chromatograms that could be "
                                                "read only in part (damaged files), each marked as such in the reports; "
                                                "without it such a calculation fails."),
                  .repeatable = true});
  line.addOption({.name = QStringLiteral("allow-warnings"),
                  .description = QStringLiteral("Writes the reports also when the calculation warns (a pressure outside "
                                                "the usual 400–900 mm Hg, no convergence of the calibration, the "
                                                "identification check, a calibration more than --calibration-age days "
                                                "from the samples), each warning printed on the reports' first page; "
                                                "without it such a calculation writes no report and exits with 1 "
                                                "(a damaged file's warning is allowed by --allow-incomplete as well)."),
                  .repeatable = true});
  once("calibration-age", "N",
       "The calendar days the latest calibration run and an analysed sample may lie apart before the calculation "
       "warns (default 1).");
  once("now", "YYYY-MM-DDTHH:MM:SS",
       "Fixes the local clock reading of the reports (their date, the ODT report's default name), for "
       "reproducible output.");
}

// This help text spells out behaviour that runCalc implements: the order of the output, the
// refusal rules and the exit statuses. A change there needs the same change here.
const QString kCalcDescription = QStringLiteral(
    "Runs one whole calculation, as the main window does, and prints the convergence text on the first line "
    "(empty when there is none), then one line per result: name, a tab, value. Chromatograms are added in the "
    "order given. A calibration file without a methane peak of concentration above 0 is refused; refused files "
    "and files that could not be read completely are named on standard error. A file the system could not read "
    "(or hash) fails the calculation: nothing is printed and no report is written. A damaged file, read only in "
    "part, fails it too unless --allow-incomplete is given. A pressure not given is not set, and "
    "then only the convergence of the calibration is computed. A pressure outside the usual 400–900 mm Hg is "
    "used as given. The calculation's warnings (kinds pressure, convergence, incomplete, identification and "
    "calibration-age) are printed on standard error, one a line, and listed in --json; with any of them no report "
    "is written unless --allow-warnings is given, and a report written with them prints them on its first page. "
    "Without a report asked for, warnings do not change the exit status. No settings are kept: every component's "
    "group is the one of the component table. Exit status: 0 on success, 1 when the work failed or a report was "
    "refused for warnings, 2 for a usage error.");

// Reads the options given, in their order; on a usage error returns the one-line message.
std::optional<QString> readOptions(const CommandLine& line, CalcArgs& out) {
  if (!line.positional().isEmpty()) {
    return QStringLiteral("unexpected argument '%1' (files are given with --calibration, --without or --with)")
        .arg(line.positional().front());
  }
  // Files keep the order of the occurrences, and a repeated setting takes its last value. The
  // chain has no final else: an option added in describe but not here would be accepted and then
  // ignored. The first bad value ends the walk, and runCalc does not use the partly filled result.
  for (const CommandLine::Occurrence& given : line.occurrences()) {
    const QString option = QStringLiteral("--") + given.name;
    const QString& value = given.value;
    if (given.name == QStringLiteral("json")) {
      out.json = true;
    } else if (given.name == QStringLiteral("open")) {
      out.openOdt = true;
    } else if (given.name == QStringLiteral("allow-incomplete")) {
      out.allowIncomplete = true;
    } else if (given.name == QStringLiteral("allow-warnings")) {
      out.allowWarnings = true;
    } else if (given.name == QStringLiteral("calibration-age")) {
      const std::optional<int> days = calibrationAgeDaysOf(value);
      // The comparison with the trimmed text refuses spaces around the number, whatever
      // calibrationAgeDaysOf makes of them.
      if (!days || value.trimmed() != value)
        return QStringLiteral("--calibration-age must be a whole number of days from 0 to %1, not '%2'")
            .arg(kMaxCalibrationAgeDays)
            .arg(value);
      out.warnings.calibrationAgeDays = *days;
    } else if (given.name == QStringLiteral("components")) {
      out.components = value;
    } else if (given.name == QStringLiteral("calibration")) {
      out.files.push_back({ChromatogramGroup::Calibration, value});
    } else if (given.name == QStringLiteral("without")) {
      out.files.push_back({ChromatogramGroup::WithoutCartridge, value});
    } else if (given.name == QStringLiteral("with")) {
      out.files.push_back({ChromatogramGroup::WithCartridge, value});
    } else if (given.name == QStringLiteral("mode")) {
      // Comparing the text rather than a number refuses forms such as 01 or +1, and leaves toInt
      // below nothing to fail on.
      if (value != QStringLiteral("0") && value != QStringLiteral("1"))
        return QStringLiteral("--mode must be 0 (working-zone air) or 1 (atmospheric air)");
      out.mode = value.toInt();
    } else if (given.name == QStringLiteral("html")) {
      out.htmlPath = value;
    } else if (given.name == QStringLiteral("report-xml")) {
      out.reportXmlPath = value;
    } else if (given.name == QStringLiteral("odt")) {
      out.odtPath = value;
    } else if (given.name == QStringLiteral("odt-xml")) {
      out.odtXmlPath = value;
    } else if (given.name == QStringLiteral("style-sheet")) {
      out.styleSheet = value;
    } else if (given.name == QStringLiteral("template")) {
      out.odtTemplate = value;
    } else if (given.name == QStringLiteral("list-grad") || given.name == QStringLiteral("list-an")) {
      bool ok = false;
      const int n = value.toInt(&ok);
      if (!ok) return QStringLiteral("%1 must be a whole number, not '%2'").arg(option, value);
      (given.name == QStringLiteral("list-grad") ? out.reportSettings.listGrad : out.reportSettings.listAn) = n;
    } else if (given.name == QStringLiteral("now")) {
      const QDateTime when = QDateTime::fromString(value, Qt::ISODate);
      // Qt::ISODate also reads a bare date and a time with a zone. The length test leaves just the
      // promised form, which has 19 characters; a bare date has 10, and a trailing Z makes 20.
      if (!when.isValid() || value.size() != 19)
        return QStringLiteral("--now must be YYYY-MM-DDTHH:MM:SS, not '%1'").arg(value);
      out.now = when;
    } else if (given.name == QStringLiteral("pressure-grad") || given.name == QStringLiteral("pressure-an")) {
      // Both pressure options share this branch; `grad` picks the number and the text alike, which
      // keeps the pair in step.
      const bool grad = given.name == QStringLiteral("pressure-grad");
      std::optional<double>& target = grad ? out.pressureGrad : out.pressureAn;
      target = parsePressure(value);
      if (!target) return QStringLiteral("%1 must be a number, not '%2'").arg(option, value);
      (grad ? out.pressureGradText : out.pressureAnText) = value;
    }
  }
  return std::nullopt;
}

// Builds the object completely and appends it to io.out in one piece. The arrays are written even
// when empty, so a reader finds the same top-level keys in each run. `refused` holds paths as
// typed on the command line, unlike the absolute paths that runCalc gives to the set.
void writeJson(const CCalcSet& set, const QStringList& refused, const std::vector<CalcWarning>& warnings, Io& io) {
  JsonWriter json;
  json.beginObject();
  json.key("convergence").value(set.outcome.convergenceText);
  json.key("K").value(set.outcome.K);
  json.key("spread").value(set.outcome.spread);
  json.key("calculated").value(set.outcome.calculated);
  json.key("lines").beginArray();
  for (const ResultLine& line : set.outcome.lines)
    json.beginObject().key("name").value(line.name).key("value").value(line.value).endObject();
  json.endArray();
  json.key("saturatedSum").value(set.saturatedSum);
  json.key("unsaturatedSum").value(set.unsaturatedSum);
  json.key("rows").beginArray();
  for (const CResultRow& row : set.results.rows) {
    json.beginObject()
        .key("name").value(row.name)
        .key("coef").value(row.coef)
        .key("group").value(row.group)
        .key("nWithout").value(row.nWithout)
        .key("nWith").value(row.nWith)
        .key("areaWithout").value(row.areaWithout)
        .key("areaWith").value(row.areaWith)
        .key("conc").value(row.conc)
        .endObject();
  }
  json.endArray();
  json.key("refused").beginArray();
  for (const QString& path : refused) json.value(path);
  json.endArray();
  json.key("incomplete").beginArray();
  for (const auto& [path, reason] : set.incomplete)
    json.beginObject().key("path").value(path).key("reason").value(reason).endObject();
  json.endArray();
  json.key("warnings").beginArray();
  for (const CalcWarning& w : warnings) json.beginObject().key("kind").value(w.kind).key("text").value(w.text).endObject();
  json.endArray();
  json.endObject();
  io.out += json.str();
}

// Opens a written report with the desktop's program for it (xdg-open) and waits for
// xdg-open's verdict: a status other than 0 (no such file, no program for the type) is a
// failure. Where xdg-open runs the program itself and stays with it, it is left running
// after a while: the program started.
class XdgOpenShell : public Shell {
 public:
  // Starts xdg-open and polls for its end. True means it exited with 0 or was still running after
  // the wait; each other way out goes through fail, which leaves the mark writeOdtReports looks at
  // afterwards.
  bool open(const QString& path) override {
    // argv points into this array, so it has to live until posix_spawnp returns. The path is
    // passed as one argument with no command shell in between, so spaces and quotes in it need no
    // escaping here.
    const QByteArray name = QFile::encodeName(path);
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(name.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);  // its chatter never mixes with our output
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return fail();
    for (int waited = 0; waited < 1000; ++waited) {  // ten seconds
      int status = 0;
      // WNOHANG makes waitpid return 0 while the child is running, so the loop sleeps 10000 µs and
      // asks again; 1000 rounds make the ten seconds. An interrupted call (EINTR) is retried in
      // the same way.
      const pid_t done = ::waitpid(child, &status, WNOHANG);
      // A child killed by a signal has no exit status, so WIFEXITED is tested before WEXITSTATUS,
      // and such an end is a failure.
      if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? true : fail();
      if (done < 0 && errno != EINTR) return fail();
      ::usleep(10000);
    }
    return true;
  }
  // Outlasts the call to open, so that the caller can tell a document that was written but not
  // opened from one that was not written.
  bool failed = false;

 private:
  bool fail() {
    failed = true;
    return false;
  }
};

// The ODT report: its data tree for inspection, and the document from the template.
int writeOdtReports(const CCalcSet& set, const CalcArgs& parsed, const ReportFacts& now, Io& io) {
  // The two outputs are independent: a failure of the data tree is reported and the document is
  // still tried. status only goes from kExitOk to kExitFailure, so a later success cannot hide an
  // earlier failure.
  int status = kExitOk;
  if (!parsed.odtXmlPath.isEmpty()) {
    pugi::xml_document tree;
    // Starts as a failure: if building or writing throws XmlError, the assignment never happens
    // and this message is what gets reported. That is why the catch block can be empty.
    WriteOutcome written = WriteOutcome::failure(QStringLiteral("Не удалось составить данные отчёта."));
    try {
      buildOdtTree(tree, set, now);
      written = writeOdtData(tree, parsed.odtXmlPath);
    } catch (const XmlError&) {
    }
    if (!written) {
      io.error(QStringLiteral("mirelka-cli: calc: the ODT report data could not be written to '%1': %2")
                   .arg(parsed.odtXmlPath, written.message));
      status = kExitFailure;
    }
  }
  if (!parsed.odtPath.isEmpty()) {
    // Declared before the scope that takes it, so it is destroyed after that scope. `failed` is
    // read once writeOdtReport has returned, and stays false when nothing was opened.
    XdgOpenShell xdg;
    ScopedShell shellScope(xdg);
    QString reason;
    const int result = mirelka::writeOdtReport(set, parsed.reportSettings, now, parsed.odtTemplate, parsed.odtPath,
                                               parsed.openOdt, &reason);
    // Tested first, so the failure to open is reported only for a document that was written.
    if (result < 0) {
      io.error(QStringLiteral("mirelka-cli: calc: the ODT report could not be written to '%1' (status %2, template %3): %4")
                   .arg(parsed.odtPath)
                   .arg(result)
                   .arg(parsed.odtTemplate, reason));
      status = kExitFailure;
    } else if (xdg.failed) {
      io.error(QStringLiteral("mirelka-cli: calc: '%1' was written but could not be opened (xdg-open failed)")
                   .arg(parsed.odtPath));
      status = kExitFailure;
    }
  }
  return status;
}

// Tries every report that was asked for, even after one has failed, and returns kExitFailure if
// any did. An empty path skips its report, so with none given this returns kExitOk, which is how
// runCalc ends a run without reports.
int writeReports(CCalcSet& set, const CalcArgs& parsed, Io& io) {
  // One reading of the clock (the one --now gives) for every report, so that their dates
  // and the default names agree, also around midnight.
  const ReportFacts today(parsed.now ? *parsed.now : QDateTime::currentDateTime(), QString::fromLatin1(kMadeByCommandLine));
  int status = writeOdtReports(set, parsed, today, io);
  if (!parsed.reportXmlPath.isEmpty()) {
    if (const WriteOutcome written = writeReportData(set, parsed.reportSettings, today, parsed.reportXmlPath); !written) {
      io.error(QStringLiteral("mirelka-cli: calc: the report data could not be written to '%1': %2")
                   .arg(parsed.reportXmlPath, written.message));
      status = kExitFailure;
    }
  }
  QString reason;
  // The && keeps writeHtmlReport from running without a path. Here any result other than 0 is a
  // failure, while the ODT report fails on negative ones.
  if (!parsed.htmlPath.isEmpty() &&
      writeHtmlReport(set, parsed.reportSettings, today, parsed.styleSheet, parsed.htmlPath, false, &reason) != 0) {
    io.error(QStringLiteral("mirelka-cli: calc: the HTML report could not be written to '%1' (style sheet %2): %3")
                 .arg(parsed.htmlPath, parsed.styleSheet, reason));
    status = kExitFailure;
  }
  return status;
}

}  // namespace

// Works in stages, each a condition for the next: options, component table, chromatograms,
// calculation, printed results, reports. A mistake in the option values returns through
// usageError; a stage that fails returns kExitFailure.
int runCalc(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("calc"), kCalcDescription);
  describe(line);
  if (const std::optional<int> status = line.parse(args, io)) return *status;
  CalcArgs parsed;
  if (const std::optional<QString> error = readOptions(line, parsed)) return line.usageError(io, *error);
  // As many as a report may name and verify may prove.
  if (parsed.files.size() > kMaxReportChromatograms)
    return line.usageError(io, QStringLiteral("%1 chromatograms given; a calculation takes at most %2")
                                   .arg(parsed.files.size())
                                   .arg(kMaxReportChromatograms));

  // The component table; its own messages (a missing or unreadable file) go to standard
  // error through the process's message sink.
  ComponentTable table;
  table.setSourcePath(parsed.components);
  if (!table.Load()) return kExitFailure;

  CCalcSet set;
  set.results.BuildFrom(table, true);
  set.SetMode(parsed.mode);
  // Only a pressure that was given is assigned; otherwise the set keeps its initial value, which
  // stands for not set. The texts are copied in any case, as the dash placeholder when nothing was
  // given.
  if (parsed.pressureGrad) set.pressureGrad = *parsed.pressureGrad;
  if (parsed.pressureAn) set.pressureAn = *parsed.pressureAn;
  set.pressureGradText = parsed.pressureGradText;
  set.pressureAnText = parsed.pressureAnText;
  set.warningSettings = parsed.warnings;

  // A chromatogram can go wrong in three ways. A refused calibration file is named and left out,
  // and the work goes on; an unread file ends the command after the loop; a file read in part does
  // so too, unless --allow-incomplete is given.
  QStringList refused;
  bool unread = false;
  for (const FileArg& file : parsed.files) {
    // The set and the reports know every file by its full path, as the window does: a
    // report records where its files are, wherever it is verified from.
    const QString path = QDir::cleanPath(QFileInfo(file.path).absoluteFilePath());
    AddOutcome outcome;
    if (file.group == ChromatogramGroup::Calibration) {
      // The refusal is told here with the file's path, instead of the desktop's warning.
      RecordingMessages swallowed;
      // Lives only for this one calibration call, so messages raised while analysis files are
      // added are not swallowed. `swallowed` is declared first and therefore outlives the scope.
      ScopedMessages scope(swallowed);
      outcome = set.AddCalibration(path);
      // Not added although its bytes were read: that is the refusal for lack of a methane peak.
      // The check further down still runs for a refused file, so one that is also damaged gets a
      // second message.
      if (!outcome.added && !outcome.failed()) {
        refused << file.path;
        io.error(file.path + QStringLiteral(": ") + CCalcSet::kNoMethaneWarning);
      }
    } else {
      outcome = set.AddAnalysis(file.group, path);
    }
    if (outcome.failed()) {
      // Its bytes were not read: nothing may be computed without them.
      io.error(QStringLiteral("mirelka-cli: calc: '%1' could not be read: %2").arg(file.path, outcome.problem.reason));
      unread = true;
    } else if (!outcome.readCompletely) {
      io.error(file.path + QStringLiteral(": the file could not be read completely: ") + outcome.problem.reason);
    }
  }
  // Tested after the loop, so that one run names all the unreadable files, and before the
  // incomplete ones because no option lifts it: --allow-incomplete is for files read in part.
  if (unread) {
    io.error(QStringLiteral("mirelka-cli: calc: nothing was computed and no report was written"));
    return kExitFailure;
  }
  if (!set.incomplete.empty() && !parsed.allowIncomplete) {
    io.error(QStringLiteral("mirelka-cli: calc: %1 chromatogram(s) could be read only in part; nothing was computed "
                            "and no report was written (--allow-incomplete computes and marks them)")
                 .arg(set.incomplete.size()));
    return kExitFailure;
  }

  // Runs once, after the last file and before everything below that reads set.outcome.
  set.Recalculate();
  // What the reports would print on their first page, in the local time of this machine.
  const std::vector<CalcWarning> warnings = calculationWarnings(set);
  for (const CalcWarning& w : warnings)
    io.error(QStringLiteral("mirelka-cli: calc: warning: %1: %2").arg(w.kind, w.text));

  if (parsed.json) {
    writeJson(set, refused, warnings, io);
  } else {
    // Printed even when empty, so that the results begin on the second line in every run.
    io.printLine(set.outcome.convergenceText);
    for (const ResultLine& line : set.outcome.lines) io.printLine(line.name + u'\t' + line.value);
  }
  // By now the results have been printed, so a run whose reports are refused below still shows its
  // figures and then ends with kExitFailure.
  const bool reportAsked = !parsed.htmlPath.isEmpty() || !parsed.reportXmlPath.isEmpty() || !parsed.odtPath.isEmpty() ||
                           !parsed.odtXmlPath.isEmpty();
  // A signable report under a warning only when the caller said so.
  qsizetype unallowed = 0;
  for (const CalcWarning& w : warnings)
    if (!parsed.allowWarnings && !(parsed.allowIncomplete && w.kind == QString::fromLatin1(kWarningIncomplete))) ++unallowed;
  if (reportAsked && unallowed > 0) {
    io.error(QStringLiteral("mirelka-cli: calc: the calculation has %1 warning(s); no report was written "
                            "(--allow-warnings writes the reports with the warnings on their first page)")
                 .arg(unallowed));
    return kExitFailure;
  }
  return writeReports(set, parsed, io);
}

}  // namespace mirelka::cli
