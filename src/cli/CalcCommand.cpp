// mirelka-cli calc: one whole calculation from files named on the command line.
#include "calc/CCalcSet.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "components/ComponentTable.h"
#include "platform/Messages.h"
#include "report/CXMLWrapper.h"
#include "platform/Shell.h"
#include "report/OdtReport.h"
#include "report/ReportData.h"
#include "velmora/Velmora.h"

#include <QDateTime>
#include <QProcess>
#include <QSaveFile>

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
  QString pressureGradText = QStringLiteral(" - ");  // as given, for the reports
  QString pressureAnText = QStringLiteral(" - ");
  int mode = 0;
  bool json = false;
  // Reports.
  QString htmlPath;
  QString reportXmlPath;
  QString odtPath;
  QString odtXmlPath;
  bool openOdt = false;
  ReportSettings reportSettings;
  std::optional<QDateTime> now;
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
    if (option == QStringLiteral("--open")) {
      if (inlineValue) return QStringLiteral("--open takes no value");
      out.openOdt = true;
      continue;
    }
    static const QStringList withValue = {QStringLiteral("--components"), QStringLiteral("--calibration"),
                                          QStringLiteral("--without"),    QStringLiteral("--with"),
                                          QStringLiteral("--pressure-grad"), QStringLiteral("--pressure-an"),
                                          QStringLiteral("--mode"),       QStringLiteral("--html"),
                                          QStringLiteral("--report-xml"), QStringLiteral("--list-grad"),
                                          QStringLiteral("--list-an"),    QStringLiteral("--now"),
                                          QStringLiteral("--odt"),        QStringLiteral("--odt-xml")};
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
    } else if (option == QStringLiteral("--html") || option == QStringLiteral("--report-xml") ||
               option == QStringLiteral("--odt") || option == QStringLiteral("--odt-xml")) {
      QString& target = option == QStringLiteral("--html")         ? out.htmlPath
                        : option == QStringLiteral("--report-xml") ? out.reportXmlPath
                        : option == QStringLiteral("--odt")        ? out.odtPath
                                                                   : out.odtXmlPath;
      if (!target.isEmpty()) return QStringLiteral("calc: %1 given twice").arg(option);
      target = value;
    } else if (option == QStringLiteral("--list-grad") || option == QStringLiteral("--list-an")) {
      bool ok = false;
      const int n = value.toInt(&ok);
      if (!ok) return QStringLiteral("calc: %1 must be a whole number, not '%2'").arg(option, value);
      (option == QStringLiteral("--list-grad") ? out.reportSettings.listGrad : out.reportSettings.listAn) = n;
    } else if (option == QStringLiteral("--now")) {
      if (out.now) return QStringLiteral("calc: --now given twice");
      const QDateTime when = QDateTime::fromString(value, Qt::ISODate);
      if (!when.isValid() || value.size() != 19)
        return QStringLiteral("calc: --now must be YYYY-MM-DDTHH:MM:SS, not '%1'").arg(value);
      out.now = when;
    } else {
      const bool grad = option == QStringLiteral("--pressure-grad");
      std::optional<double>& target = grad ? out.pressureGrad : out.pressureAn;
      if (target) return QStringLiteral("calc: %1 given twice").arg(option);
      target = parsePressure(value);
      if (!target) return QStringLiteral("calc: %1 must be a number, not '%2'").arg(option, value);
      (grad ? out.pressureGradText : out.pressureAnText) = value;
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

// The reports asked for: the report data document itself, and the HTML page made from it
// with the style sheet beside the executable (written, never opened).
// Writes bytes whole or not at all; false on failure.
bool writeWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Opens a written report with the desktop's program for it (xdg-open), not waiting for it.
class XdgOpenShell : public Shell {
 public:
  bool open(const QString& path) override { return QProcess::startDetached(QStringLiteral("xdg-open"), {path}); }
};

// The ODT report: its data tree for inspection, and the document from the template.
int writeOdtReport(const CCalcSet& set, const CalcArgs& parsed, Io& io) {
  if (parsed.odtPath.isEmpty() && parsed.odtXmlPath.isEmpty()) return kExitOk;
  // Both clock readings are the one --now gives, so the date and the default name agree.
  const QDateTime now = parsed.now ? *parsed.now : QDateTime::currentDateTime();
  pugi::xml_document tree;
  buildOdtTree(tree, set, now);
  int status = kExitOk;
  if (!parsed.odtXmlPath.isEmpty()) {
    struct Writer : pugi::xml_writer {
      QByteArray bytes;
      void write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
      }
    } writer;
    tree.save(writer);
    if (!writeWhole(parsed.odtXmlPath, writer.bytes)) {
      io.error(QStringLiteral("mirelka-cli: calc: the ODT report data could not be written to '%1'").arg(parsed.odtXmlPath));
      status = kExitFailure;
    }
  }
  if (!parsed.odtPath.isEmpty()) {
    XdgOpenShell xdg;
    ScopedShell shellScope(xdg);
    const int result = Export(tree.child("root"), odtTemplatePath().toStdWString().c_str(),
                              parsed.odtPath.toStdWString().c_str(), parsed.openOdt);
    if (result < 0) {
      io.error(QStringLiteral("mirelka-cli: calc: the ODT report could not be written to '%1' (status %2, template %3)")
                   .arg(parsed.odtPath)
                   .arg(result)
                   .arg(odtTemplatePath()));
      status = kExitFailure;
    }
  }
  return status;
}

int writeReports(CCalcSet& set, const CalcArgs& parsed, Io& io) {
  set.pressureGradText = parsed.pressureGradText;
  set.pressureAnText = parsed.pressureAnText;
  const int odt = writeOdtReport(set, parsed, io);
  if (parsed.htmlPath.isEmpty() && parsed.reportXmlPath.isEmpty()) return odt;
  const QDate today = (parsed.now ? *parsed.now : QDateTime::currentDateTime()).date();
  int status = odt;
  if (!parsed.reportXmlPath.isEmpty()) {
    QByteArray bytes;
    try {
      CXMLWrapper wrapper;
      wrapper.InitDocument();
      buildReportData(wrapper, set, parsed.reportSettings, today);
      bytes = wrapper.serialize();
    } catch (const XmlError&) {
    }
    if (!writeWhole(parsed.reportXmlPath, bytes)) {
      io.error(QStringLiteral("mirelka-cli: calc: the report data could not be written to '%1'").arg(parsed.reportXmlPath));
      status = kExitFailure;
    }
  }
  if (!parsed.htmlPath.isEmpty() &&
      writeHtmlReport(set, parsed.reportSettings, today, htmlStyleSheetPath(), parsed.htmlPath, false) != 0) {
    io.error(QStringLiteral("mirelka-cli: calc: the HTML report could not be written to '%1' (style sheet %2)")
                 .arg(parsed.htmlPath, htmlStyleSheetPath()));
    status = kExitFailure;
  }
  return status;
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
  return writeReports(set, parsed, io);
}

}  // namespace mirelka::cli
