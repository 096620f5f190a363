#pragma once

#include "report/ReportSettings.h"
#include "report/Traceability.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace mirelka {

class CCalcSet;

// The path of the report data document inside an ODT report's package.
inline constexpr const char* kOdtReportDataPart = "mirelka/report-data.xml";

// The ODT report's entries in memory, as writeOdtReport writes them, made from the template's
// parts (as velmora::readPackage gives them): the template filled with the data tree
// (buildOdtTree), the report data document carried as a part of its own and listed in the
// manifest, which records the template by its SHA-256 (the facts' form is set to it). A
// velmora status; on failure `reason` (when given) gets the operator's message.
int makeOdtEntries(const CCalcSet& set, const ReportSettings& settings, ReportFacts facts,
                   std::vector<std::pair<QString, QByteArray>>& parts, const QString& templatePath,
                   QString* reason = nullptr);

// Writes the ODT report (makeOdtEntries, from the template at templatePath). 0 on success; a
// negative velmora status on failure, with the operator's message in reason (when given); the
// earlier file stays as it was.
int writeOdtReport(const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                   const QString& templatePath, const QString& outputPath, bool open, QString* reason = nullptr);

}  // namespace mirelka
