#pragma once

// The traceability part of the report data: everything a signed figure came from, so that
// months later the raw data can be shown unchanged and the calculation repeated from the
// report and the chromatograms alone. It follows every element the report data had
// before, so style sheets written for that document keep working.

#include "calc/CCalcSet.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

struct _xmlDoc;

namespace mirelka {

class CXMLWrapper;

// The element of the report data that holds the part.
inline constexpr const char16_t* kTraceElement = u"trace";

// The facts of its making that a report shows beside its inputs, recorded in it so that it can
// be made again anywhere, byte for byte, whatever the verifier's TZ or LANG: the moment with
// the offset from UTC behind it and behind every other local time shown, the program that made
// it, and its form. (The decimal sign is the numeric convention in force while the report is
// made, recorded as such.)
inline constexpr const char* kMadeByWindow = "mirelka";
inline constexpr const char* kMadeByCommandLine = "mirelka-cli";

struct ReportFacts {
  ReportFacts() = default;
  // Made here, at `now` (a reading of the clock): local times in the system's zone, by the
  // program named (the window's unless told). Implicit: the window hands its clock reading.
  ReportFacts(const QDateTime& now, const QString& program = QString::fromLatin1(kMadeByWindow));  // NOLINT


  // The moment, in the offset from UTC in force where it was made (invalid: no time).
  QDateTime made;
  // The program that made it ("mirelka" the window, "mirelka-cli" the command line).
  QString madeBy;
  // The form: "style-sheet" or "template" and its SHA-256; empty for the report data alone.
  QString formKind;
  QString formSha256;
  // Remade from a record: the offset from UTC of each recorded local time, by its moment; a
  // moment not recorded takes the offset of `made`. Empty when made here.
  std::map<std::int64_t, int> offsets;
  bool remade = false;

  // A moment as the report shows it: a local time with its offset from UTC.
  QDateTime local(std::int64_t seconds) const;
};

// Appends the part (<trace>) to the report data document.
void buildTraceability(CXMLWrapper& wrapper, const CCalcSet& set, const ReportFacts& facts);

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
  QString madeBy;       // the program that made it (empty in reports of 1.14 and before)
  QString decimalSign;  // "," or "." (empty in reports of 1.14 and before)
  QString formKind;     // "style-sheet", "template", or empty for the report data alone
  QString formSha256;
  bool hasForm = false;  // the part records a form
  QString tablePath;
  QString tableSha256;
  QString tableSize;  // as recorded (empty when the table was not read)
  QString tableLogLine;  // the SHA-256 of the log's last line then (empty: no anchor)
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
  // The warnings and what they were computed with (trace/warnings; absent from reports of
  // 1.16 and before: hasWarnings false, the defaults).
  bool hasWarnings = false;
  WarningSettings warningSettings;
  std::vector<CalcWarning> warnings;
};

// Reads the part from a report data document; nothing when the document holds none (a
// document that is no Mirelka report).
std::optional<TraceRecord> readTraceability(_xmlDoc* document);

// The facts of a recorded report, to make it again: its moment and every local time with the
// offsets it recorded, its program and its form.
ReportFacts recordedFacts(const TraceRecord& record);

// The warnings a report records (trace/warnings), or, in a report made before they were
// recorded, its pressures outside the usual bounds.
std::vector<CalcWarning> recordedWarnings(const TraceRecord& record);

// The warnings of a set as a report made with these facts records them: the calendar dates
// of the calibration-age warning are those where the report was made (the recorded offsets
// of a report made again).
std::vector<CalcWarning> reportWarnings(const CCalcSet& set, const ReportFacts& facts);

// A number as the part writes it: the shortest text that reads back as the same double
// ("nan", "inf", "-inf" for those that are not finite), and back.
QString traceNumber(double value);
double traceNumberValue(const QString& text);

}  // namespace mirelka
