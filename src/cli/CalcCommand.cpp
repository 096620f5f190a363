// mirelka-cli calc: one whole calculation from files named on the command line.
#include "calc/CCalcSet.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "components/ComponentTable.h"
#include "platform/Messages.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace mirelka::cli {

namespace {

struct FileArg {
  ChromatogramGroup group;
  QString path;
};

struct CalcArgs {
  QString components;
  std::vector<FileArg> files;  // in the order given
  std::optional<double> pressureGrad;
  std::optional<double> pressureAn;
  int mode = 0;
  bool json = false;
};

// A pressure: a whole, finite decimal number, with a point or a comma.
std::optional<double> parsePressure(const QString& text) {
  QByteArray bytes = text.trimmed().toLatin1();
  bytes.replace(',', '.');
  if (bytes.isEmpty() || bytes.startsWith('+')) return std::nullopt;
  double value = 0.0;
  const char* end = bytes.constData() + bytes.size();
  auto result = std::from_chars(bytes.constData(), end, value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Parses the arguments; on a usage error returns the one-line message.
std::optional<QString> parseArgs(const QStringList& args, CalcArgs& out) {
  bool haveComponents = false, haveMode = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString option = args[i];
    std::optional<QString> inlineValue;
    if (option.startsWith(QStringLiteral("--")) && option.contains(u'=')) {
      inlineValue = option.mid(option.indexOf(u'=') + 1);
      option = option.left(option.indexOf(u'='));
    }
    if (option == QStringLiteral("--json")) {
      if (inlineValue) return QStringLiteral("--json takes no value");
      out.json = true;
      continue;
    }
    static const QStringList withValue = {QStringLiteral("--components"), QStringLiteral("--calibration"),
                                          QStringLiteral("--without"),    QStringLiteral("--with"),
                                          QStringLiteral("--pressure-grad"), QStringLiteral("--pressure-an"),
                                          QStringLiteral("--mode")};
    if (!withValue.contains(option)) {
      if (option.startsWith(u'-')) return QStringLiteral("calc: unknown option '%1'").arg(option);
      return QStringLiteral("calc: unexpected argument '%1' (files are given with --calibration, --without or --with)")
          .arg(option);
    }
    QString value;
    if (inlineValue) {
      value = *inlineValue;
    } else {
      if (i + 1 >= args.size()) return QStringLiteral("calc: %1 needs a value").arg(option);
      value = args[++i];
    }
    if (value.isEmpty()) return QStringLiteral("calc: %1 needs a value").arg(option);
    if (option == QStringLiteral("--components")) {
      if (haveComponents) return QStringLiteral("calc: --components given twice");
      haveComponents = true;
      out.components = value;
    } else if (option == QStringLiteral("--calibration")) {
      out.files.push_back({ChromatogramGroup::Calibration, value});
    } else if (option == QStringLiteral("--without")) {
      out.files.push_back({ChromatogramGroup::WithoutCartridge, value});
    } else if (option == QStringLiteral("--with")) {
      out.files.push_back({ChromatogramGroup::WithCartridge, value});
    } else if (option == QStringLiteral("--mode")) {
      if (haveMode) return QStringLiteral("calc: --mode given twice");
      haveMode = true;
      if (value != QStringLiteral("0") && value != QStringLiteral("1"))
        return QStringLiteral("calc: --mode must be 0 (working-zone air) or 1 (atmospheric air)");
      out.mode = value.toInt();
    } else {
      std::optional<double>& target = option == QStringLiteral("--pressure-grad") ? out.pressureGrad : out.pressureAn;
      if (target) return QStringLiteral("calc: %1 given twice").arg(option);
      target = parsePressure(value);
      if (!target) return QStringLiteral("calc: %1 must be a number, not '%2'").arg(option, value);
    }
  }
  return std::nullopt;
}

void writeJson(const CCalcSet& set, const QStringList& refused, Io& io) {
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
  json.endObject();
  io.out += json.str();
}

}  // namespace

int runCalc(const QStringList& args, Io& io) {
  CalcArgs parsed;
  if (auto error = parseArgs(args, parsed)) return usageError(io, *error);

  // The component table; its own messages (a missing or unreadable file) go to standard
  // error through the process's message sink.
  ComponentTable table;
  table.setSourcePath(parsed.components);
  if (!table.Load()) return kExitFailure;

  CCalcSet set;
  set.results.BuildFrom(table);
  set.SetMode(parsed.mode);
  if (parsed.pressureGrad) set.pressureGrad = *parsed.pressureGrad;
  if (parsed.pressureAn) set.pressureAn = *parsed.pressureAn;

  QStringList refused;
  for (const FileArg& file : parsed.files) {
    AddOutcome outcome;
    if (file.group == ChromatogramGroup::Calibration) {
      // The refusal is told here with the file's path, instead of the desktop's warning.
      RecordingMessages swallowed;
      ScopedMessages scope(swallowed);
      outcome = set.AddCalibration(file.path);
      if (!outcome.added) {
        refused << file.path;
        io.error(file.path + QStringLiteral(": ") + CCalcSet::kNoMethaneWarning);
      }
    } else {
      outcome = set.AddAnalysis(file.group, file.path);
    }
    if (!outcome.readCompletely) io.error(file.path + QStringLiteral(": the file could not be read completely"));
  }

  set.Recalculate();

  if (parsed.json) {
    writeJson(set, refused, io);
  } else {
    io.printLine(set.outcome.convergenceText);
    for (const ResultLine& line : set.outcome.lines) io.printLine(line.name + u'\t' + line.value);
  }
  return kExitOk;
}

}  // namespace mirelka::cli
