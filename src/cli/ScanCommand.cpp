// mirelka-cli scan DIR [--type 0|1|2] [--method M] [--place P] [--point T] [--json]: the
// chromatograms of one folder as the browser lists them.

#include "browser/Catalogue.h"
#include "cli/Cli.h"
#include "platform/Json.h"

#include <QFileInfo>
#include <QStringList>

#include <optional>

namespace mirelka::cli {

namespace {

struct ScanOptions {
  QString folder;
  int type = AnyChromatogram;
  std::optional<QString> method, place, point;
  bool json = false;
};

// Reads the arguments; when the command must not go on (a usage error, the help) returns
// nothing with the exit status in `status`.
std::optional<ScanOptions> parse(const QStringList& args, Io& io, int& status) {
  CommandLine line(
      QStringLiteral("scan"),
      QStringLiteral("Lists the chromatograms of one folder as the browser does: every passport read afresh, newest "
                     "first, after the type filter and the value filters. A file whose passport cannot be read is "
                     "listed with the sample \"????\" and its last-write time. The text output is one line per "
                     "file: date (dd.mm.yy, local time), sample, name, tab-separated. Exit status: 0 on success, 1 "
                     "when the folder cannot be opened or listed to its end, or a passport could not be read for an "
                     "error of the system (nothing is listed then), 2 for a usage error."));
  line.addOption({.name = QStringLiteral("type"),
                  .valueName = QStringLiteral("0|1|2"),
                  .description = QStringLiteral("0 every file (the default), 1 calibrations, 2 analyses."),
                  .emptyAllowed = true,
                  .needs = QStringLiteral("needs 0, 1 or 2")});
  const auto filter = [&](const char* name, const char* valueName, const char* what) {
    line.addOption({.name = QString::fromLatin1(name),
                    .valueName = QString::fromLatin1(valueName),
                    .description = QStringLiteral("Only the files of this %1, matched ignoring letter case; an "
                                                  "empty value picks the files without one.")
                                       .arg(QString::fromLatin1(what)),
                    .emptyAllowed = true});
  };
  filter("method", "M", "method");
  filter("place", "P", "sampling place");
  filter("point", "T", "sampling point");
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints one JSON object: the folder, the entries (name, file, "
                                                "sample, method, place, point, date in seconds since 1970 UTC) and "
                                                "the methods, places and points of the entries after the type "
                                                "filter, in alphabetical order.")});
  line.addPositional(QStringLiteral("DIR"), QStringLiteral("The folder to list."));
  if (const std::optional<int> stop = line.parse(args, io)) {
    status = *stop;
    return std::nullopt;
  }
  const auto fail = [&](const QString& message) {
    status = line.usageError(io, message);
    return std::nullopt;
  };
  ScanOptions o;
  if (line.isSet(QStringLiteral("type"))) {
    const QString t = line.value(QStringLiteral("type"));
    if (t != QStringLiteral("0") && t != QStringLiteral("1") && t != QStringLiteral("2"))
      return fail(QStringLiteral("--type needs 0, 1 or 2, not '%1'").arg(t));
    o.type = t.toInt();
  }
  if (line.isSet(QStringLiteral("method"))) o.method = line.value(QStringLiteral("method"));
  if (line.isSet(QStringLiteral("place"))) o.place = line.value(QStringLiteral("place"));
  if (line.isSet(QStringLiteral("point"))) o.point = line.value(QStringLiteral("point"));
  o.json = line.isSet(QStringLiteral("json"));
  const QStringList folders = line.positional();
  if (folders.size() > 1) return fail(QStringLiteral("only one folder can be scanned"));
  if (folders.isEmpty() || folders.front().isEmpty()) return fail(QStringLiteral("no folder given"));
  o.folder = folders.front();
  return o;
}

void writeValues(JsonWriter& w, const char* name, const QStringList& values) {
  w.key(name).beginArray();
  for (const QString& v : values) w.value(v);
  w.endArray();
}

}  // namespace

int runScan(const QStringList& args, Io& io) {
  int status = kExitUsage;
  const std::optional<ScanOptions> options = parse(args, io, status);
  if (!options) return status;
  const ScanOptions& o = *options;
  // The folder as given, without trailing separators (but "/" itself).
  QString folder = QFileInfo(o.folder).absoluteFilePath();
  while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  QStringList unlisted;
  ScanFailure failure;
  const std::vector<ChrmEntry> entries = ScanFolder(folder, o.type, &unlisted, &failure);
  // What the system could not read ends the listing: a folder listed in part, or a file
  // shown as unreadable when it was only not read, is no answer.
  if (failure.folderError != 0) {
    io.error(QStringLiteral("mirelka-cli: scan: the folder '%1' cannot be read: %2")
                 .arg(printable(o.folder), failure.folderReason));
    return kExitFailure;
  }
  if (!failure.files.empty()) {
    for (const ScanFailure::File& f : failure.files)
      io.error(QStringLiteral("mirelka-cli: scan: '%1' could not be read: %2")
                   .arg(printable(chrmFilePath(folder, f.file)), f.reason));
    return kExitFailure;
  }
  // Files whose names cannot be listed are named, never dropped without a word.
  if (!unlisted.isEmpty()) {
    io.error(QStringLiteral("mirelka-cli: scan: %1 file(s) not listed, their names are not UTF-8: %2")
                 .arg(unlisted.size())
                 .arg(printable(unlisted.join(QStringLiteral(", ")))));
  }
  const std::vector<int> rows = SelectRows(entries, o.method, o.place, o.point);

  if (o.json) {
    // Only the JSON output lists the filter values (their alphabetical order costs the
    // locale's collation tables).
    const FilterValueLists values = FilterValues(entries);
    JsonWriter w;
    w.beginObject();
    w.key("folder").value(folder);
    w.key("entries").beginArray();
    for (int i : rows) {
      const ChrmEntry& e = entries[static_cast<size_t>(i)];
      w.beginObject();
      w.key("name").value(e.name);
      w.key("file").value(chrmFilePath(folder, e.file));
      w.key("sample").value(e.sample);
      w.key("method").value(e.method);
      w.key("place").value(e.place);
      w.key("point").value(e.point);
      w.key("date").value(e.date);
      w.endObject();
    }
    w.endArray();
    writeValues(w, "methods", values.methods);
    writeValues(w, "places", values.places);
    writeValues(w, "points", values.points);
    w.endObject();
    io.out += w.str();
    return kExitOk;
  }
  for (int i : rows) {
    const ChrmEntry& e = entries[static_cast<size_t>(i)];
    // A date outside what the list can show is printed as the passport prints an unknown one.
    const QString date = entryDateText(e.date).value_or(QStringLiteral("--.--.--"));
    io.printLine(date + u'\t' + printable(e.sample) + u'\t' + printable(e.name));
  }
  return kExitOk;
}

}  // namespace mirelka::cli
