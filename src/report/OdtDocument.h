#pragma once

#include "report/ReportSettings.h"

#include <QDateTime>
#include <QString>

namespace mirelka {

class CCalcSet;

// The path of the report data document inside an ODT report's package.
inline constexpr const char* kOdtReportDataPart = "mirelka/report-data.xml";

// Writes the ODT report: the template filled with the data tree (buildOdtTree), the
// package carrying the report data document itself as a part of its own, listed in its
// manifest. 0 on success; a negative velmora status on failure, with the operator's
// message in reason (when given); the earlier file stays as it was.
int writeOdtReport(const CCalcSet& set, const ReportSettings& settings, const QDateTime& now,
                   const QString& templatePath, const QString& outputPath, bool open, QString* reason = nullptr);

}  // namespace mirelka
