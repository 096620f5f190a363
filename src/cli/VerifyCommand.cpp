// mirelka-cli verify REPORT: whether a signed report still matches its raw data.

#include "cli/Cli.h"
#include "platform/Json.h"
#include "report/Verify.h"

#include <QStringList>

namespace mirelka::cli {

int runVerify(const QStringList& args, Io& io) {
  CommandLine line(
      QStringLiteral("verify"),
      QStringLiteral("Checks that a report (.html, .odt, or a report data .xml) still matches its raw data: reads the "
                     "data the report carries, reads every recorded file again and prints per file 'unchanged', "
                     "'changed' (its SHA-256 differs), 'missing' or 'unreadable' (there, but the system could not "
                     "read it; then nothing is recomputed); proves the recorded component rows against the "
                     "table version whose SHA-256 the report records (the table file when it still is that version "
                     "('unchanged'), else that version in the table's log CompsTable.log ('logged'); 'unproven' when "
                     "neither holds it); then repeats the calculation from the recorded files, component rows and "
                     "pressures, and compares every result line, and every figure the report shows. Exit status: 0 "
                     "when every file is unchanged, the rows are proved and every line matches, 1 otherwise, 2 for a "
                     "usage error, a report that cannot be read or a file that is no Mirelka report."));
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints one JSON object: report, verified, files (path, status, "
                                                "recorded, now), componentTable (path, status, recorded, and the reason when unproven) and lines (name, "
                                                "recorded, recomputed, match).")});
  line.addPositional(QStringLiteral("REPORT"), QStringLiteral("The report to verify."));
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;
  const QStringList reports = line.positional();
  if (reports.size() != 1 || reports.front().isEmpty())
    return line.usageError(io, reports.isEmpty() ? QStringLiteral("no report given") : QStringLiteral("give one report"));
  const QString report = reports.front();

  const Verification v = verifyReport(report);
  if (!v.isReport) {
    io.error(QStringLiteral("mirelka-cli: verify: '%1': %2").arg(printable(report), v.problem));
    return kExitUsage;
  }
  if (line.isSet(QStringLiteral("json"))) {
    JsonWriter w;
    w.beginObject();
    w.key("report").value(report);
    w.key("verified").value(v.verified);
    w.key("files").beginArray();
    for (const VerifiedFile& f : v.files) {
      w.beginObject().key("path").value(f.path).key("status").value(f.status).key("recorded").value(f.recorded);
      w.key("now");
      if (f.now.isEmpty()) w.null();
      else w.value(f.now);
      if (!f.reason.isEmpty()) w.key("reason").value(f.reason);
      w.endObject();
    }
    w.endArray();
    w.key("componentTable")
        .beginObject()
        .key("path")
        .value(v.componentTable.path)
        .key("status")
        .value(v.componentTable.status)
        .key("recorded")
        .value(v.componentTable.recorded);
    if (!v.componentTable.reason.isEmpty()) w.key("reason").value(v.componentTable.reason);
    w.endObject();
    w.key("lines").beginArray();
    for (const VerifiedLine& l : v.lines)
      w.beginObject()
          .key("name").value(l.name)
          .key("recorded").value(l.recorded)
          .key("recomputed").value(l.recomputed)
          .key("match").value(l.match)
          .endObject();
    w.endArray();
    w.key("warnings").beginArray();
    for (const QString& warning : v.warnings) w.value(warning);
    w.endArray();
    w.endObject();
    io.out += w.str();
  } else {
    // An unreadable file says why: the system could not read it, not that it changed.
    const auto because = [](const VerifiedFile& f) {
      return f.reason.isEmpty() ? QString() : QStringLiteral(": cannot read: ") + printable(f.reason);
    };
    for (const VerifiedFile& f : v.files) io.printLine(f.status + u'\t' + printable(f.path) + because(f));
    const QString& table = v.componentTable.status;
    io.printLine(table + QStringLiteral("\tcomponent table ") + printable(v.componentTable.path) +
                 (table == QStringLiteral("unchanged") ? QStringLiteral(" (the recorded rows are its rows)")
                  : table == QStringLiteral("logged")  ? QStringLiteral(" (changed since; the recorded version is in its log)")
                  : table == QStringLiteral("unreadable") ? because(v.componentTable)
                                                       : QStringLiteral(": ") + printable(v.componentTable.reason)));
    if (v.filesUnreadable)
      io.error(QStringLiteral("mirelka-cli: verify: '%1': a recorded file cannot be read; nothing was recomputed")
                   .arg(printable(report)));
    for (const VerifiedLine& l : v.lines)
      if (!l.match)
        io.printLine(QStringLiteral("differs\t%1: recorded '%2', recomputed '%3'")
                         .arg(printable(l.name), printable(l.recorded), printable(l.recomputed)));
    for (const QString& warning : v.warnings) io.printLine(QStringLiteral("warning\t") + printable(warning));
    io.printLine(v.verified ? QStringLiteral("verified") : QStringLiteral("NOT verified"));
  }
  return v.verified ? kExitOk : kExitFailure;
}

}  // namespace mirelka::cli
