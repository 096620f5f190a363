#include "report/Verify.h"

#include "calc/CCalcSet.h"
#include "platform/Fingerprint.h"
#include "components/ComponentLog.h"
#include "components/ComponentTable.h"
#include "components/TableFile.h"
#include "components/TableService.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "report/CXMLWrapper.h"
#include "report/DocumentCompare.h"
#include "report/ShownPieces.h"
#include "report/Forms.h"
#include "mirelka_version.h"
#include "report/ReportData.h"
#include "report/Traceability.h"
#include "report/OdtDocument.h"
#include "report/OdtReport.h"
#include "report/ReportSettings.h"
#include "velmora/Velmora.h"

#include "platform/SystemError.h"
#include "platform/WholeFile.h"

#include <QStringList>
#include <QFile>
#include <QFileInfo>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <new>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace mirelka {

namespace {

// The most a report file may hold to be verified (a report is a few hundred kilobytes).
constexpr qint64 kMaxReportSize = 64 * 1024 * 1024;

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// A document that declares a DTD or an entity: Mirelka never writes one, and libxml2 would
// expand its entities (one 500 kB entity referenced 2,000 times is a gigabyte) before any
// check of the parsed tree could refuse it.
bool declaresDtd(const QByteArray& bytes) { return bytes.contains("<!DOCTYPE") || bytes.contains("<!ENTITY"); }

// Parses an XML document of the report (its data, the ODT's content): without network
// access, DTD loading, entity substitution or libxml2's huge-document mode. `refused`, when
// given, is set for a document that declares a DTD or an entity (it is not parsed).
Doc parseXml(const QByteArray& bytes, bool* refused = nullptr) {
  if (refused) *refused = false;
  if (bytes.isEmpty() || bytes.size() > kMaxReportSize) return nullptr;
  if (declaresDtd(bytes)) {
    if (refused) *refused = true;
    return nullptr;
  }
  // Read as UTF-8 whatever the document says of its encoding (Mirelka writes UTF-8 only):
  // a declaration in another encoding (UTF-16, UTF-7) would hide it from the check above.
  Doc doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC));
  if (doc && (doc->intSubset || doc->extSubset)) {  // a declaration spelt past the check above
    if (refused) *refused = true;
    return nullptr;
  }
  return doc;
}

// Reads the report whole; false with the system's reason. A read that fails is never taken
// for the end of the file (nor a report cut short for no report).
bool readReport(const QString& path, QByteArray& bytes, QString& why) {
  switch (readWholeRegularFile(path, kMaxReportSize, bytes)) {
    case WholeFileRead::Read: return true;
    case WholeFileRead::SystemError: why = systemErrorText(errno); return false;
    case WholeFileRead::Folder: why = systemErrorText(EISDIR); return false;
    case WholeFileRead::NotRegular: why = QStringLiteral("это не обычный файл"); return false;
    case WholeFileRead::TooLarge: why = QStringLiteral("the file is too large to be a report"); return false;
  }
  return false;
}

// The status of a file the system could not read: its own, never "changed" or "missing".
void markUnreadable(VerifiedFile& f, const QString& reason) {
  f.status = QStringLiteral("unreadable");
  f.now.clear();
  f.reason = reason;
}

// What is at a recorded path before anything is read: nothing there ("missing"), or
// something that cannot be the recorded file ("changed", with why): no regular file (a
// pipe, a device, a folder), a file of the kernel's (/proc, /sys), or one whose size is not
// the recorded size. Nothing is read from it; it is opened without blocking and looked at on
// its descriptor. Empty when the file is to be read.
std::optional<VerifiedFile> notToRead(const QString& path, const QString& recorded, std::int64_t recordedSize) {
  VerifiedFile f;
  f.path = path;
  f.recorded = recorded;
  const QByteArray native = QFile::encodeName(path);
  const int fd = native.isEmpty() ? -1 : ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = native.isEmpty() ? ENOENT : errno;
    // Missing only when nothing is there: an opening that fails with ENOENT while the file
    // is found is an error of the system (the fingerprint tells it unreadable).
    struct stat there {};
    if ((error == ENOENT || error == ENOTDIR) && (native.isEmpty() || ::fstatat(AT_FDCWD, native.constData(), &there, 0) != 0)) {
      f.status = QStringLiteral("missing");
      return f;
    }
    return std::nullopt;  // the fingerprint tells the system's reason
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closing{fd};
  struct stat st {};
  // A folder is no file that could hold verify: the fingerprint tells it unreadable.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  struct statfs fs {};
  const bool kernel = ::fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC ||
                                                  fs.f_type == DEBUGFS_MAGIC);
  f.status = QStringLiteral("changed");
  if (!S_ISREG(st.st_mode)) f.reason = QStringLiteral("это не обычный файл; не читался");
  else if (kernel) f.reason = QStringLiteral("это файл ядра (/proc, /sys); не читался");
  else if (recordedSize >= 0 && st.st_size != recordedSize)
    f.reason = QStringLiteral("размер %1 байт, записан %2; не читался").arg(st.st_size).arg(recordedSize);
  else return std::nullopt;
  return f;
}

// Whose log proves a version of the table at `path`: the installed table's (written by its
// service only) or a user's own.
QString whoseLog(const QString& path) {
  return tableservice::isInstalledTable(path) ? QStringLiteral("installed") : QStringLiteral("user");
}

// The component table version the report recorded: the file when it still is that version,
// else that version from the table's log; its records, or nothing (status and reason say why).
std::optional<std::vector<ComponentRecord>> recordedTable(const QString& path, const QString& sha256,
                                                          const QString& anchor, VerifiedFile& f) {
  f.path = path;
  f.recorded = sha256;
  // A report anchored in the log proves its version only on the log's chains intact up to the
  // line it recorded: a log rewritten or cut after it leaves the rows unproven. The table file
  // that still is the version is checked against the anchor here; a version from the log is
  // looked up on the same chains (TableLog::version with the anchor), one walk either way.
  TableFile file;
  QByteArray bytes;
  QString fileProblem;
  if (file.open(path) && file.readAll(bytes)) {
    f.now = sha256Hex(bytes);
    if (f.now.isEmpty()) {
      // No hash could be taken: nothing is known of the table's version, which is not
      // called another one.
      const QString why = sha256Unavailable();
      markUnreadable(f, why.isEmpty() ? systemErrorText(ENOMEM) : why);
      return std::nullopt;
    }
    if (f.now == sha256) {
      QString anchorProblem;
      if (!anchor.isEmpty() && !TableLog::reaches(tableLogPath(path), anchor, &anchorProblem)) {
        f.status = QStringLiteral("unproven");
        f.reason = QStringLiteral("the log ") + tableLogPath(path) + QStringLiteral(": ") + anchorProblem;
        return std::nullopt;
      }
      f.status = QStringLiteral("unchanged");
      if (!anchor.isEmpty()) f.log = whoseLog(path);
      return ComponentTable::RecordsOf(bytes);
    }
  } else {
    fileProblem = file.error();
  }
  QString logProblem;
  if (const std::optional<QByteArray> logged = TableLog::version(tableLogPath(path), sha256, &logProblem, anchor)) {
    f.status = QStringLiteral("logged");
    f.log = whoseLog(path);
    return ComponentTable::RecordsOf(*logged);
  }
  // A table that is there but that the system could not read (even an opening that failed
  // with ENOENT while the file is found) says nothing of its rows: it is unreadable, not
  // another version.
  const int error = file.errorNumber();
  if (!fileProblem.isEmpty() && error != 0 && QFileInfo::exists(path)) {
    markUnreadable(f, fileProblem);
    return std::nullopt;
  }
  f.status = QStringLiteral("unproven");
  f.reason = (fileProblem.isEmpty() ? QStringLiteral("the table is another version now") : fileProblem) +
             QStringLiteral("; the log ") + tableLogPath(path) + QStringLiteral(": ") + logProblem;
  return std::nullopt;
}

// The pieces of a report made again, in its form, for the comparison that names the figures
// that differ: its data, and its page or its document's text.
struct RemadePieces {
  std::vector<Shown> data;
  std::vector<Shown> shown;
  QString problem;
};

RemadePieces piecesOf(ReportKind kind, const RemadeDocument& remade) {
  RemadePieces r;
  // Our own report: never cut short (a cut would be told as differences of a report that has
  // none).
  constexpr size_t kAll = std::numeric_limits<size_t>::max();
  QByteArray data, content;
  if (kind == ReportKind::Odt) {
    for (const auto& [name, bytes] : remade.entries) {
      if (name == QString::fromLatin1(kOdtReportDataPart)) data = bytes;
      else if (name == QStringLiteral("content.xml")) content = bytes;
    }
  } else {
    data = kind == ReportKind::Page ? embeddedReportData(remade.bytes) : remade.bytes;
  }
  if (!dataPieces(parseXml(data).get(), kAll, r.data)) r.problem = QStringLiteral("the report data made again has a piece too long");
  if (kind == ReportKind::Page && !pagePieces(remade.bytes, kAll, r.shown))
    r.problem = QStringLiteral("the page made again has a piece too long");
  if (kind == ReportKind::Odt && !documentPieces(parseXml(content).get(), kAll, r.shown))
    r.problem = QStringLiteral("the document made again has a piece too long");
  return r;
}

// The pressure the calculation takes from the recorded text: the recorded one when the text
// writes exactly it, else the window's reading of the text.
double pressureOfText(const QString& typed, double recorded) {
  const double written = parseTypedNumber(typed);
  return recorded != CCalcSet::kPressureNotSet && recorded == written ? recorded : usablePressure(written);
}

}  // namespace

Verification verifyReport(const QString& reportPath) {
  // Reading the table's versions and repeating the calculation switch the numeric
  // conventions, as the window's own reads do; the caller's are restored.
  const NumericConventionGuard conventions;
  Verification v;
  // The report not read, or refused: no verdict, only why.
  const auto refuse = [&v](const QString& problem) {
    v.isReport = false;
    v.unreadable = true;
    v.problem = problem;
    return v;
  };
  QByteArray bytes;
  QString why;
  if (!readReport(reportPath, bytes, why)) return refuse(QStringLiteral("cannot read: ") + why);
  // libxml2 running out of memory while it reads the report leaves parts out of what it
  // gives back (a document, a node's text), through no fault of the report.
  const XmlErrorWatch watch;
  const QString dtd = QStringLiteral("refused: the report data declares a DTD or an entity, which a Mirelka report never does");

  // The report data, and what the report shows a reader.
  QByteArray data;
  enum class Kind { Html, Odt, Data } kind = Kind::Data;
  QByteArray content;  // the ODT's text
  DocumentEntries entries;  // the ODT's entries, read strictly
  QString packageFault;     // why the ODT could not be read strictly
  if (bytes.startsWith("PK")) {
    kind = Kind::Odt;
    // Read strictly first: a package holding anything beside its entries (which a reader
    // such as LibreOffice would "repair" or read otherwise) is not the document Mirelka made.
    // Its data is then read as libzip reads it, to name the figures that differ.
    std::vector<velmora::Part> parts;
    velmora::Status unpacked = velmora::readPackageStrict(bytes, parts, &packageFault);
    if (unpacked == velmora::kOk) entries = parts;
    else if (unpacked == velmora::kPackageNotStrict) unpacked = velmora::readPackageBytes(bytes, parts);
    if (unpacked == velmora::kOutOfMemory || watch.outOfMemory())
      return refuse(QStringLiteral("cannot read: ") + systemErrorText(ENOMEM));
    if (unpacked == velmora::kLibraryUnavailable)
      return refuse(QStringLiteral("cannot read: ") + velmora::packagesUnavailable());
    if (unpacked == velmora::kPackageUnsafe)
      return refuse(QStringLiteral("refused: the package holds two entries of one name, or an entry name that is "
                                   "absolute, climbs out (..), or holds a backslash or a control character"));
    if (unpacked == velmora::kTemplateTooLarge) return refuse(QStringLiteral("refused: a part of the package is too large"));
    if (unpacked == velmora::kOk)
      for (velmora::Part& p : parts) {
        if (p.first == QString::fromLatin1(kOdtReportDataPart)) data = std::move(p.second);
        else if (p.first == QStringLiteral("content.xml")) content = std::move(p.second);
      }
  } else if (bytes.trimmed().startsWith("<?xml")) {
    data = bytes;
  } else {
    kind = Kind::Html;
    data = embeddedReportData(bytes);
  }
  bool refused = false;
  const Doc doc = parseXml(data, &refused);
  if (refused) return refuse(dtd);
  Doc contentDoc;
  if (kind == Kind::Odt) {
    contentDoc = parseXml(content, &refused);
    if (refused) return refuse(dtd);
  }
  const std::optional<TraceRecord> trace = readTraceability(doc.get());
  // The report, and what its page or document shows, not read as they are: no verdict on
  // them.
  if (watch.outOfMemory()) return refuse(QStringLiteral("cannot read: ") + systemErrorText(ENOMEM));
  if (!trace) {
    v.problem = QStringLiteral("the file is no Mirelka report (it carries no report data)");
    return v;
  }
  if (trace->files.size() > kMaxReportChromatograms)
    return refuse(QStringLiteral("refused: the report names %1 chromatograms, more than the %2 a report may name")
                      .arg(trace->files.size())
                      .arg(kMaxReportChromatograms));
  v.isReport = true;
  // What the report warns of, as it records it; computed again below once the calculation is.
  v.warnings = recordedWarnings(*trace);
  const ReportKind reportKind = kind == Kind::Html ? ReportKind::Page : kind == Kind::Odt ? ReportKind::Odt : ReportKind::Data;
  // A report of the command line proves its rows' groups against the table version (the
  // command line keeps no settings); the window's groups are the operator's settings.
  const bool window = trace->madeBy != QStringLiteral("mirelka-cli");
  v.notChecked.push_back(QStringLiteral("подпись и % строк таблицы компонентов: настройки оператора, на результаты не влияют"));
  if (window)
    v.notChecked.push_back(QStringLiteral("группа строк таблицы компонентов: настройка оператора в окне программы, с ней "
                                          "посчитаны суммы"));

  // The form the document records: found by its hash among the program's and the registered.
  Form form;
  bool sameVersion = trace->version == QStringLiteral(MIRELKA_VERSION_STRING);
  if (!sameVersion) {
    v.document = QStringLiteral("version");
    v.documentPlace = QStringLiteral("сделан версией %1; эта версия %2")
                          .arg(trace->version.isEmpty() ? QStringLiteral("?") : trace->version,
                               QStringLiteral(MIRELKA_VERSION_STRING));
  }
  if (reportKind != ReportKind::Data) {
    const FormKind wanted = reportKind == ReportKind::Odt ? FormKind::Template : FormKind::StyleSheet;
    v.form = trace->formSha256;
    if (trace->hasForm && !isSha256Text(trace->formSha256))
      return refuse(QStringLiteral("refused: the recorded form's SHA-256 is not 64 lower-case hexadecimal digits"));
    QString formProblem;
    std::optional<Form> found;
    if (sameVersion && trace->hasForm && formKindOf(trace->formKind) == wanted)
      found = findForm(wanted, trace->formSha256, &formProblem);
    // A form that is there but could not be read is no missing form: no verdict, the reason.
    if (!found && !formProblem.isEmpty()) return refuse(formProblem);
    if (!found) {
      if (sameVersion && trace->hasForm && formKindOf(trace->formKind) == wanted) {
        // No form of the recorded hash here: the document cannot be made again.
        v.document = QStringLiteral("form-missing");
        v.documentPlace = (wanted == FormKind::Template ? QStringLiteral("the template ") : QStringLiteral("the style sheet ")) +
                          trace->formSha256 + QStringLiteral(" is neither the program's nor registered in ") +
                          registeredFormsFolder();
        v.cannotVerify = true;
        return v;
      }
      // A report that records no form of its kind (or of another version) is compared with
      // the program's own form.
      QString why;
      if (!readFormFile(wanted == FormKind::Template ? odtTemplatePath() : htmlStyleSheetPath(), form, why))
        return refuse(QStringLiteral("cannot read what the report shows against the report made again: ") + why);
      if (sameVersion) {
        v.document = QStringLiteral("differs");
        v.documentPlace = QStringLiteral("the report records no form of its kind");
      }
    } else {
      form = std::move(*found);
    }
  }

  // The files, read again: never one that is not a regular file of the recorded size.
  // Each recorded file read once, by device and inode, however often and by whatever path
  // the report names it: its chromatogram parsed and its SHA-256 taken from the same bytes,
  // as calc reads it. Nothing is read from what cannot be the recorded file.
  struct ReadOnce {
    CChmFile chromatogram;  // without its signal, as the calculation keeps it
    int status = 0;
    ReadProblem problem;
    FileFingerprint print;
  };
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const ReadOnce>> readByFile;
  std::vector<std::shared_ptr<const ReadOnce>> readOf(trace->files.size());
  for (size_t i = 0; i < trace->files.size(); ++i) {
    const TraceRecord::File& f = trace->files[i];
    if (std::optional<VerifiedFile> unread = notToRead(f.path, f.sha256, f.size)) {
      v.files.push_back(*unread);
      continue;
    }
    struct stat st {};
    const QByteArray native = QFile::encodeName(f.path);
    const bool identified = !native.isEmpty() && ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
    std::shared_ptr<const ReadOnce>& read = readOf[i];
    if (identified)
      if (const auto seen = readByFile.find({st.st_dev, st.st_ino}); seen != readByFile.end()) read = seen->second;
    if (!read) {
      auto once = std::make_shared<ReadOnce>();
      once->status = readChromatogram(f.path, once->chromatogram, &once->problem, &once->print);
      once->chromatogram.signal.samples = std::vector<float>();
      read = once;
      if (identified) readByFile.emplace(std::make_pair(st.st_dev, st.st_ino), read);
    }
    VerifiedFile checked;
    checked.path = f.path;
    checked.recorded = f.sha256;
    const FileFingerprint& now = read->print;
    if (!now.read) {
      // Gone (the file or a folder on its way, and the path leads nowhere now): missing;
      // anything else, a file that is there included: unreadable.
      const bool gone = (now.error == ENOENT || now.error == ENOTDIR) && !QFileInfo::exists(f.path);
      if (gone) checked.status = QStringLiteral("missing");
      else markUnreadable(checked, now.problem.isEmpty() ? systemErrorText(now.error) : now.problem);
    } else if (now.sha256.isEmpty()) {
      const QString why = sha256Unavailable();
      markUnreadable(checked, why.isEmpty() ? systemErrorText(ENOMEM) : why);
    } else {
      checked.now = now.sha256;
      checked.status = now.sha256 == f.sha256 ? QStringLiteral("unchanged") : QStringLiteral("changed");
    }
    v.files.push_back(checked);
  }
  // The recorded rows must be those of the table version the report names: a K raised in
  // the report and its result line edited to match is caught here.
  if (trace->tableLogLine.isEmpty())
    v.notChecked.push_back(QStringLiteral("журнал таблицы компонентов: без привязки к журналу (отчёт не записал его "
                                          "последнюю строку)"));
  if (const auto version = recordedTable(trace->tablePath, trace->tableSha256, trace->tableLogLine, v.componentTable)) {
    const size_t count = std::max(version->size(), trace->rows.size());
    for (size_t i = 0; i < count; ++i) {
      const ComponentRecord* kept = i < version->size() ? &(*version)[i] : nullptr;
      const TraceRecord::Row* row = i < trace->rows.size() ? &trace->rows[i] : nullptr;
      if (kept && row && kept->id == row->id && kept->name == row->name && kept->coef == row->K &&
          (window || kept->group == row->group))
        continue;
      const QString name = row ? row->name : kept->name;
      if (kept && row && kept->coef == row->K && kept->group != row->group)
        v.lines.push_back({QStringLiteral("группа компонента %1 (таблица компонентов)").arg(name),
                           QString::number(row->group), QString::number(kept->group), false});
      else
        v.lines.push_back({QStringLiteral("K компонента %1 (таблица компонентов)").arg(name),
                           row ? traceNumber(row->K) : QString(), kept ? traceNumber(kept->coef) : QString(), false});
    }
  }
  for (const VerifiedFile& f : v.files) {
    v.filesUnreadable = v.filesUnreadable || f.status == QStringLiteral("unreadable");
    v.filesNotRead = v.filesNotRead || (f.status == QStringLiteral("changed") && f.now.isEmpty());
  }
  // No calculation stands on files that were not read, nor reads a file that is not one.
  const auto finish = [&v] {
    // A file the system could not read for want of memory: no verdict at all.
    const QString noMemory = systemErrorText(ENOMEM);
    for (const VerifiedFile& f : v.files)
      if (f.status == QStringLiteral("unreadable") && f.reason == noMemory) v.cannotVerify = true;
    if (v.componentTable.status == QStringLiteral("unreadable") && v.componentTable.reason == noMemory) v.cannotVerify = true;
    if (v.document.isEmpty()) v.document = QStringLiteral("not remade");
    v.verified = v.componentTable.status == QStringLiteral("unchanged") || v.componentTable.status == QStringLiteral("logged");
    for (const VerifiedFile& f : v.files) v.verified = v.verified && f.status == QStringLiteral("unchanged");
    for (const VerifiedLine& l : v.lines) v.verified = v.verified && l.match;
    // The verdict is the whole document's: the pieces only name what differs.
    v.verified = v.verified && v.document == QStringLiteral("identical") && !v.cannotVerify;
    return v;
  };
  if (v.filesUnreadable || v.filesNotRead) return finish();

  // The calculation again, from the recorded rows (not today's table), files and pressures.
  RecordingMessages quiet;  // a refused calibration file shows as a difference, not a box
  ScopedMessages quietScope(quiet);
  ComponentTable table;
  for (const TraceRecord::Row& r : trace->rows)
    table.records.push_back({r.id, r.name, QStringLiteral("---"), r.K, r.group});
  CCalcSet set;
  set.results.BuildFrom(table);
  for (size_t i = 0; i < trace->rows.size() && i < set.results.rows.size(); ++i) {
    set.results.rows[i].label = trace->rows[i].label;
    set.results.rows[i].percent = trace->rows[i].percent;
  }
  // The table as recorded (its version is proved above).
  set.results.sourcePath = trace->tablePath;
  set.results.source.sha256 = trace->tableSha256;
  set.results.source.read = !trace->tableSize.isEmpty();
  set.results.source.size = trace->tableSize.toLongLong();
  set.results.sourceLogAnchor = trace->tableLogLine;
  set.SetMode(trace->mode);
  set.warningSettings = trace->warningSettings;
  // The pressures the recorded texts give: a pressure "used" that the text does not give is
  // a difference (the recorded result lines are compared with what the text gives).
  set.pressureGradText = trace->pressureGradTyped;
  set.pressureAnText = trace->pressureAnTyped;
  set.pressureGrad = pressureOfText(trace->pressureGradTyped, trace->pressureGrad);
  set.pressureAn = pressureOfText(trace->pressureAnTyped, trace->pressureAn);
  for (size_t i = 0; i < trace->files.size(); ++i) {
    const TraceRecord::File& f = trace->files[i];
    if (v.files[i].status == QStringLiteral("missing") || !readOf[i]) continue;
    const ReadOnce& read = *readOf[i];
    const AddOutcome added = set.AddRead(f.group, f.path, read.chromatogram, read.status, read.problem, read.print);
    // A file the system could not read again is unreadable, whatever its fingerprint said.
    if (added.failed()) markUnreadable(v.files[i], added.problem.reason);
    // Its last-write time as recorded: a copy of the same bytes made later is the same file.
    const auto known = set.fingerprints.find(f.path);
    if (known != set.fingerprints.end() && v.files[i].status == QStringLiteral("unchanged")) {
      const QDateTime modified = QDateTime::fromString(f.modified, Qt::ISODate);
      if (modified.isValid()) known->second.modified = modified.toSecsSinceEpoch();
    }
    // A damaged file whose passport could not be read has the moment it was read for its
    // analysis time: the report recorded the moment of its calculation, not this one.
    if (!f.complete && v.files[i].status == QStringLiteral("unchanged")) {
      ChromatogramMap& group = set.groupMap(f.group);
      const auto entry = group.find(f.path);
      const QDateTime analysed = QDateTime::fromString(f.analysed, Qt::ISODate);
      if (entry != group.end() && analysed.isValid()) entry->second.passport.analysisTime = analysed.toSecsSinceEpoch();
    }
  }
  for (const VerifiedFile& f : v.files) v.filesUnreadable = v.filesUnreadable || f.status == QStringLiteral("unreadable");
  if (v.filesUnreadable) return finish();
  set.Recalculate();

  // Every line, the convergence first, compared in order.
  const QString inData = QStringLiteral(" (в данных отчёта)");
  v.lines.push_back({QStringLiteral("сходимость") + inData, trace->convergence, set.outcome.convergenceText,
                     trace->convergence == set.outcome.convergenceText});
  const size_t count = std::max(trace->lines.size(), set.outcome.lines.size());
  for (size_t i = 0; i < count; ++i) {
    VerifiedLine line;
    if (i < trace->lines.size()) {
      line.name = trace->lines[i].name.trimmed() + inData;
      line.recorded = trace->lines[i].value;
    }
    if (i < set.outcome.lines.size()) {
      if (line.name.isEmpty()) line.name = set.outcome.lines[i].name.trimmed() + inData;
      line.recomputed = set.outcome.lines[i].value;
      line.match = i < trace->lines.size() && trace->lines[i] == set.outcome.lines[i];
    }
    v.lines.push_back(std::move(line));
  }

  // The report made again from this calculation and the recorded facts, in its form: the
  // verdict compares it whole with the report; its pieces name what differs.
  ReportSettings settings;
  const xmlNodePtr root = xmlDocGetRootElement(doc.get());
  const auto has = [root](const char* name) {
    for (xmlNodePtr c = root->children; c; c = c->next)
      if (named(c, name)) return true;
    return false;
  };
  settings.listGrad = has("filesGrad") ? 1 : 0;
  settings.listAn = has("files1") || has("files2") ? 1 : 0;
  ReportFacts facts = recordedFacts(*trace);
  // The decimal sign the report was made with, whatever the verifier's.
  if (trace->decimalSign == QStringLiteral(",")) setNumericConvention(NumericConvention::Russian);
  else if (trace->decimalSign == QStringLiteral(".")) setNumericConvention(NumericConvention::English);
  // The warnings again, from the recorded inputs and settings: the report's own are part of
  // the document compared whole, and named here when they differ.
  v.warnings = reportWarnings(set, facts);
  if (trace->hasWarnings) {
    const auto joined = [](const std::vector<CalcWarning>& warnings) {
      QStringList texts;
      for (const CalcWarning& w : warnings) texts << w.kind + QStringLiteral(": ") + w.text;
      return texts.join(QStringLiteral("; "));
    };
    const QString recorded = joined(trace->warnings);
    const QString again = joined(v.warnings);
    v.lines.push_back({QStringLiteral("предупреждения") + inData, recorded, again, recorded == again});
  }
  const RemadeDocument remade = remakeDocument(reportKind, set, settings, facts, form);
  if (remade.outOfMemory) return refuse(QStringLiteral("cannot read: ") + systemErrorText(ENOMEM));
  // The style sheet or the template that could not be applied: what the report shows cannot
  // be compared, through no fault of the report.
  if (!remade.problem.isEmpty())
    return refuse(QStringLiteral("cannot read what the report shows against the report made again: ") + remade.problem);
  if (sameVersion && v.document.isEmpty()) {
    QString place;
    if (reportKind == ReportKind::Odt) place = packageFault.isEmpty() ? firstDifference(entries, remade.entries)
                                                                      : QStringLiteral("the package: ") + packageFault;
    else place = firstDifference(bytes, remade.bytes, reportKind == ReportKind::Data);
    v.document = place.isEmpty() ? QStringLiteral("identical") : QStringLiteral("differs");
    v.documentPlace = place;
  }
  const RemadePieces again = piecesOf(reportKind, remade);
  if (!again.problem.isEmpty())
    return refuse(QStringLiteral("cannot read what the report shows against the report made again: ") + again.problem);
  std::vector<Shown> shown;
  const QString tooMuch =
      QStringLiteral("the report shows far more than the report made again (more pieces, or a piece far longer)");
  if (!dataPieces(doc.get(), again.data.size() + kSpareShown, shown)) return refuse(QStringLiteral("refused: ") + tooMuch);
  compareShown(again.data, shown, inData, v.lines);
  if (kind != Kind::Data) {
    shown.clear();
    const bool whole = kind == Kind::Html ? pagePieces(bytes, again.shown.size() + kSpareShown, shown)
                                          : documentPieces(contentDoc.get(), again.shown.size() + kSpareShown, shown);
    if (!whole) return refuse(QStringLiteral("refused: ") + tooMuch);
    compareShown(again.shown, shown, kind == Kind::Html ? QStringLiteral(" (на странице)") : QStringLiteral(" (в документе)"),
                 v.lines);
  }
  if (watch.outOfMemory()) return refuse(QStringLiteral("cannot read: ") + systemErrorText(ENOMEM));
  return finish();
}

}  // namespace mirelka
