// mirelka-cli scan DIR [--type 0|1|2] [--method M] [--place P] [--point T] [--json]: the
// chromatograms of one folder as the browser lists them.

#include "browser/Catalogue.h"
#include "cli/Cli.h"
#include "cli/Json.h"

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

// Parses the arguments; on a usage error returns its exit status in `status`.
std::optional<ScanOptions> parse(const QStringList& args, Io& io, int& status) {
  ScanOptions o;
  bool haveFolder = false, haveType = false;
  const auto fail = [&](const QString& message) {
    status = usageError(io, QStringLiteral("scan: ") + message);
    return std::nullopt;
  };
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    std::optional<QString>* value = nullptr;
    if (arg == QStringLiteral("--json")) {
      if (o.json) return fail(QStringLiteral("--json given twice"));
      o.json = true;
      continue;
    }
    if (arg == QStringLiteral("--type")) {
      if (haveType) return fail(QStringLiteral("--type given twice"));
      if (i + 1 >= args.size()) return fail(QStringLiteral("--type needs 0, 1 or 2"));
      const QString& t = args[++i];
      if (t != QStringLiteral("0") && t != QStringLiteral("1") && t != QStringLiteral("2"))
        return fail(QStringLiteral("--type needs 0, 1 or 2, not '%1'").arg(t));
      o.type = t.toInt();
      haveType = true;
      continue;
    }
    if (arg == QStringLiteral("--method")) value = &o.method;
    else if (arg == QStringLiteral("--place")) value = &o.place;
    else if (arg == QStringLiteral("--point")) value = &o.point;
    if (value) {
      if (value->has_value()) return fail(QStringLiteral("%1 given twice").arg(arg));
      if (i + 1 >= args.size()) return fail(QStringLiteral("%1 needs a value").arg(arg));
      *value = args[++i];
      continue;
    }
    if (arg.startsWith(u'-') && arg.size() > 1) return fail(QStringLiteral("unknown option '%1'").arg(arg));
    if (haveFolder) return fail(QStringLiteral("only one folder can be scanned"));
    o.folder = arg;
    haveFolder = true;
  }
  if (!haveFolder || o.folder.isEmpty()) return fail(QStringLiteral("no folder given"));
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
  if (!FolderCanBeListed(folder)) {
    io.error(QStringLiteral("mirelka-cli: scan: the folder '%1' cannot be read").arg(o.folder));
    return kExitFailure;
  }
  const std::vector<ChrmEntry> entries = ScanFolder(folder, o.type);
  const FilterValueLists values = FilterValues(entries);
  const std::vector<int> rows = SelectRows(entries, o.method, o.place, o.point);

  if (o.json) {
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
    io.printLine(date + u'\t' + e.sample + u'\t' + e.name);
  }
  return kExitOk;
}

}  // namespace mirelka::cli
