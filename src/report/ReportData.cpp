#include "report/ReportData.h"

#include "calc/CCalcSet.h"
#include "platform/Fingerprint.h"
#include "report/Forms.h"
#include "platform/Names.h"
#include "platform/NumericConventions.h"
#include "platform/Program.h"
#include "report/CXMLWrapper.h"
#include "report/OutputFile.h"
#include "report/Traceability.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <new>

namespace mirelka {

std::vector<ReportRow> reportResultRows(const CCalcSet& set) {
  std::vector<ReportRow> rows;
  const bool with = !set.withCartridge.empty();
  const bool without = !set.withoutCartridge.empty();
  // "!= 0" holds for not-a-number, "> 0" does not.
  if (set.saturatedSum != 0.0 && with) rows.push_back({QStringLiteral("предельные углеводороды"), set.saturatedSum});
  if (set.unsaturatedSum != 0.0 && with) {
    if (without) rows.push_back({QStringLiteral("непредельные углеводороды"), set.unsaturatedSum});
    return rows;
  }
  if (!without) return rows;
  for (const CResultRow& row : set.results.rows) {
    if (!(row.conc > 0)) continue;
    if (with && namesEqual(row.name, CCalcSet::kHydrocarbons)) continue;
    rows.push_back({row.name, row.conc});
  }
  return rows;
}

QString reportValueText(double value) { return formatNumbers(u"%.4f±%.4f мг/м3", {value, value * 0.23}); }

QString reportDateText(const QDate& date) {
  // A date that cannot be read gives 0 for each of its parts.
  const bool ok = date.isValid();
  return QStringLiteral("%1.%2.%3")
      .arg(ok ? date.day() : 0)
      .arg(ok ? date.month() : 0, 2, 10, QLatin1Char('0'))
      .arg(ok ? date.year() : 0);
}

void buildReportData(CXMLWrapper& x, const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts) {
  x.AddTextElement(nullptr, QStringLiteral("reportdate"), reportDateText(facts.made.date()));
  const auto list = [&x, &set](const char16_t* name, const ChromatogramMap& group) {
    if (group.empty()) return;  // no empty list element
    CXMLWrapper::Element files = x.AddElement(nullptr, QString::fromUtf16(name));
    for (const auto& [path, chromatogram] : group) {
      CXMLWrapper::Element one = x.AddElement(files, QStringLiteral("onefile"));
      x.AddTextElement(one, QStringLiteral("filename"), path);
      x.AddTextElement(one, QStringLiteral("proba"), chromatogram.passport.sampleName);
      // A file read only in part is marked where it is listed.
      if (!set.isComplete(path)) x.AddTextElement(one, QStringLiteral("complete"), QStringLiteral("false"));
    }
  };
  if (settings.listGrad > 0) list(u"filesGrad", set.calibration);
  if (settings.listAn > 0) {
    list(u"files1", set.withoutCartridge);
    list(u"files2", set.withCartridge);
  }
  x.AddTextElement(nullptr, QStringLiteral("PressGrad"), set.pressureGradText);
  x.AddTextElement(nullptr, QStringLiteral("PressAn"), set.pressureAnText);
  x.AddTextElement(nullptr, QStringLiteral("s1"),
                   set.mode == 0 ? QStringLiteral("Воздух рабочей зоны") : QStringLiteral("Атмосферный воздух"));
  CXMLWrapper::Element table = x.AddElement(nullptr, QStringLiteral("rezTable"));
  for (const ReportRow& r : reportResultRows(set)) {
    CXMLWrapper::Element row = x.AddElement(table, QStringLiteral("row"));
    x.AddTextElement(row, QStringLiteral("comp"), r.comp);
    x.AddTextElement(row, QStringLiteral("conc"), reportValueText(r.value));
  }
  buildTraceability(x, set, facts);
}

QByteArray embedReportData(const QByteArray& page, const QByteArray& data) {
  // The data document's text never holds "</": its markup is only our own element names,
  // and every "<" of its texts is written as "&lt;", so it cannot end the element early.
  const QByteArray block = QByteArray("<script type=\"application/xml\" id=\"") + kEmbeddedDataId + "\">\n" +
                           data.trimmed() + "\n</script>\n";
  const qsizetype body = page.lastIndexOf("</body>");
  if (body < 0) return page + block;
  return page.left(body) + block + page.mid(body);
}

QByteArray embeddedReportData(const QByteArray& page) {
  const QByteArray start = QByteArray("<script type=\"application/xml\" id=\"") + kEmbeddedDataId + "\">";
  const qsizetype at = page.indexOf(start);
  if (at < 0) return {};
  const qsizetype from = at + start.size();
  const qsizetype end = page.indexOf("</script>", from);
  if (end < 0) return {};
  return page.mid(from, end - from).trimmed();
}

QString htmlStyleSheetPath() { return programDataFile(QStringLiteral("Mirelka.xsl")); }

QByteArray makeHtmlPage(const CCalcSet& set, const ReportSettings& settings, ReportFacts facts,
                        const QByteArray& styleSheet, const QString& styleSheetPath, QString* reason) {
  if (set.results.tableUnread) {
    if (reason) *reason = kTableUnreadReason;
    return {};
  }
  // Whatever libxml2 or libxslt passed over while the page was made fails it; an allocation
  // of theirs that failed is told as such.
  const XmlErrorWatch watch;
  try {
    facts.formKind = formKindName(FormKind::StyleSheet);
    facts.formSha256 = styleSheetSha256(styleSheet);
    if (facts.formSha256.isEmpty()) {
      const QString why = sha256Unavailable();
      if (reason)
        *reason = QStringLiteral("Не удалось составить данные отчёта: %1.")
                      .arg(why.isEmpty() ? QStringLiteral("недостаточно памяти") : why);
      return {};
    }
    CXMLWrapper wrapper;
    wrapper.InitDocument();
    buildReportData(wrapper, set, settings, facts);
    bool ok = false;
    const QByteArray page = TransformXmlBytes(wrapper.document(), styleSheet, styleSheetPath, ok, reason);
    if (!ok) return {};
    const QByteArray data = wrapper.serialize();
    if (watch.outOfMemory()) throw std::bad_alloc();
    if (watch.failed()) throw XmlError("libxml2 or libxslt failed while the report was made");
    // The page carries its own data: a report that proves what it was made from.
    return embedReportData(page, data);
  } catch (const XmlError&) {
    if (reason) *reason = reportDataFailure(watch.outOfMemory());
    return {};
  } catch (const std::bad_alloc&) {
    if (reason) *reason = reportDataFailure(true);
    return {};
  }
}

int writeHtmlReport(const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                    const QString& styleSheetPath, const QString& outputPath, bool open, QString* reason) {
  if (set.results.tableUnread) {
    if (reason) *reason = kTableUnreadReason;
    return 1;
  }
  // The style sheet read once: the bytes hashed are the bytes applied.
  QByteArray sheet;
  if (!readStyleSheet(styleSheetPath, sheet, reason)) return 1;
  const QByteArray page = makeHtmlPage(set, settings, facts, sheet, styleSheetPath, reason);
  if (page.isEmpty()) return 1;
  const WriteOutcome written = writeFileWhole(outputPath, page);
  if (!written) {
    if (reason) *reason = written.message;
    return 1;
  }
  if (open) shell().open(outputPath);
  return 0;
}

QByteArray reportDataDocument(const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                              bool* outOfMemory) {
  if (outOfMemory) *outOfMemory = false;
  if (set.results.tableUnread) return {};
  const XmlErrorWatch watch;
  try {
    CXMLWrapper wrapper;
    wrapper.InitDocument();
    buildReportData(wrapper, set, settings, facts);
    QByteArray bytes = wrapper.serialize();
    if (watch.outOfMemory() && outOfMemory) *outOfMemory = true;
    if (watch.failed()) return {};
    return bytes;
  } catch (const XmlError&) {
    if (outOfMemory) *outOfMemory = watch.outOfMemory();
    return {};
  } catch (const std::bad_alloc&) {
    if (outOfMemory) *outOfMemory = true;
    return {};
  }
}

QString reportDataFailure(bool outOfMemory) {
  return outOfMemory ? QStringLiteral("Не удалось составить данные отчёта: недостаточно памяти.")
                     : QStringLiteral("Не удалось составить данные отчёта.");
}

WriteOutcome writeReportData(const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                             const QString& outputPath) {
  if (set.results.tableUnread) return WriteOutcome::failure(kTableUnreadReason);
  bool outOfMemory = false;
  const QByteArray bytes = reportDataDocument(set, settings, facts, &outOfMemory);
  if (bytes.isEmpty()) return WriteOutcome::failure(reportDataFailure(outOfMemory));
  return writeFileWhole(outputPath, bytes);
}

namespace {
const QString kPageSuffix = QStringLiteral(".html");
}  // namespace

QString newHtmlReportPath() {
  // The user's temporary folder; one that does not exist is no reason to write anywhere else.
  const QString temp = QDir::tempPath();
  if (temp.isEmpty() || !QDir::isAbsolutePath(temp) || !QFileInfo(temp).isDir()) return QString();
  // The page beside the unique file is created at once, exclusively and never through a
  // link: the shared folder's other users cannot plant a link at its name between the two.
  // A name taken already (a planted link, a file) gives another unique name.
  for (int attempt = 0; attempt < 16; ++attempt) {
    QTemporaryFile unique(QDir(temp).filePath(QStringLiteral("mirXXXXXX.tmp")));
    unique.setAutoRemove(false);  // the empty file stays; the report extends its name
    if (!unique.open()) return QString();
    const QString page = unique.fileName() + kPageSuffix;
    if (createExclusively(page)) return page;
    unique.remove();
  }
  return QString();
}

void discardHtmlReportPath(const QString& page) {
  QFile::remove(page);
  if (page.endsWith(kPageSuffix)) QFile::remove(page.chopped(kPageSuffix.size()));
}

}  // namespace mirelka
