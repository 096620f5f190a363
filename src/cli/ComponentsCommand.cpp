// mirelka-cli components: the component table as the calculation reads it, one
// coefficient changed under the table's lock and log, the log of every change, and a
// logged version written back.

#include "cli/Cli.h"
#include "platform/Fingerprint.h"
#include "components/ComponentLog.h"
#include "components/ComponentTable.h"
#include "components/TableFile.h"
#include "components/TableService.h"
#include "platform/Json.h"
#include "platform/Names.h"
#include "platform/NumericConventions.h"
#include "platform/SystemError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <optional>

namespace mirelka::cli {

namespace {

// The option's long name without dashes, used both to declare it and to look its value up, so the
// two cannot drift apart.
const QString kTableOption = QStringLiteral("components");

// Must be called before parse. The option keeps the defaults for repeatable and emptyAllowed, so a
// second --components or an empty one is a usage error, and an empty value read afterwards means
// the option was not given.
void addTableOption(CommandLine& line) {
  line.addOption({.name = kTableOption,
                  .valueName = QStringLiteral("CSV"),
                  .description = QStringLiteral("The component table to use instead of the standard one.")});
}

// The index of the one component of `records` named `name` (as the calculation compares
// names), or −1 with why not.
int componentNamed(const std::vector<ComponentRecord>& records, const QString& name, QString& why) {
  // −1 stands for "no match yet" during the scan and becomes the result when nothing matches.
  int found = -1;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!namesEqual(records[i].name, name)) continue;
    // The scan goes on after the first match to find a second one: with matches at rows 2 and 5
    // the answer is −1, not 2, so a change never lands on an arbitrary one of them.
    if (found >= 0) {
      why = QStringLiteral("the table has more than one component named '%1'").arg(name);
      return -1;
    }
    found = static_cast<int>(i);
  }
  // On success `why` is left as the caller passed it.
  if (found < 0) why = QStringLiteral("the table has no component named '%1'").arg(name);
  return found;
}

// A coefficient as text output shows it: the shortest form that reads back, decimal comma.
QString coefText(double coef) {
  // For example 0.85 shows as 0,85. This is for text output only; the JSON output is given the
  // number itself.
  return QString::fromStdString(jsonNumber(coef)).replace(u'.', u',');
}

// Also receives whatever runComponents did not recognise as a subcommand word, with the arguments
// unshortened.
int list(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("components"),
                   QStringLiteral("Prints the component table as the calculation reads it: one line per component "
                                  "with its number, name, K and group, tab-separated. Exit status: 0 on success, 1 "
                                  "when the table cannot be read, 2 for a usage error."));
  addTableOption(line);
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints one JSON object: the table's path, its SHA-256 and the rows "
                                                "(number, name, K, group).")});
  // A value here means the run is over: 0 when the help was printed, 2 after a usage error.
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;
  // A mistyped subcommand word ends here: "components sett" arrives as the positional argument
  // "sett" and is refused instead of printing the table.
  if (!line.positional().isEmpty())
    return line.usageError(io, QStringLiteral("unexpected argument '%1'").arg(line.positional().first()));
  ComponentTable table;
  table.setSourcePath(line.value(kTableOption));
  if (!table.Load()) return kExitFailure;
  // The JSON rows get the names as they are in the table, while the text rows below pass them
  // through printable.
  if (line.isSet(QStringLiteral("json"))) {
    JsonWriter w;
    w.beginObject().key("table").value(table.filePath()).key("sha256").value(table.fingerprint.sha256);
    w.key("rows").beginArray();
    for (const ComponentRecord& r : table.records)
      w.beginObject().key("number").value(r.id).key("name").value(r.name).key("K").value(r.coef).key("group").value(
          r.group).endObject();
    w.endArray().endObject();
    io.print(QString::fromStdString(w.str()));
    return kExitOk;
  }
  for (const ComponentRecord& r : table.records)
    io.printLine(QStringLiteral("%1\t%2\t%3\t%4").arg(r.id).arg(printable(r.name), coefText(r.coef)).arg(r.group));
  return kExitOk;
}

// Takes one of two routes, the service for the installed table or ComponentTable::Update for
// another file. Both leave their outcome in `changed`, `old`, `found`, `sha` and `error`, which
// the shared end of the function turns into the output line or the refusal.
int set(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("components set"),
                   QStringLiteral("Changes the coefficient K of one component, with the lock, check and log of the "
                                  "components dialog: the table is read, changed and written under its exclusive "
                                  "lock, and the change is recorded in CompsTable.log first. Prints the name, the "
                                  "old and new K and the table's SHA-256 after, tab-separated. Exit status: 0 on "
                                  "success, 1 when the table cannot be changed (no such component, another version "
                                  "than --expect, no rights, the log cannot be written), 2 for a usage error (a K "
                                  "that is no finite number above 0 among them). The installed table is changed by "
                                  "its service, mirelka-tabled, for members of the group mirelka (its socket: "
                                  "MIRELKA_TABLE_SOCKET, else /run/mirelka/table.socket); a refusal says why."));
  addTableOption(line);
  line.addOption({.name = QStringLiteral("expect"),
                  .valueName = QStringLiteral("SHA256"),
                  .description = QStringLiteral("Change only the table version with this SHA-256 (the one the caller "
                                                "read); another version refuses the change.")});
  line.addPositional(QStringLiteral("NAME"), QStringLiteral("The component, named as the calculation compares names."));
  line.addPositional(QStringLiteral("K"), QStringLiteral("The new coefficient, with a decimal comma or point."));
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;
  const QStringList positional = line.positional();
  // A name with spaces has to arrive as one argument, so Benzene 0,85 passes and an unquoted
  // two-word name with its K gives three arguments and is refused.
  if (positional.size() != 2) return line.usageError(io, QStringLiteral("give a component name and its K"));
  const QString name = positional[0];
  const double coef = parseTypedNumber(positional[1]);
  // Written as a negated condition so that NaN, the infinities, zero and negative numbers are all
  // refused, before the table is opened.
  if (!(std::isfinite(coef) && coef > 0))
    return line.usageError(io, QStringLiteral("K must be a finite number above 0, not '%1'").arg(positional[1]));
  // Put in lower case because the version is later compared as exact text.
  const QString expect = line.value(QStringLiteral("expect")).toLower();
  // The isSet test keeps an absent option from being judged as a malformed hash. An absent one
  // leaves `expect` empty, which both routes below take as "any version".
  if (line.isSet(QStringLiteral("expect")) && !isSha256Text(expect))
    return line.usageError(io, QStringLiteral("--expect needs a SHA-256 of 64 hexadecimal digits"));

  ComponentTable table;
  table.setSourcePath(line.value(kTableOption));
  double old = 0;
  QString found;
  QString error, sha;
  bool changed = false;
  if (tableservice::isInstalledTable(table.filePath())) {
    // The installed table is changed by its service, as the caller: the row is found here
    // in the table as it reads now and named to the service by its number and name.
    TableFile file;
    QByteArray bytes;
    // A table that cannot be read ends the command here, with the file's own reason; nothing has
    // been sent to the service yet.
    if (!file.open(table.filePath()) || !file.readAll(bytes)) {
      io.error(QStringLiteral("mirelka-cli: components set: %1").arg(file.error()));
      return kExitFailure;
    }
    const std::vector<ComponentRecord> records = ComponentTable::RecordsOf(bytes);
    // When no single row matches, the reason goes straight into `error` and no request is sent;
    // `changed` stays false, so the shared refusal below reports it.
    const int i = componentNamed(records, name, error);
    if (i >= 0) {
      const ComponentRecord& match = records[static_cast<std::size_t>(i)];
      found = match.name;
      // Setting Benzene, row 3, to 0,85 sends request "set" and one row with number 3, name
      // "Benzene" and K 0.85. The name is the table's spelling, not the one typed.
      QJsonObject request{{QStringLiteral("request"), QStringLiteral("set")},
                          {QStringLiteral("rows"), QJsonArray{QJsonObject{{QStringLiteral("number"), match.id},
                                                                          {QStringLiteral("name"), match.name},
                                                                          {QStringLiteral("K"), coef}}}}};
      // Sent only when the caller gave it, so a request without the key asks for no particular
      // version.
      if (!expect.isEmpty()) request.insert(QStringLiteral("expect"), expect);
      const tableservice::Reply reply = tableservice::ask(request);
      // Success needs both a reply and a true "ok" in it; a reply without "ok" reads as false and
      // counts as a refusal.
      changed = reply.reached && reply.body.value(u"ok").toBool();
      if (changed) {
        // The first row is enough because the request carried exactly one.
        old = reply.body.value(u"rows").toArray().first().toObject().value(u"old").toDouble();
        sha = reply.body.value(u"sha256").toString();
      } else {
        // A reply that arrived explains its own refusal; without one, the reason is why the
        // service could not be reached.
        error = reply.reached ? tableservice::refusalText(reply.body) : reply.error;
      }
    }
  } else {
    // The callback edits the records in place and answers with an empty string to go ahead or with
    // the reason to refuse. It looks the row up in the records Update hands it, so no index from
    // an earlier read is used.
    changed = table.Update([&](std::vector<ComponentRecord>& records, const QString& sha256) {
      // Compared inside the callback, against the hash of the version being changed. A check made
      // before Update would leave a gap in which another writer could replace the table.
      if (!expect.isEmpty() && sha256 != expect)
        return QStringLiteral("the table is no longer the version %1: its SHA-256 is now %2").arg(expect, sha256);
      QString why;
      const int i = componentNamed(records, name, why);
      if (i < 0) return why;
      // Must be a reference: a copy would take the new K and leave `records` unchanged.
      ComponentRecord& match = records[static_cast<std::size_t>(i)];
      // Read before the assignment below overwrites it, since the output line shows both the old
      // and the new K.
      old = match.coef;
      found = match.name;
      match.coef = coef;
      return QString();
    });
    // Used only when Update failed; on success the lines below print `sha` instead.
    error = table.lastError;
    sha = table.fingerprint.sha256;
  }
  // Both routes end here, so a refusal looks the same whether the service or the direct update
  // gave it, and names the table concerned.
  if (!changed) {
    io.error(QStringLiteral("mirelka-cli: components set: %1 (%2)").arg(error, table.filePath()));
    return kExitFailure;
  }
  // The four texts go into one arg call, which fills all places at once, so a "%2" inside a
  // component name is not taken for a place to fill.
  io.printLine(QStringLiteral("%1\t%2\t%3\t%4").arg(printable(found), coefText(old), coefText(coef), sha));
  return kExitOk;
}

// Row 3, Benzene, field K from 0,85 to 0,9 reads "3 Benzene K: 0,85 → 0,9". A side without a value
// shows as a dash. The values are the log's own text, not reformatted by coefText.
QString changeText(const TableChange& c) {
  return QStringLiteral("%1 %2 %3: %4 → %5")
      .arg(c.number)
      .arg(printable(c.name), c.field, c.oldValue ? printable(*c.oldValue) : QStringLiteral("—"),
           c.newValue ? printable(*c.newValue) : QStringLiteral("—"));
}

// Reads the log in one pass that checks each line, prints or collects it, and remembers the last
// version, then compares the table on disk with that version. Broken chains are gathered in
// `problems` and reported after the entries, so one bad line does not hide the rest.
int log(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("components log"),
                   QStringLiteral("Prints every recorded change of the component table, oldest first: moment, user "
                                  "and host, the row, field, old and new value, and the table's SHA-256 after; one "
                                  "line per change, tab-separated (a version found on disk without a change of its "
                                  "own shows as such). Every line is checked whole: its table against its SHA-256 after, its "
                                  "changes against the difference of its table from the previous line's, its before "
                                  "against the previous line's after, and the SHA-256 of the previous line's bytes "
                                  "it records (from the first line that records one on): a line removed, put in or "
                                  "changed is named where the lines after it were not rewritten. Exit status: 0 when "
                                  "every line holds and the table is the last version, 1 where a line breaks the "
                                  "chains, the table is another version or the log cannot be read, 2 for a usage "
                                  "error."));
  addTableOption(line);
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints one JSON object: the table's path and the log's entries (each "
                                                "line's object without the table's bytes).")});
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;
  if (!line.positional().isEmpty())
    return line.usageError(io, QStringLiteral("unexpected argument '%1'").arg(line.positional().first()));
  ComponentTable table;
  table.setSourcePath(line.value(kTableOption));
  const QString path = table.filePath();
  const QString logPath = tableLogPath(path);
  const bool json = line.isSet(QStringLiteral("json"));

  // Opened in text mode too, where it stays without entries and is never printed.
  JsonWriter w;
  w.beginObject().key("table").value(path).key("entries").beginArray();
  QStringList problems;
  // After the read these hold the after and before hashes of the last line; `previous` stays empty
  // when the log has no entries.
  QString previous, previousBefore;
  // Tells a log that does not exist, which is no failure, from one that cannot be read.
  bool missing = false;
  QString error;
  // Every line checked whole: its table against its after, its changes against the
  // difference of its table from the previous one's, and the chains of versions and lines.
  LogChainCheck chain;
  const bool read = TableLog::read(logPath, true, [&](TableLogEntry&& e) {
    // Each entry goes through the same `chain` object in log order, because a line is judged
    // against the one before it.
    if (const QString broken = chain.next(e); !broken.isEmpty())
      problems << QStringLiteral("the chain breaks at line %1 of %2: %3").arg(e.line).arg(logPath, broken);
    previous = e.after;
    previousBefore = e.before;
    // Dropped only now, after chain.next has checked the table's bytes; neither output needs them.
    e.table.clear();
    if (json) {
      writeLogEntry(w, e, false);
      return true;
    }
    const QString who = QStringLiteral("%1\t%2@%3").arg(e.time, printable(e.user), printable(e.host));
    // An entry with a row count gets one summary line: 12 rows give "(изменено строк: 12)". One
    // with neither a count nor changes is shown as a version on disk.
    if (e.changedRows >= 0)
      io.printLine(QStringLiteral("%1\t%2(изменено строк: %3)\t%4")
                       .arg(who, e.found ? QStringLiteral("(на диске) ") : QString())
                       .arg(e.changedRows)
                       .arg(e.after));
    else if (e.changes.empty()) io.printLine(QStringLiteral("%1\t(версия на диске)\t%2").arg(who, e.after));
    // Runs after either branch above. An entry with two changes prints two lines with the same
    // moment, user and final hash; an entry with no changes adds nothing here.
    for (const TableChange& c : e.changes)
      io.printLine(QStringLiteral("%1\t%2%3\t%4").arg(who, e.found ? QStringLiteral("(на диске) ") : QString(),
                                                      changeText(c), e.after));
    return true;
  }, &error, &missing);
  // In JSON mode nothing has been printed at this point, so a failed read leaves no partial object
  // on standard output. Text lines already printed stay.
  if (!read && !missing) {
    io.error(QStringLiteral("mirelka-cli: components log: %1").arg(error));
    return kExitFailure;
  }
  // Closed before the test for a missing log, so that case still prints a complete JSON object
  // with an empty list of entries.
  w.endArray().endObject();
  if (json) io.print(QString::fromStdString(w.str()));
  // Exit status 0, with the notice on standard error so that it does not mix with the JSON. The
  // table is not compared, as there is no recorded version to hold it against.
  if (missing) {
    io.error(QStringLiteral("mirelka-cli: components log: no change of %1 is recorded yet (%2 does not exist)")
                 .arg(path, logPath));
    return kExitOk;
  }
  // The table itself must be the last recorded version.
  TableFile file;
  QByteArray bytes;
  if (!file.open(path) || !file.readAll(bytes)) {
    // Added to the list instead of returning, so the chain breaks found earlier are still
    // reported.
    problems << file.error();
  } else if (!previous.isEmpty()) {
    // If the last line went from version A to B, a table at B passes silently, one at A gets a
    // notice that leaves the exit status alone, and one at C is a problem with exit status 1.
    const QString now = sha256Hex(bytes);
    if (now.isEmpty())  // no hash could be taken: nothing is known of the table's version
      problems << QStringLiteral("the table's SHA-256 could not be computed: ") +
                      (sha256Unavailable().isEmpty() ? systemErrorText(ENOMEM) : sha256Unavailable());
    else if (now == previousBefore)
      // The line of a save is written before its table takes the old one's place: a save in
      // progress, or one cut short that the next save completes.
      io.error(QStringLiteral("mirelka-cli: components log: the table is the version before the last line's (%1): "
                              "a save in progress, or cut short and completed by the next save")
                   .arg(previous));
    else if (now != previous)
      problems << QStringLiteral("the table's SHA-256 %1 is not the last recorded version %2").arg(now, previous);
  }
  for (const QString& p : problems) io.error(QStringLiteral("mirelka-cli: components log: ") + p);
  // The notice about a save in progress is not in `problems`, so by itself it still ends with 0.
  return problems.isEmpty() ? kExitOk : kExitFailure;
}

// Follows the same two routes as set, but needs no look at the rows: the hash alone names the
// version wanted. Both routes print the table's path and its hash after the restore.
int restore(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("components restore"),
                   QStringLiteral("Writes a logged version of the component table back (the whole file, proved by its "
                                  "SHA-256), under the table's lock and with a log line of its own: after a write cut by "
                                  "a crash, or to take back a wrong edit. Exit status: 0 on success, 1 when the version "
                                  "is not in the log or the table cannot be written, 2 for a usage error. The installed "
                                  "table is restored by its service, from a version on the log's intact chain."));
  addTableOption(line);
  line.addPositional(QStringLiteral("SHA256"), QStringLiteral("The version, as components log shows it."));
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;
  const QStringList positional = line.positional();
  // The count is tested first, so positional[0] is not touched when no argument was given.
  // Upper-case digits are accepted, and the hash is passed on in lower case.
  if (positional.size() != 1 || !isSha256Text(positional[0].toLower()))
    return line.usageError(io, QStringLiteral("give the SHA-256 of a logged version (64 hexadecimal digits)"));
  ComponentTable table;
  table.setSourcePath(line.value(kTableOption));
  if (tableservice::isInstalledTable(table.filePath())) {
    const tableservice::Reply reply = tableservice::ask(
        {{QStringLiteral("request"), QStringLiteral("restore")}, {QStringLiteral("sha256"), positional[0].toLower()}});
    // As in set, a missing reply and a reply without a true "ok" both count as failure, each with
    // its own source for the reason.
    if (!reply.reached || !reply.body.value(u"ok").toBool()) {
      io.error(QStringLiteral("mirelka-cli: components restore: %1 (%2)")
                   .arg(reply.reached ? tableservice::refusalText(reply.body) : reply.error, table.filePath()));
      return kExitFailure;
    }
    io.printLine(QStringLiteral("%1\t%2").arg(table.filePath(), reply.body.value(u"sha256").toString()));
    return kExitOk;
  }
  if (!table.Restore(positional[0].toLower())) {
    io.error(QStringLiteral("mirelka-cli: components restore: %1 (%2)").arg(table.lastError, table.filePath()));
    return kExitFailure;
  }
  // The hash comes from the table object after Restore, not from the argument.
  io.printLine(QStringLiteral("%1\t%2").arg(table.filePath(), table.fingerprint.sha256));
  return kExitOk;
}

}  // namespace

// Only the first argument is compared, exactly and with case, so a subcommand word has to come
// before any option: "components --json log" goes to list, which refuses "log".
int runComponents(const QStringList& args, Io& io) {
  if (!args.isEmpty()) {
    // The subcommand word is dropped because each handler parses only what follows it; with the
    // word alone, `rest` is empty.
    const QStringList rest = args.mid(1);
    if (args[0] == QStringLiteral("set")) return set(rest, io);
    if (args[0] == QStringLiteral("log")) return log(rest, io);
    if (args[0] == QStringLiteral("restore")) return restore(rest, io);
  }
  // No arguments, a leading option such as --json or --help, and unknown words all go to list,
  // whose parser accepts or refuses them.
  return list(args, io);
}

}  // namespace mirelka::cli
