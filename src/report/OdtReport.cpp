#include "report/OdtReport.h"

#include "mirelka_version.h"
#include "platform/Names.h"
#include "report/Traceability.h"

#include "calc/CCalcSet.h"
#include "platform/Program.h"
#include "report/CXMLWrapper.h"
#include "report/ReportData.h"

#include <QStringList>

#include <string>

#include <cmath>
#include <cstdlib>

namespace mirelka {

namespace {

// A child element; an element that could not be made (no memory) fails the tree instead
// of leaving a hole in it.
pugi::xml_node appendChild(pugi::xml_node parent, const char* name) {
  pugi::xml_node child = parent.append_child(name);
  if (!child) throw XmlError(std::string("the element ") + name + " could not be made");
  return child;
}

void addText(pugi::xml_node parent, const char* name, const QString& value) {
  // Every text of the tree comes in here: without the control characters XML forbids.
  pugi::xml_node text = appendChild(parent, name).append_child(pugi::node_pcdata);
  if (!text || !text.set_value(xmlAllowedText(value).toUtf8().constData()))
    throw XmlError(std::string("the text of ") + name + " could not be made");
}

// The mark of a file read only in part, after its path in the document's lists.
QString incompleteMark(const CCalcSet& set, const QString& path) {
  const auto damaged = set.incomplete.find(path);
  if (damaged == set.incomplete.end()) return QString();
  return QStringLiteral(" (прочитан не полностью: %1)").arg(damaged->second);
}

void addFileList(pugi::xml_node root, const char* name, const CCalcSet& set, const ChromatogramMap& group) {
  pugi::xml_node table = appendChild(root, name);
  if (group.empty()) {
    addText(appendChild(table, "row"), "file", QStringLiteral("----"));
    return;
  }
  for (const auto& entry : group)
    addText(appendChild(table, "row"), "file", entry.first + incompleteMark(set, entry.first));
}

// The mark beside a pressure outside the usual bounds (" (вне 400–900 мм рт. ст.)", the
// space parting it from the pressure included); empty for a usual pressure or none.
QString pressureMarkText(double used) {
  return pressureOutsideUsual(used) ? QStringLiteral(" ") + unusualPressureMark() : QString();
}

// The document's "Сведения для прослеживаемости": the same facts as the report data's
// traceability part, in the placeholders and tables the template gives them.
void addTraceability(pugi::xml_node root, const CCalcSet& set, const ReportFacts& facts) {
  // A local time as the document shows it; the offset from UTC behind them all is shown once,
  // with the moment of the report.
  const auto localTime = [&facts](std::int64_t seconds) {
    return facts.local(seconds).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  };
  const QDateTime& now = facts.made;
  addText(root, "TraceProgram", QStringLiteral("Mirelka " MIRELKA_VERSION_STRING));
  const int offset = now.isValid() ? now.offsetFromUtc() : 0;
  const int minutes = std::abs(offset) / 60;
  addText(root, "TraceMade", now.isValid() ? now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                                                 QStringLiteral(" (UTC%1%2:%3)")
                                                     .arg(offset < 0 ? u'−' : u'+')
                                                     .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                                     .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                                           : QString());
  addText(root, "TraceMode", set.mode == 0 ? QStringLiteral("0 (воздух рабочей зоны)") : QStringLiteral("1 (атмосферный воздух)"));
  const auto used = [](double p) {
    return p == CCalcSet::kPressureNotSet ? QStringLiteral("не задано") : traceNumber(p);
  };
  addText(root, "TracePressures",
          QStringLiteral("при градуировке введено «%1», принято %2; при анализе введено «%3», принято %4")
              .arg(set.pressureGradText, used(set.pressureGrad), set.pressureAnText, used(set.pressureAn)));
  // The mark of a pressure outside the usual bounds, as the traceability part records it:
  // the template prints it in a span of its own (style PressureMark) right after the
  // pressure in the conditions, and after the pressures of this section.
  addText(root, "TracePressureGradMark", pressureMarkText(set.pressureGrad));
  addText(root, "TracePressureAnMark", pressureMarkText(set.pressureAn));
  QStringList marked;
  if (pressureOutsideUsual(set.pressureGrad)) marked << QStringLiteral("при градуировке");
  if (pressureOutsideUsual(set.pressureAn)) marked << QStringLiteral("при анализе");
  addText(root, "TracePressureMark",
          marked.isEmpty() ? QString()
                           : QStringLiteral(" (%1: %2)").arg(marked.join(QStringLiteral(" и ")),
                                                             unusualPressureMark().mid(1).chopped(1)));
  // The warnings and what they were computed with.
  QStringList warned;
  for (const CalcWarning& w : reportWarnings(set, facts)) warned << QStringLiteral("%1: %2").arg(w.kind, w.text);
  addText(root, "TraceWarnings",
          QStringLiteral("допуск даты градуировки %1 сут, порог идентификации %2 %; %3")
              .arg(set.warningSettings.calibrationAgeDays)
              .arg(traceNumber(set.warningSettings.identificationThreshold),
                   warned.isEmpty() ? QStringLiteral("нет") : warned.join(QStringLiteral("; "))));
  addText(root, "TraceCalibration",
          QStringLiteral("%1; K = %2; разброс %3 %")
              .arg(set.outcome.convergenceText, traceNumber(set.outcome.K), traceNumber(set.outcome.spread)));
  pugi::xml_node factors = appendChild(root, "TraceK");
  for (const auto& [path, chromatogram] : set.calibration) {
    pugi::xml_node row = appendChild(factors, "row");
    addText(row, "tkPath", path);
    addText(row, "tkK", traceNumber(methaneFactor(chromatogram).value_or(std::nan(""))));
  }
  addText(root, "TraceTable", set.results.sourcePath);
  addText(root, "TraceTableHash", set.results.source.sha256);
  addText(root, "TraceTableSize", set.results.source.read ? QString::number(set.results.source.size) : QString());
  pugi::xml_node rows = appendChild(root, "TraceRows");
  for (const CResultRow& r : set.results.rows) {
    pugi::xml_node row = appendChild(rows, "row");
    addText(row, "trNumber", QString::number(r.id));
    addText(row, "trName", r.name);
    addText(row, "trK", traceNumber(r.coef));
    addText(row, "trGroup", QString::number(r.group));
    addText(row, "trLabel", r.label);
    addText(row, "trPercent", traceNumber(r.percent));
  }
  pugi::xml_node files = appendChild(root, "TraceFiles");
  const std::pair<ChromatogramGroup, QString> groups[] = {
      {ChromatogramGroup::Calibration, QStringLiteral("градуировочная")},
      {ChromatogramGroup::WithoutCartridge, QStringLiteral("без патрона")},
      {ChromatogramGroup::WithCartridge, QStringLiteral("с патроном")}};
  for (const auto& [group, groupName] : groups) {
    for (const auto& [path, chromatogram] : set.groupMap(group)) {
      const auto known = set.fingerprints.find(path);
      const FileFingerprint f = known == set.fingerprints.end() ? FileFingerprint{} : known->second;
      const CPassport& p = chromatogram.passport;
      pugi::xml_node row = appendChild(files, "row");
      addText(row, "tfGroup", groupName);
      addText(row, "tfPath", path);
      addText(row, "tfHash", f.sha256);
      addText(row, "tfInfo", QStringLiteral("%1 байт, изменён %2; проба «%3»; оператор %4; методика %5; место %6; точка %7; "
                                            "анализ %8")
                                 .arg(f.read ? QString::number(f.size) : QStringLiteral("?"),
                                      f.read ? localTime(f.modified) : QStringLiteral("?"), p.sampleName,
                                      p.operatorName, p.method, p.samplingPlace, p.samplingPoint,
                                      localTime(p.analysisTime)) +
                                 incompleteMark(set, path));
    }
  }
  pugi::xml_node lines = appendChild(root, "TraceLines");
  for (const ResultLine& line : set.outcome.lines) {
    pugi::xml_node row = appendChild(lines, "row");
    addText(row, "tlName", line.name);
    addText(row, "tlValue", line.value);
  }
}

}  // namespace

WriteOutcome writeOdtData(const pugi::xml_document& document, const QString& outputPath) {
  // Its texts came in through addText, without the control characters XML forbids.
  struct Writer : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override {
      bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
  } writer;
  document.save(writer);
  const QByteArray& bytes = writer.bytes;
  if (bytes.isEmpty()) return WriteOutcome::failure(QStringLiteral("Не удалось составить данные отчёта."));
  return writeFileWhole(outputPath, bytes);
}

QString odtDateCreatedText(const QDateTime& now) {
  if (!now.isValid()) return QString();
  return now.toString(QStringLiteral("dd.MM.yyyy, HH:mm:ss"));
}

QString odtDefaultFileName(const QDateTime& now) {
  const bool ok = now.isValid();
  const QDate d = now.date();
  const QTime t = now.time();
  const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return QStringLiteral("Report02_%1%2%3_%4%5%6")
      .arg(ok ? d.day() : 0)
      .arg(two(ok ? d.month() : 0))
      .arg(ok ? d.year() : 0)
      .arg(ok ? two(t.hour()) : QStringLiteral("-1"))
      .arg(ok ? two(t.minute()) : QStringLiteral("-1"))
      .arg(ok ? two(t.second()) : QStringLiteral("-1"));
}

QString odtTemplatePath() { return programDataFile(QStringLiteral("Mirelka.odt")); }

void buildOdtTree(pugi::xml_document& document, const CCalcSet& set, const ReportFacts& facts) {
  const QDateTime& now = facts.made;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  if (!declaration || !declaration.set_name("xml") || !declaration.append_attribute("version").set_value("1.0") ||
      !declaration.append_attribute("encoding").set_value("utf-8"))
    throw XmlError("the declaration could not be made");
  pugi::xml_node root = appendChild(document, "root");
  addText(root, "DateCreated", odtDateCreatedText(now));
  addFileList(root, "Table1", set, set.calibration);
  addFileList(root, "Table2", set, set.withoutCartridge);
  addFileList(root, "Table3", set, set.withCartridge);
  addText(root, "PressureGrad", set.pressureGradText);
  addText(root, "PressureAn", set.pressureAnText);
  addText(root, "OptionAn",
          set.mode == 0 ? QStringLiteral("Воздух рабочей зоны") : QStringLiteral("Атмосферный воздух"));
  // The warnings, on the first page above the results: a heading row, then one a row; no
  // warning, no table.
  pugi::xml_node warnings = appendChild(root, "Warnings");
  const std::vector<CalcWarning> found = reportWarnings(set, facts);
  if (!found.empty()) addText(appendChild(warnings, "row"), "wText", kWarningsHeading);
  for (const CalcWarning& w : found) addText(appendChild(warnings, "row"), "wText", w.text);
  pugi::xml_node results = appendChild(root, "Table4");
  for (const ReportRow& r : reportResultRows(set)) {
    pugi::xml_node row = appendChild(results, "row");
    addText(row, "comp", r.comp);
    addText(row, "conc", reportValueText(r.value));
  }
  addTraceability(root, set, facts);
}

}  // namespace mirelka
