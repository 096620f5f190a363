#include "report/OdtDocument.h"

#include "calc/CCalcSet.h"
#include "report/CXMLWrapper.h"
#include "report/OdtReport.h"
#include "report/ReportData.h"
#include "velmora/Velmora.h"

namespace mirelka {

int writeOdtReport(const CCalcSet& set, const ReportSettings& settings, const QDateTime& now,
                   const QString& templatePath, const QString& outputPath, bool open, QString* reason) {
  if (set.results.tableUnread) {
    if (reason) *reason = kTableUnreadReason;
    return velmora::kContentMalformed;
  }
  pugi::xml_document tree;
  try {
    buildOdtTree(tree, set, now);
  } catch (const XmlError&) {
    if (reason) *reason = QStringLiteral("Не удалось составить данные отчёта.");
    return velmora::kContentMalformed;
  }
  const QByteArray data = reportDataDocument(set, settings, now);
  if (data.isEmpty()) {
    if (reason) *reason = QStringLiteral("Не удалось составить данные отчёта.");
    return velmora::kContentMalformed;
  }
  return velmora::exportDocument(tree.child("root"), templatePath, outputPath, open, reason,
                                 {{QString::fromLatin1(kOdtReportDataPart), QStringLiteral("application/xml"), data}});
}

}  // namespace mirelka
