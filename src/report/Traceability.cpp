/*
 * Writes the origin of a report's figures into the report data as a tree of elements, and reads
 * that tree back into a record. Writing goes through the XML wrapper; reading walks the libxml
 * tree by element name, so each element name and special text here has to stay the same on both
 * sides. ReportFacts supplies the making details and turns moments into local times. To make a
 * report again, its record is read first, the facts are rebuilt from that record, and writing with
 * those facts gives the recorded local times whatever zone the machine is in.
 */
#include "report/Traceability.h"

#include "mirelka_version.h"
#include "platform/Names.h"
#include "platform/NumericConventions.h"
#include "platform/Program.h"
#include "report/CXMLWrapper.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <libxml/tree.h>

#include <cmath>
#include <limits>

namespace mirelka {

namespace {

// WithCartridge leaves the switch instead of returning inside it, so the function has a result on
// every path and the compiler can still point out an enumerator with no case. The three texts are
// stored in reports and must match those groupOf accepts.
QString groupName(ChromatogramGroup group) {
  switch (group) {
    case ChromatogramGroup::Calibration: return QStringLiteral("calibration");
    case ChromatogramGroup::WithoutCartridge: return QStringLiteral("without");
    case ChromatogramGroup::WithCartridge: break;
  }
  return QStringLiteral("with");
}

// The inverse of groupName. The match is exact, with no trimming or case folding, and an unknown
// or empty text gives no group, on which readTraceability rejects the whole record.
std::optional<ChromatogramGroup> groupOf(const QString& name) {
  if (name == QStringLiteral("calibration")) return ChromatogramGroup::Calibration;
  if (name == QStringLiteral("without")) return ChromatogramGroup::WithoutCartridge;
  if (name == QStringLiteral("with")) return ChromatogramGroup::WithCartridge;
  return std::nullopt;
}

}  // namespace

// The moment is pinned to its numeric offset, so its ISO text carries that offset and no longer
// depends on the system's zone. An invalid `now` leaves `made` invalid, and its text is then
// empty.
ReportFacts::ReportFacts(const QDateTime& now, const QString& program) : madeBy(program) {
  if (now.isValid()) made = now.toOffsetFromUtc(now.offsetFromUtc());
}

// Made here, the system's zone decides, with the offset in force at that very moment, so summer
// and winter times each get their own. Remade, the system's zone is not consulted at all.
QDateTime ReportFacts::local(std::int64_t seconds) const {
  if (!remade) {
    const QDateTime here = QDateTime::fromSecsSinceEpoch(seconds);
    return here.toOffsetFromUtc(here.offsetFromUtc());
  }
  const auto known = offsets.find(seconds);
  // With offsets {1000: 10800} and `made` at +02:00, moment 1000 shows as 03:16:40+03:00, while
  // the unrecorded 2000 takes the offset of `made` and shows as 02:33:20+02:00. Without a valid
  // `made` it would be UTC.
  const int offset = known != offsets.end() ? known->second : made.isValid() ? made.offsetFromUtc() : 0;
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offset);
}

// QString::number ignores the locale, so the sign is a point even where the report itself shows a
// decimal comma; 0.1 is written as "0.1".
QString traceNumber(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Text that is no number, an empty one included, gives NaN rather than 0, so a missing element
// can't pass for a real zero. A decimal comma isn't accepted: "1,5" also gives NaN.
double traceNumberValue(const QString& text) {
  const QString t = text.trimmed();
  if (t == QStringLiteral("nan")) return std::numeric_limits<double>::quiet_NaN();
  if (t == QStringLiteral("inf")) return std::numeric_limits<double>::infinity();
  if (t == QStringLiteral("-inf")) return -std::numeric_limits<double>::infinity();
  bool ok = false;
  const double value = t.toDouble(&ok);
  return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

// Appends to the document and returns nothing. Optional elements are left out rather than written
// empty, and the reader takes their absence as meaningful: no form, a complete file, a pressure
// within bounds.
void buildTraceability(CXMLWrapper& x, const CCalcSet& set, const ReportFacts& facts) {
  using E = CXMLWrapper::Element;
  // A local time as the part records it: with its offset from UTC ("2026-12-14T17:05:00+03:00").
  const auto localTime = [&facts](std::int64_t seconds) { return facts.local(seconds).toString(Qt::ISODate); };
  const E trace = x.AddElement(nullptr, QString::fromUtf16(kTraceElement));
  // readTraceability accepts a document only when this text is exactly the same there.
  x.AddTextElement(trace, QStringLiteral("program"), QStringLiteral("Mirelka"));
  x.AddTextElement(trace, QStringLiteral("version"), QStringLiteral(MIRELKA_VERSION_STRING));
  x.AddTextElement(trace, QStringLiteral("made"), facts.made.toString(Qt::ISODate));
  x.AddTextElement(trace, QStringLiteral("madeBy"), facts.madeBy);
  x.AddTextElement(trace, QStringLiteral("decimalSign"), QString(decimalSeparator()));
  if (!facts.formKind.isEmpty()) {
    const E form = x.AddElement(trace, QStringLiteral("form"));
    x.AddTextElement(form, QStringLiteral("kind"), facts.formKind);
    x.AddTextElement(form, QStringLiteral("sha256"), facts.formSha256);
  }

  const E calibration = x.AddElement(trace, QStringLiteral("calibration"));
  x.AddTextElement(calibration, QStringLiteral("convergence"), set.outcome.convergenceText);
  x.AddTextElement(calibration, QStringLiteral("K"), traceNumber(set.outcome.K));
  x.AddTextElement(calibration, QStringLiteral("spread"), traceNumber(set.outcome.spread));
  // A chromatogram that yields no methane factor still gets its element, with K written as "nan",
  // so the list keeps one entry per calibration file.
  for (const auto& [path, chromatogram] : set.calibration) {
    const E file = x.AddElement(calibration, QStringLiteral("file"));
    x.AddTextElement(file, QStringLiteral("path"), path);
    x.AddTextElement(file, QStringLiteral("K"), traceNumber(methaneFactor(chromatogram).value_or(std::nan(""))));
  }

  const E table = x.AddElement(trace, QStringLiteral("componentTable"));
  x.AddTextElement(table, QStringLiteral("path"), set.results.sourcePath);
  x.AddTextElement(table, QStringLiteral("sha256"), set.results.source.sha256);
  // An empty text means the table was not read, which keeps it apart from a table of size "0".
  x.AddTextElement(table, QStringLiteral("size"),
                   set.results.source.read ? QString::number(set.results.source.size) : QString());
  // The log's last line when the table was read: the anchor verify proves the log up to.
  if (!set.results.sourceLogAnchor.isEmpty())
    x.AddTextElement(table, QStringLiteral("logLine"), set.results.sourceLogAnchor);
  for (const CResultRow& r : set.results.rows) {
    const E row = x.AddElement(table, QStringLiteral("row"));
    x.AddTextElement(row, QStringLiteral("number"), QString::number(r.id));
    x.AddTextElement(row, QStringLiteral("name"), r.name);
    x.AddTextElement(row, QStringLiteral("K"), traceNumber(r.coef));
    x.AddTextElement(row, QStringLiteral("group"), QString::number(r.group));
    x.AddTextElement(row, QStringLiteral("label"), r.label);
    x.AddTextElement(row, QStringLiteral("percent"), traceNumber(r.percent));
  }

  const E files = x.AddElement(trace, QStringLiteral("chromatograms"));
  // The order is fixed because the record's list of files keeps document order.
  for (ChromatogramGroup group :
       {ChromatogramGroup::Calibration, ChromatogramGroup::WithoutCartridge, ChromatogramGroup::WithCartridge}) {
    for (const auto& [path, chromatogram] : set.groupMap(group)) {
      const E file = x.AddElement(files, QStringLiteral("file"));
      const auto known = set.fingerprints.find(path);
      // A path without a fingerprint is still listed, with a default one. Size and modified time
      // depend on `read`, so a file that wasn't read gets empty texts instead of a made-up size or
      // date.
      const FileFingerprint f = known == set.fingerprints.end() ? FileFingerprint{} : known->second;
      const CPassport& p = chromatogram.passport;
      x.AddTextElement(file, QStringLiteral("group"), groupName(group));
      x.AddTextElement(file, QStringLiteral("path"), path);
      x.AddTextElement(file, QStringLiteral("sha256"), f.sha256);
      x.AddTextElement(file, QStringLiteral("size"), f.read ? QString::number(f.size) : QString());
      x.AddTextElement(file, QStringLiteral("modified"), f.read ? localTime(f.modified) : QString());
      x.AddTextElement(file, QStringLiteral("sample"), p.sampleName);
      x.AddTextElement(file, QStringLiteral("operator"), p.operatorName);
      x.AddTextElement(file, QStringLiteral("method"), p.method);
      x.AddTextElement(file, QStringLiteral("place"), p.samplingPlace);
      x.AddTextElement(file, QStringLiteral("point"), p.samplingPoint);
      x.AddTextElement(file, QStringLiteral("analysed"), localTime(p.analysisTime));
      // A damaged file read only in part: the figures stand on what could be read.
      if (const auto damaged = set.incomplete.find(path); damaged != set.incomplete.end()) {
        // Written only for a damaged file; the reader takes a missing element as complete.
        x.AddTextElement(file, QStringLiteral("complete"), QStringLiteral("false"));
        x.AddTextElement(file, QStringLiteral("problem"), damaged->second);
      }
    }
  }

  // Keeps the operator's text beside the number calculated with, since the text alone may not tell
  // what was used. The unset value is replaced by words, so that its internal number never appears
  // in a report.
  const auto pressure = [&](const char* name, const QString& typed, double used) {
    const E e = x.AddElement(trace, QString::fromLatin1(name));
    x.AddTextElement(e, QStringLiteral("typed"), typed);
    x.AddTextElement(e, QStringLiteral("used"),
                     used == CCalcSet::kPressureNotSet ? QStringLiteral("not set") : traceNumber(used));
    // A pressure outside the usual bounds (a likely typing error) is marked in the reports;
    // the mark is an element of its own, the typed and used texts stay as they are.
    if (pressureOutsideUsual(used)) {
      // The reader tests only whether this element is present; the bounds inside tell a person
      // which limits applied.
      const E outside = x.AddElement(e, QStringLiteral("outsideUsual"));
      x.AddTextElement(outside, QStringLiteral("low"), traceNumber(kUsualPressureLow));
      x.AddTextElement(outside, QStringLiteral("high"), traceNumber(kUsualPressureHigh));
    }
  };
  pressure("pressureGrad", set.pressureGradText, set.pressureGrad);
  pressure("pressureAn", set.pressureAnText, set.pressureAn);
  x.AddTextElement(trace, QStringLiteral("mode"), QString::number(set.mode));
  const E lines = x.AddElement(trace, QStringLiteral("lines"));
  for (const ResultLine& line : set.outcome.lines) {
    const E e = x.AddElement(lines, QStringLiteral("line"));
    x.AddTextElement(e, QStringLiteral("name"), line.name);
    x.AddTextElement(e, QStringLiteral("value"), line.value);
  }
  // The warnings, with what they were computed with: the reports print them on their first
  // page, and verify computes them again.
  const E warnings = x.AddElement(trace, QStringLiteral("warnings"));
  x.AddTextElement(warnings, QStringLiteral("calibrationAgeDays"), QString::number(set.warningSettings.calibrationAgeDays));
  x.AddTextElement(warnings, QStringLiteral("identificationThreshold"),
                   traceNumber(set.warningSettings.identificationThreshold));
  // Computed with the same facts as the times above, so the dates behind the warnings agree with
  // the offsets the report records.
  for (const CalcWarning& w : reportWarnings(set, facts)) {
    const E e = x.AddElement(warnings, QStringLiteral("warning"));
    x.AddTextElement(e, QStringLiteral("kind"), w.kind);
    x.AddTextElement(e, QStringLiteral("text"), w.text);
  }
}

std::vector<CalcWarning> reportWarnings(const CCalcSet& set, const ReportFacts& facts) {
  // The calendar date depends on the offset: 22:30 UTC on the 14th is already the 15th at +03:00.
  // Taking it through facts.local keeps a remade report on the recorded day.
  return calculationWarnings(set, [&facts](std::int64_t seconds) { return facts.local(seconds).date(); });
}

// ---- Reading back ------------------------------------------------------------------------

namespace {

// Looks at direct children only and returns the first match. A null parent gives null, so lookups
// can be chained without a check at each step.
xmlNodePtr child(xmlNodePtr parent, const char* name) {
  if (!parent) return nullptr;
  for (xmlNodePtr c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>(name)) == 0) return c;
  return nullptr;
}

// The matches come in document order, which the record's rows, files, warnings and lines rely on.
// A null parent gives an empty list.
std::vector<xmlNodePtr> children(xmlNodePtr parent, const char* name) {
  std::vector<xmlNodePtr> all;
  if (!parent) return all;
  for (xmlNodePtr c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>(name)) == 0) all.push_back(c);
  return all;
}

// A missing element and an empty one both give an empty string, so callers that must tell them
// apart ask child instead.
QString text(xmlNodePtr parent, const char* name) {
  xmlNodePtr node = child(parent, name);
  if (!node) return {};
  // libxml allocates this copy for the caller, so it is converted first and then released with
  // xmlFree.
  xmlChar* content = xmlNodeGetContent(node);
  const QString value = QString::fromUtf8(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return value;
}

}  // namespace

// Only reads the document; the caller keeps it. Nothing is returned for a null document, another
// root, a missing part, another program or an unknown chromatogram group. Other gaps are
// tolerated: missing texts become empty, integers 0 and row figures NaN.
std::optional<TraceRecord> readTraceability(_xmlDoc* document) {
  if (!document) return std::nullopt;
  xmlNodePtr root = xmlDocGetRootElement(document);
  if (!root || xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("Document")) != 0) return std::nullopt;
  // The name is spelled out here apart from kTraceElement, so the two must change together.
  xmlNodePtr trace = child(root, "trace");
  if (!trace || text(trace, "program") != QStringLiteral("Mirelka")) return std::nullopt;
  TraceRecord r;
  r.program = text(trace, "program");
  r.version = text(trace, "version");
  r.made = text(trace, "made");
  r.madeBy = text(trace, "madeBy");
  r.decimalSign = text(trace, "decimalSign");
  if (xmlNodePtr form = child(trace, "form")) {
    r.hasForm = true;
    r.formKind = text(form, "kind");
    r.formSha256 = text(form, "sha256");
  }
  xmlNodePtr table = child(trace, "componentTable");
  r.tablePath = text(table, "path");
  r.tableSha256 = text(table, "sha256");
  r.tableSize = text(table, "size");
  r.tableLogLine = text(table, "logLine");
  for (xmlNodePtr row : children(table, "row")) {
    TraceRecord::Row one;
    one.id = text(row, "number").toInt();
    one.name = text(row, "name");
    one.K = traceNumberValue(text(row, "K"));
    one.group = text(row, "group").toInt();
    one.label = text(row, "label");
    one.percent = traceNumberValue(text(row, "percent"));
    r.rows.push_back(std::move(one));
  }
  for (xmlNodePtr file : children(child(trace, "chromatograms"), "file")) {
    const std::optional<ChromatogramGroup> group = groupOf(text(file, "group"));
    // One unknown group voids the record, rather than leaving a list of files that silently lacks
    // one.
    if (!group) return std::nullopt;
    TraceRecord::File one;
    one.group = *group;
    one.path = text(file, "path");
    one.sha256 = text(file, "sha256");
    bool ok = false;
    const qlonglong size = text(file, "size").toLongLong(&ok);
    // An empty size, as written for an unread file, fails to convert and becomes -1, while "0"
    // stays a true zero size.
    one.size = ok ? size : -1;
    one.modified = text(file, "modified");
    one.analysed = text(file, "analysed");
    one.complete = text(file, "complete") != QStringLiteral("false");
    r.files.push_back(std::move(one));
  }
  const auto pressure = [&](const char* name, QString& typed, double& used, bool& outside) {
    xmlNodePtr e = child(trace, name);
    typed = text(e, "typed");
    const QString value = text(e, "used");
    // The words are tested before converting, because traceNumberValue would turn "not set" into
    // NaN. A missing pressure counts as not set too; any other unreadable text stays NaN.
    used = value == QStringLiteral("not set") || value.isEmpty() ? CCalcSet::kPressureNotSet : traceNumberValue(value);
    outside = child(e, "outsideUsual") != nullptr;
  };
  pressure("pressureGrad", r.pressureGradTyped, r.pressureGrad, r.pressureGradOutsideUsual);
  pressure("pressureAn", r.pressureAnTyped, r.pressureAn, r.pressureAnOutsideUsual);
  r.mode = text(trace, "mode").toInt();
  r.convergence = text(child(trace, "calibration"), "convergence");
  if (xmlNodePtr warnings = child(trace, "warnings")) {
    r.hasWarnings = true;
    // An unusable text leaves the default number of days in place.
    if (const std::optional<int> days = calibrationAgeDaysOf(text(warnings, "calibrationAgeDays")))
      r.warningSettings.calibrationAgeDays = *days;
    const double threshold = traceNumberValue(text(warnings, "identificationThreshold"));
    // A missing threshold arrives as NaN and is turned away by the finite test; "-0.5" is refused
    // as well, and both keep the default, while "0" is accepted.
    if (std::isfinite(threshold) && threshold >= 0) r.warningSettings.identificationThreshold = threshold;
    for (xmlNodePtr w : children(warnings, "warning")) r.warnings.push_back({text(w, "kind"), text(w, "text"), {}});
  }
  for (xmlNodePtr line : children(child(trace, "lines"), "line")) r.lines.push_back({text(line, "name"), text(line, "value")});
  return r;
}

// Marked as remade first, so that local() answers from the recorded offsets. Besides `made`, they
// come from the files' modified and analysed times.
ReportFacts recordedFacts(const TraceRecord& r) {
  ReportFacts facts;
  facts.remade = true;
  facts.made = QDateTime::fromString(r.made, Qt::ISODate);
  facts.madeBy = r.madeBy;
  facts.formKind = r.formKind;
  facts.formSha256 = r.formSha256;
  // Each local time recorded with its offset gives the offset of its moment.
  const auto record = [&facts](const QString& text) {
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    // "2026-12-14T17:05:00+03:00" is stored under the moment 14:05:00 UTC with 10800 seconds. A
    // text without an offset parses as local time and is skipped, since it would record this
    // machine's zone; empty texts are invalid and skipped too.
    if (t.isValid() && t.timeSpec() != Qt::LocalTime) facts.offsets[t.toSecsSinceEpoch()] = t.offsetFromUtc();
  };
  for (const TraceRecord::File& f : r.files) {
    record(f.modified);
    record(f.analysed);
  }
  // A report of a version that recorded no offsets (1.14 and before): its times were local
  // times of the machine that made it, taken here as local times of this one.
  if (facts.made.isValid() && facts.made.timeSpec() == Qt::LocalTime) facts.remade = false;
  return facts;
}

// The presence of the warnings element decides, not the number of warnings: a report that recorded
// none returns an empty list and isn't computed afresh.
std::vector<CalcWarning> recordedWarnings(const TraceRecord& r) {
  if (r.hasWarnings) return r.warnings;
  // A report made before its warnings were recorded: its pressures outside the usual bounds.
  return pressureWarnings(r.pressureGradTyped, r.pressureGrad, r.pressureAnTyped, r.pressureAn);
}

}  // namespace mirelka
