#pragma once

#include "report/OutputFile.h"
#include "report/ReportSettings.h"
#include "report/Traceability.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

namespace mirelka {

class CCalcSet;
class CXMLWrapper;

// One row of a report's results table: a label and its value in mg/m3.
struct ReportRow {
  QString comp;
  double value = 0.0;
};

// The results rows of both reports. The sums need a chromatogram with the cartridge and a
// value other than 0 (not-a-number counts as other than 0); when the unsaturated sum is
// reported or could be, no component follows; otherwise, with chromatograms without the
// cartridge, every component above 0 in table order, "углеводороды" left out while the
// group with the cartridge has chromatograms.
std::vector<ReportRow> reportResultRows(const CCalcSet& set);

// "%.4f±%.4f мг/м3" of a value and 0.23 of it, with the decimal separator in force.
QString reportValueText(double value);
// "%d.%02d.%d" of day, month and year (5.03.2024).
QString reportDateText(const QDate& date);

// Builds the report data into a wrapper whose skeleton is loaded: the report date (that of
// the moment `facts.made`), the lists the settings ask for (no empty list), the pressure
// texts as held, the mode and the results table; then the traceability part
// (report/Traceability.h) with the facts.
void buildReportData(CXMLWrapper& wrapper, const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts);

// The id of the HTML page's element that carries the report data document itself.
inline constexpr const char* kEmbeddedDataId = "mirelka-report-data";
// The page with the report data document carried in it, as
// <script type="application/xml" id="mirelka-report-data">, before the end of its body.
QByteArray embedReportData(const QByteArray& page, const QByteArray& data);
// The report data document a page carries; empty when it carries none.
QByteArray embeddedReportData(const QByteArray& page);

// The style sheet of the HTML report: Mirelka.xsl beside the executable.
QString htmlStyleSheetPath();

// Why no report is made from a set whose component table could not be read.
inline const QString kTableUnreadReason =
    QStringLiteral("Таблица компонентов не прочитана: расчёт не выполнен, отчёт не составлен.");

// Builds the report data and transforms it with the style sheet into outputPath, carrying
// the report data document in the page (embedReportData) (opened
// when open is true). 0 on success, 1 on failure: the earlier file at outputPath stays as
// it was, and reason (when given) gets the operator's message in Russian (a style sheet
// that cannot be applied, a full disk, a read-only file), naming the file.
// The page records the style sheet by the SHA-256 of the bytes it was made with.
int writeHtmlReport(const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                    const QString& styleSheetPath, const QString& outputPath, bool open, QString* reason = nullptr);

// The HTML page itself, as writeHtmlReport writes it, made with the style sheet's bytes
// (`styleSheetPath` names it in messages and is the address of what it imports); the facts'
// form is set to that style sheet. Empty, with the reason, on failure.
QByteArray makeHtmlPage(const CCalcSet& set, const ReportSettings& settings, ReportFacts facts,
                        const QByteArray& styleSheet, const QString& styleSheetPath, QString* reason = nullptr);

// The report data document serialised (UTF-8, with its declaration); empty when it could
// not be made (`outOfMemory`, when given, says whether for want of memory).
QByteArray reportDataDocument(const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                              bool* outOfMemory = nullptr);
// Why the report data could not be made, for the operator.
QString reportDataFailure(bool outOfMemory);

// Writes the report data document itself (UTF-8, no style sheet applied) at outputPath,
// whole or not at all; on failure the message names the file and the reason.
WriteOutcome writeReportData(const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                             const QString& outputPath);

// A new, uniquely named empty file in the user's temporary folder, and the report's path
// beside it (its name with ".html" appended), created empty and exclusively (never through
// a link planted at that name); empty when the folder cannot take a file.
QString newHtmlReportPath();
// Removes a page newHtmlReportPath made and the unique file its name extends: a report that
// could not be written leaves nothing of them.
void discardHtmlReportPath(const QString& page);

}  // namespace mirelka
