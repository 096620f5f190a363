#pragma once

// The traceability part of the report data: everything a signed figure came from, so that
// months later the raw data can be shown unchanged and the calculation repeated from the
// report and the chromatograms alone. It follows every element the report data had
// before, so style sheets written for that document keep working.

#include "calc/CCalcSet.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

struct _xmlDoc;

namespace mirelka {

class CXMLWrapper;

// The element of the report data that holds the part.
inline constexpr const char16_t* kTraceElement = u"trace";

// Appends the part (<trace>) to the report data document.
void buildTraceability(CXMLWrapper& wrapper, const CCalcSet& set, const QDateTime& now);

// The part as read back from a report.
struct TraceRecord {
  struct File {
    ChromatogramGroup group = ChromatogramGroup::Calibration;
    QString path;
    QString sha256;
    std::int64_t size = -1;
    QString modified;  // the last-write time as recorded (local, ISO 8601)
    QString analysed;  // the analysis time as recorded (local, ISO 8601)
    bool complete = true;  // false: the file was read only in part (<complete>false</complete>)
  };
  struct Row {
    int id = 0;
    QString name;
    double K = 0.0;
    int group = 0;
    QString label;
    double percent = 0.0;
  };
  QString program;
  QString version;
  QString made;
  QString tablePath;
  QString tableSha256;
  QString tableSize;  // as recorded (empty when the table was not read)
  std::vector<Row> rows;
  std::vector<File> files;  // in the order added: calibration, without, with
  QString pressureGradTyped, pressureAnTyped;
  double pressureGrad = CCalcSet::kPressureNotSet;
  double pressureAn = CCalcSet::kPressureNotSet;
  // The pressure is outside the usual bounds and the report marks it
  // (<pressureGrad><outsideUsual>…</outsideUsual></pressureGrad>, and so for pressureAn).
  bool pressureGradOutsideUsual = false;
  bool pressureAnOutsideUsual = false;
  int mode = 0;
  QString convergence;
  std::vector<ResultLine> lines;
};

// Reads the part from a report data document; nothing when the document holds none (a
// document that is no Mirelka report).
std::optional<TraceRecord> readTraceability(_xmlDoc* document);

// The warnings a verification gives for a record, one line each, none for a usual one: a
// pressure outside the usual bounds (400–900 mm Hg), which the report marks (or, in a
// report made before the mark, does not). They do not change the verdict.
std::vector<QString> traceWarnings(const TraceRecord& record);

// The command line's words for a pressure outside the usual bounds: "the pressure at
// analysis '74,85' mm Hg is outside the usual 400–900 mm Hg" (`which`: "calibration" or
// "analysis"; `typed` as the operator gave it).
QString unusualPressureText(const char* which, const QString& typed);

// A number as the part writes it: the shortest text that reads back as the same double
// ("nan", "inf", "-inf" for those that are not finite), and back.
QString traceNumber(double value);
double traceNumberValue(const QString& text);

}  // namespace mirelka
