// mirelka-cli verify REPORT: whether a signed report still matches its raw data.

#include "cli/Cli.h"
#include "platform/Json.h"
#include "platform/SystemError.h"
#include "report/Verify.h"

#include <QStringList>

#include <cerrno>
#include <new>

namespace mirelka::cli {

namespace {

// All the checking happens in verifyReport; the rest only presents its result as JSON or text and
// turns it into an exit status. An std::bad_alloc thrown anywhere in here is left to runVerify.
int verify(const QStringList& args, Io& io) {
  CommandLine line(
      QStringLiteral("verify"),
      QStringLiteral(
          "Checks that a report (.html, .odt, or a report data .xml) is still the document Mirelka makes from its "
          "raw data. 'verified' means, and only means: every recorded chromatogram is unchanged (its SHA-256 is the "
          "recorded one); the recorded component rows (number, name, K, and for a report of mirelka-cli the group) "
          "are those of the table version whose SHA-256 the report records (the table file when it still is that "
          "version, 'unchanged', else that version in the table's log CompsTable.log, 'logged'); and the report is, "
          "byte for byte, the document made again from them: the calculation is repeated from the recorded files, "
          "rows and pressures, and the report made again by the code that writes reports, with the facts it "
          "records (its moment and the offset from UTC of every local time, the decimal sign, the program, the "
          "form: the style sheet or the ODT template by its SHA-256), never the verifier's TZ or LANG. The page and "
          "the data are compared byte for byte, an ODT entry for entry (the same names in the same order, each "
          "entry's bytes equal; the package read strictly: no bytes outside its entries, no archive comment, no "
          "encryption, local headers agreeing with the directory). The line 'document' gives that verdict: "
          "'identical', 'differs' with the first place (line and column of the page, entry and line of the ODT, "
          "element of the data), 'version' (made by another version, which cannot be made again byte for byte; "
          "the figures are compared all the same), 'form-missing' (the recorded form is neither the program's nor "
          "registered with 'mirelka-cli forms add'). The figures and texts that differ are named beside it "
          "('differs' lines, e.g. 'давление при анализе (на странице)'). Label and percent of the component rows "
          "(and the group, in a report of the window) are the operator's settings and are printed as 'not "
          "checked'. Each file is printed as 'unchanged', 'changed' (its SHA-256 differs; or it is no regular file, "
          "a file of /proc or /sys, or not of the recorded size: then it is not read, and nothing is recomputed), "
          "'missing' or 'unreadable' (there, but the system could not read it; then nothing is recomputed); the "
          "table as 'unchanged', 'logged', 'unproven' (neither holds the recorded version) or 'unreadable'. Exit "
          "status: 0 when verified, 1 when not, 2 for a usage error, a report that cannot be read or is refused "
          "(no regular file, over 64 MiB, XML that declares a DTD or an entity, an ODT with two entries of one name "
          "or an unsafe entry name, more than 10000 chromatograms named, a recorded form hash that is not 64 "
          "lower-case hexadecimal digits), a file that is no Mirelka report, a form missing, or no memory. The "
          "calculation's warnings (a pressure outside the usual 400–900 mm Hg, no convergence, a damaged file, "
          "the identification check, a calibration too far from the samples), computed again from the recorded "
          "inputs and settings, are printed as 'warning' lines (kind, a tab, the Russian text) before the verdict; "
          "they do not change it, but warnings that differ from those the report records are a line that differs."));
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints one JSON object: report, verified, document (status, place, "
                                                "form), files (path, status, recorded, now), componentTable (path, "
                                                "status, recorded, the reason when unproven, and log: installed or user, whose log proved "
                                                "the version), warnings (kind and text, the Russian text in every locale), notChecked "
                                                "and lines (name, recorded, recomputed, match).")});
  line.addPositional(QStringLiteral("REPORT"), QStringLiteral("The report to verify."));
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;
  const QStringList reports = line.positional();
  // Two cases share this test but not the message: no argument gives "no report given", while two
  // reports, or a single empty name, give "give one report".
  if (reports.size() != 1 || reports.front().isEmpty())
    return line.usageError(io, reports.isEmpty() ? QStringLiteral("no report given") : QStringLiteral("give one report"));
  const QString report = reports.front();

  const Verification v = verifyReport(report);
  // Here only `problem` is used. The command stops before the output format is looked at, so even
  // with --json there is no JSON object, just the error message and status 2.
  if (!v.isReport) {
    io.error(QStringLiteral("mirelka-cli: verify: '%1': %2").arg(printable(report), v.problem));
    return kExitUsage;
  }
  // The JSON form carries strings without printable(). It also writes no error line for files that
  // could not be read: there the status and reason of each file, and the exit status, have to
  // tell.
  if (line.isSet(QStringLiteral("json"))) {
    JsonWriter w;
    w.beginObject();
    w.key("report").value(report);
    w.key("verified").value(v.verified);
    w.key("files").beginArray();
    for (const VerifiedFile& f : v.files) {
      w.beginObject().key("path").value(f.path).key("status").value(f.status).key("recorded").value(f.recorded);
      w.key("now");
      // An empty `now` is written as null, so that a reader does not take an empty string for a
      // hash.
      if (f.now.isEmpty()) w.null();
      else w.value(f.now);
      // Unlike "now", this key is left out altogether when there is nothing to say, so readers
      // must treat it as optional. The same holds for "reason" and "log" of the component table.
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
    if (!v.componentTable.log.isEmpty()) w.key("log").value(v.componentTable.log);
    w.endObject();
    w.key("lines").beginArray();
    // Every compared line is listed here, with its match flag, whereas the text output shows only
    // those that differ.
    for (const VerifiedLine& l : v.lines)
      w.beginObject()
          .key("name").value(l.name)
          .key("recorded").value(l.recorded)
          .key("recomputed").value(l.recomputed)
          .key("match").value(l.match)
          .endObject();
    w.endArray();
    w.key("warnings").beginArray();
    for (const CalcWarning& warning : v.warnings)
      w.beginObject().key("kind").value(warning.kind).key("text").value(warning.text).endObject();
    w.endArray();
    w.key("notChecked").beginArray();
    for (const QString& item : v.notChecked) w.value(item);
    w.endArray();
    // "place" is written even when it is empty, as an empty string, while an empty form becomes
    // null.
    w.key("document").beginObject().key("status").value(v.document).key("place").value(v.documentPlace);
    w.key("form");
    if (v.form.isEmpty()) w.null();
    else w.value(v.form);
    w.endObject();
    w.endObject();
    // The object is built completely in the writer and added in one step, so io.out does not
    // receive half of it.
    io.out += w.str();
  } else {
    // An unreadable file says why: the system could not read it, not that it changed.
    const auto because = [](const VerifiedFile& f) {
      // Without a reason nothing is appended, so the line ends after the path. An unreadable file
      // with the reason "Permission denied" ends in ": cannot read: Permission denied"; with
      // another status only the colon precedes the reason. The component table's line uses this
      // too, when its status is "unreadable".
      if (f.reason.isEmpty()) return QString();
      return (f.status == QStringLiteral("unreadable") ? QStringLiteral(": cannot read: ") : QStringLiteral(": ")) +
             printable(f.reason);
    };
    for (const VerifiedFile& f : v.files) io.printLine(f.status + u'\t' + printable(f.path) + because(f));
    // The status selects the wording further down. "unchanged" and "logged" name the log that
    // proved the version, if one is recorded; "unreadable" goes through the lambda above; any
    // other status prints its reason after a colon.
    const QString& table = v.componentTable.status;
    // Whose record proved it: the installation's log, which no operator can rewrite, or a
    // user's own.
    const QString proof = v.componentTable.log == QStringLiteral("installed") ? QStringLiteral("; журнал установки")
                          : v.componentTable.log == QStringLiteral("user")    ? QStringLiteral("; журнал пользователя")
                                                                               : QString();
    // A report whose form is missing was not read further: no files, no table to tell.
    if (!table.isEmpty())
      io.printLine(table + QStringLiteral("\tcomponent table ") + printable(v.componentTable.path) +
                 (table == QStringLiteral("unchanged") ? QStringLiteral(" (the recorded rows are its rows") + proof + u')'
                  : table == QStringLiteral("logged")  ? QStringLiteral(" (changed since; the recorded version is in its log") + proof + u')'
                  : table == QStringLiteral("unreadable") ? because(v.componentTable)
                                                       : QStringLiteral(": ") + printable(v.componentTable.reason)));
    // Unreadable files are reported ahead of files that were not read, and only one of the two
    // messages appears even when both conditions hold. Neither branch sets the exit status, which
    // is decided at the end of the function.
    if (v.filesUnreadable) {
      // For want of memory: said as such (no verdict, exit 2), not only on the file's line.
      bool noMemory = v.componentTable.status == QStringLiteral("unreadable") &&
                      v.componentTable.reason == systemErrorText(ENOMEM);
      // The result holds the reason as text and no error number, so lack of memory is recognised
      // by comparing with systemErrorText(ENOMEM). The match must be exact: a reason worded in any
      // other way, or with a prefix, would lose the out-of-memory note. One such file, or the
      // table, is enough.
      for (const VerifiedFile& f : v.files)
        noMemory = noMemory || (f.status == QStringLiteral("unreadable") && f.reason == systemErrorText(ENOMEM));
      io.error(QStringLiteral("mirelka-cli: verify: '%1': a recorded file cannot be read%2; nothing was recomputed")
                   .arg(printable(report), noMemory ? QStringLiteral(" (out of memory: %1)").arg(systemErrorText(ENOMEM))
                                                    : QString()));
    }
    else if (v.filesNotRead)
      io.error(QStringLiteral("mirelka-cli: verify: '%1': a recorded file is not the recorded file and was not read; "
                              "nothing was recomputed")
                   .arg(printable(report)));
    // Lines that match are passed over in silence, so a report whose figures all agree prints no
    // "differs" line.
    for (const VerifiedLine& l : v.lines)
      if (!l.match)
        io.printLine(QStringLiteral("differs\t%1: recorded '%2', recomputed '%3'")
                         .arg(printable(l.name), printable(l.recorded), printable(l.recomputed)));
    // The place follows only when there is one: "document", a tab and "identical" may be the whole
    // line, while a difference can add a colon and where it was found.
    io.printLine(QStringLiteral("document\t") + v.document +
                 (v.documentPlace.isEmpty() ? QString() : QStringLiteral(": ") + printable(v.documentPlace)));
    // These items are printed whatever the verdict, so that "verified" is not read as covering
    // them.
    for (const QString& item : v.notChecked) io.printLine(QStringLiteral("not checked\t") + printable(item));
    for (const CalcWarning& warning : v.warnings)
      io.printLine(QStringLiteral("warning\t") + warning.kind + u'\t' + printable(warning.text));
    // The verdict is the last line of the text. It knows two outcomes and the exit status three:
    // "NOT verified" can go with status 1 or, when no verdict was possible, with status 2.
    io.printLine(v.verified ? QStringLiteral("verified") : QStringLiteral("NOT verified"));
  }
  // Tested before `verified`, so that a check that could not be carried out gives 2 and is not
  // mistaken for a report found to differ, which gives 1. Both output forms pass through here, so
  // --json does not change the status.
  if (v.cannotVerify) return kExitUsage;
  return v.verified ? kExitOk : kExitFailure;
}

}  // namespace

// The handler encloses the whole command, since memory can run out while the output is being put
// together as well as during the check. Other exceptions are not caught here.
int runVerify(const QStringList& args, Io& io) {
  try {
    // When an exception leaves verify(), its local objects are destroyed before the handler runs.
    // The memory they held is then free again, which helps the short message below to be built.
    return verify(args, io);
  } catch (const std::bad_alloc&) {
    // Out of memory: no verdict at all, as for a report that cannot be read; nothing half
    // told is printed.
    io.out.clear();
    // The wording of the system's error comes from the same function as the out-of-memory note in
    // verify(), so both name the condition alike.
    io.error(QStringLiteral("mirelka-cli: verify: cannot read: ") + systemErrorText(ENOMEM));
    return kExitUsage;
  }
}

}  // namespace mirelka::cli
