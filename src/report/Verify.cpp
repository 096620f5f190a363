#include "report/Verify.h"

#include "calc/CCalcSet.h"
#include "calc/Fingerprint.h"
#include "components/ComponentLog.h"
#include "components/ComponentTable.h"
#include "components/TableFile.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "report/CXMLWrapper.h"
#include "report/ReportData.h"
#include "report/Traceability.h"
#include "report/OdtDocument.h"
#include "velmora/Velmora.h"

#include "platform/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <map>
#include <optional>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelka {

namespace {

// The most a report file may hold to be verified (a report is a few hundred kilobytes).
constexpr qint64 kMaxReportSize = 64 * 1024 * 1024;

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc parseXml(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxReportSize) return nullptr;
  return Doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Reads the report whole; false with the system's reason. A read that fails is never taken
// for the end of the file (nor a report cut short for no report).
bool readReport(const QString& path, QByteArray& bytes, QString& why) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = systemErrorText(errno);
    return false;
  }
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closing{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = systemErrorText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? systemErrorText(EISDIR) : QStringLiteral("это не обычный файл");
    return false;
  }
  if (st.st_size > kMaxReportSize) {
    why = QStringLiteral("the file is too large to be a report");
    return false;
  }
  try {
    bytes.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = systemErrorText(errno);
        return false;
      }
      if (n == 0) return true;
      if (bytes.size() + n > kMaxReportSize) {
        why = QStringLiteral("the file is too large to be a report");
        return false;
      }
      bytes.append(buffer, static_cast<qsizetype>(n));
    }
  } catch (const std::bad_alloc&) {
    why = systemErrorText(ENOMEM);
    return false;
  }
}

QString nodeText(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(content)).simplified();
  xmlFree(content);
  return text;
}

// The text of a piece of an HTML page as a reader sees it: tags left out, character
// references decoded, white space simplified.
QString htmlText(QStringView html) {
  static const std::map<QString, QChar> kNamed = {{QStringLiteral("amp"), u'&'},  {QStringLiteral("lt"), u'<'},
                                                  {QStringLiteral("gt"), u'>'},   {QStringLiteral("quot"), u'"'},
                                                  {QStringLiteral("apos"), u'\''}, {QStringLiteral("nbsp"), QChar(0xA0)}};
  QString text;
  for (qsizetype i = 0; i < html.size(); ++i) {
    const QChar c = html[i];
    if (c == u'<') {  // a tag inside the cell: a line break or block parts words, others do not
      const qsizetype end = html.indexOf(u'>', i);
      if (end < 0) break;
      static const QRegularExpression kBreaking(QStringLiteral("^</?(br|p|div|li|tr|td|th)\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
      if (kBreaking.match(html.sliced(i, end - i)).hasMatch()) text += u' ';
      i = end;
      continue;
    }
    if (c == u'&') {
      const qsizetype end = html.indexOf(u';', i);
      if (end > i + 1 && end - i <= 10) {
        const QStringView name = html.sliced(i + 1, end - i - 1);
        bool ok = false;
        uint code = 0;
        if (name.startsWith(u"#x") || name.startsWith(u"#X")) code = name.sliced(2).toUInt(&ok, 16);
        else if (name.startsWith(u'#')) code = name.sliced(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF) {
          text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
          i = end;
          continue;
        }
        const auto named = kNamed.find(name.toString());
        if (named != kNamed.end()) {
          text += named->second;
          i = end;
          continue;
        }
      }
    }
    text += c;
  }
  return text.simplified();
}

// The classes of an HTML start tag's class attribute.
QStringList tagClasses(QStringView tag) {
  static const QRegularExpression kClass(QStringLiteral("\\sclass\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = kClass.match(tag);
  if (!m.hasMatch()) return {};
  QString value = m.captured(1);
  if (value.isEmpty()) value = m.captured(2);
  if (value.isEmpty()) value = m.captured(3);
  return value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The rows (component, figure) of the page's results table (class "results"), as a reader
// sees them: the second and third data cell of every row with at least three. The page is
// read by this small reader of tags rather than by libxml2's HTML parser, which in libxml2
// 2.9 loops for ever when an allocation fails inside a tag: a report that cannot be read
// must never hold verify for ever.
std::vector<std::pair<QString, QString>> pageRows(const QByteArray& bytes) {
  std::vector<std::pair<QString, QString>> rows;
  const QString page = QString::fromUtf8(bytes);
  const qsizetype n = page.size();
  int resultsDepth = 0;  // above 0 inside a results table (tables within it counted)
  bool inRow = false;
  bool inCell = false;
  qsizetype cellStart = 0;
  std::vector<QString> cells;
  const auto endCell = [&](qsizetype at) {
    if (inCell) cells.push_back(htmlText(QStringView(page).sliced(cellStart, at - cellStart)));
    inCell = false;
  };
  const auto endRow = [&](qsizetype at) {
    endCell(at);
    if (inRow && cells.size() >= 3) rows.emplace_back(cells[1], cells[2]);
    cells.clear();
    inRow = false;
  };
  qsizetype i = 0;
  while (i < n) {
    const qsizetype open = page.indexOf(u'<', i);
    if (open < 0) break;
    i = open + 1;
    if (QStringView(page).sliced(open).startsWith(u"<!--")) {  // a comment
      const qsizetype end = page.indexOf(QStringLiteral("-->"), open + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    const bool closing = i < n && page[i] == u'/';
    qsizetype nameEnd = closing ? i + 1 : i;
    while (nameEnd < n && page[nameEnd].isLetterOrNumber()) ++nameEnd;
    const QString name = page.sliced(closing ? i + 1 : i, nameEnd - (closing ? i + 1 : i)).toLower();
    if (name.isEmpty()) continue;  // "<" in text, a declaration or an instruction: no tag of a table
    // The end of the tag, past quoted attribute values.
    qsizetype end = nameEnd;
    QChar quote;
    while (end < n && (page[end] != u'>' || !quote.isNull())) {
      if (quote.isNull() && (page[end] == u'"' || page[end] == u'\'')) quote = page[end];
      else if (page[end] == quote) quote = QChar();
      ++end;
    }
    i = end + 1;
    if (!closing && (name == QStringLiteral("script") || name == QStringLiteral("style"))) {
      // Their text is no part of what the page shows.
      const qsizetype close = page.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
      i = close < 0 ? n : close;
      continue;
    }
    if (name == QStringLiteral("table")) {
      if (!closing && (resultsDepth > 0 || tagClasses(QStringView(page).sliced(open, end - open)).contains(QStringLiteral("results"))))
        ++resultsDepth;
      else if (closing && resultsDepth > 0 && --resultsDepth == 0)
        endRow(open);
      continue;
    }
    if (resultsDepth == 0) continue;
    if (name == QStringLiteral("tr")) {
      endRow(open);
      inRow = !closing;
    } else if (name == QStringLiteral("td") || name == QStringLiteral("th")) {
      endCell(open);
      // Only data cells count, as the results are shown in them.
      if (!closing && name == QStringLiteral("td") && inRow) {
        inCell = true;
        cellStart = i;
      }
    }
  }
  endRow(n);
  return rows;
}

bool named(xmlNodePtr node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The rows (component, figure) of the ODT's results table (Table4, its header rows left
// out), as a reader sees them. Only that table counts: the traceability section repeats
// every result line, so a figure edited in the results would still be found elsewhere.
std::vector<std::pair<QString, QString>> documentRows(const xmlDoc* content) {
  std::vector<std::pair<QString, QString>> rows;
  std::vector<xmlNodePtr> pending;
  if (content) pending.push_back(xmlDocGetRootElement(content));
  while (!pending.empty()) {
    const xmlNodePtr node = pending.back();
    pending.pop_back();
    if (!node) continue;
    xmlChar* tableName = named(node, "table") ? xmlGetProp(node, reinterpret_cast<const xmlChar*>("name")) : nullptr;
    const bool results = tableName && xmlStrcmp(tableName, reinterpret_cast<const xmlChar*>("Table4")) == 0;
    xmlFree(tableName);
    if (results) {
      for (xmlNodePtr row = node->children; row; row = row->next) {
        if (!named(row, "table-row")) continue;
        std::vector<xmlNodePtr> cells;
        for (xmlNodePtr c = row->children; c; c = c->next)
          if (named(c, "table-cell")) cells.push_back(c);
        if (cells.size() >= 2) rows.emplace_back(nodeText(cells[0]), nodeText(cells[1]));
      }
      continue;
    }
    for (xmlNodePtr c = node->last; c; c = c->prev)
      if (c->type == XML_ELEMENT_NODE) pending.push_back(c);
  }
  return rows;
}

// The status of a file the system could not read: its own, never "changed" or "missing".
void markUnreadable(VerifiedFile& f, const QString& reason) {
  f.status = QStringLiteral("unreadable");
  f.now.clear();
  f.reason = reason;
}

VerifiedFile checkFile(const QString& path, const QString& recorded) {
  VerifiedFile f;
  f.path = path;
  f.recorded = recorded;
  const FileFingerprint now = fingerprintOf(path);
  if (!now.read) {
    // Gone (the file or a folder on its way, and the path leads nowhere now): missing;
    // anything else, a file that is there included: unreadable.
    const bool gone = (now.error == ENOENT || now.error == ENOTDIR) && !QFileInfo::exists(path);
    if (gone) f.status = QStringLiteral("missing");
    else markUnreadable(f, now.problem);
    return f;
  }
  f.now = now.sha256;
  f.status = now.sha256 == recorded ? QStringLiteral("unchanged") : QStringLiteral("changed");
  return f;
}

// The component table version the report recorded: the file when it still is that version,
// else that version from the table's log; its records, or nothing (status and reason say why).
std::optional<std::vector<ComponentRecord>> recordedTable(const QString& path, const QString& sha256,
                                                          VerifiedFile& f) {
  f.path = path;
  f.recorded = sha256;
  TableFile file;
  QByteArray bytes;
  QString fileProblem;
  if (file.open(path, TableFile::Mode::Read) && file.readAll(bytes)) {
    f.now = sha256Hex(bytes);
    if (f.now == sha256) {
      f.status = QStringLiteral("unchanged");
      return ComponentTable::RecordsOf(bytes);
    }
  } else {
    fileProblem = file.error();
  }
  QString logProblem;
  if (const std::optional<QByteArray> logged = TableLog::version(tableLogPath(path), sha256, &logProblem)) {
    f.status = QStringLiteral("logged");
    return ComponentTable::RecordsOf(*logged);
  }
  // A table that is there but that the system could not read says nothing of its rows: it
  // is unreadable, not another version.
  const int error = file.errorNumber();
  if (!fileProblem.isEmpty() && error != 0 && error != ENOENT && error != ENOTDIR && QFileInfo::exists(path)) {
    markUnreadable(f, fileProblem);
    return std::nullopt;
  }
  f.status = QStringLiteral("unproven");
  f.reason = (fileProblem.isEmpty() ? QStringLiteral("the table is another version now") : fileProblem) +
             QStringLiteral("; the log ") + tableLogPath(path) + QStringLiteral(": ") + logProblem;
  return std::nullopt;
}

// The figure of a value as the report's results table shows it (the value text without
// its unit).
QString pageFigure(const QString& valueText) {
  QString figure = valueText;
  if (figure.endsWith(QStringLiteral(" мг/м3"))) figure.chop(6);
  return figure.simplified();
}

}  // namespace

Verification verifyReport(const QString& reportPath) {
  // Reading the table's versions and repeating the calculation switch the numeric
  // conventions, as the window's own reads do; the caller's are restored.
  const NumericConventionGuard conventions;
  Verification v;
  QByteArray bytes;
  QString why;
  if (!readReport(reportPath, bytes, why)) {
    v.unreadable = true;
    v.problem = QStringLiteral("cannot read: ") + why;
    return v;
  }
  // libxml2 running out of memory while it reads the report leaves parts out of what it
  // gives back (a document, a node's text), through no fault of the report.
  const XmlErrorWatch watch;

  // The report data, and what the report shows a reader.
  QByteArray data;
  enum class Kind { Html, Odt, Data } kind = Kind::Data;
  // The rows (component, figure) of the results table the report shows.
  std::vector<std::pair<QString, QString>> shownRows;
  if (bytes.startsWith("PK")) {
    kind = Kind::Odt;
    std::vector<velmora::Part> parts;
    const velmora::Status unpacked = velmora::readPackageBytes(bytes, parts);
    if (unpacked == velmora::kOutOfMemory || watch.outOfMemory()) {
      v.unreadable = true;
      v.problem = QStringLiteral("cannot read: ") + systemErrorText(ENOMEM);
      return v;
    }
    if (unpacked == velmora::kOk)
      for (const velmora::Part& p : parts) {
        if (p.first == QString::fromLatin1(kOdtReportDataPart)) data = p.second;
        if (p.first == QStringLiteral("content.xml")) shownRows = documentRows(parseXml(p.second).get());
      }
  } else if (bytes.trimmed().startsWith("<?xml")) {
    data = bytes;
  } else {
    kind = Kind::Html;
    data = embeddedReportData(bytes);
    shownRows = pageRows(bytes);
  }
  const Doc doc = parseXml(data);
  const std::optional<TraceRecord> trace = readTraceability(doc.get());
  // The report, and the figures its page or document shows, not read as they are: no
  // verdict on them.
  if (watch.outOfMemory()) {
    v.unreadable = true;
    v.problem = QStringLiteral("cannot read: ") + systemErrorText(ENOMEM);
    return v;
  }
  if (!trace) {
    v.problem = QStringLiteral("the file is no Mirelka report (it carries no report data)");
    return v;
  }
  v.isReport = true;
  v.warnings = traceWarnings(*trace);

  // The files, read again.
  for (const TraceRecord::File& f : trace->files) v.files.push_back(checkFile(f.path, f.sha256));
  // The recorded rows must be those of the table version the report names: a K raised in
  // the report and its result line edited to match is caught here.
  if (const auto version = recordedTable(trace->tablePath, trace->tableSha256, v.componentTable)) {
    const size_t count = std::max(version->size(), trace->rows.size());
    for (size_t i = 0; i < count; ++i) {
      const ComponentRecord* kept = i < version->size() ? &(*version)[i] : nullptr;
      const TraceRecord::Row* row = i < trace->rows.size() ? &trace->rows[i] : nullptr;
      if (kept && row && kept->id == row->id && kept->name == row->name && kept->coef == row->K) continue;
      const QString name = row ? row->name : kept->name;
      v.lines.push_back({QStringLiteral("K компонента %1 (таблица компонентов)").arg(name),
                         row ? traceNumber(row->K) : QString(), kept ? traceNumber(kept->coef) : QString(), false});
    }
  }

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
  set.SetMode(trace->mode);
  set.pressureGrad = trace->pressureGrad;
  set.pressureAn = trace->pressureAn;
  set.pressureGradText = trace->pressureGradTyped;
  set.pressureAnText = trace->pressureAnTyped;
  for (size_t i = 0; i < trace->files.size(); ++i) {
    const TraceRecord::File& f = trace->files[i];
    const AddOutcome added =
        f.group == ChromatogramGroup::Calibration ? set.AddCalibration(f.path) : set.AddAnalysis(f.group, f.path);
    // A file the system could not read again is unreadable, whatever its fingerprint said.
    if (added.failed() && v.files[i].status != QStringLiteral("missing")) markUnreadable(v.files[i], added.problem.reason);
  }
  for (const VerifiedFile& f : v.files) v.filesUnreadable = v.filesUnreadable || f.status == QStringLiteral("unreadable");
  if (v.filesUnreadable) return v;  // no calculation stands on files that were not read
  set.Recalculate();

  // Every line, the convergence first, compared in order.
  v.lines.push_back({QStringLiteral("convergence"), trace->convergence, set.outcome.convergenceText,
                     trace->convergence == set.outcome.convergenceText});
  const size_t count = std::max(trace->lines.size(), set.outcome.lines.size());
  for (size_t i = 0; i < count; ++i) {
    VerifiedLine line;
    if (i < trace->lines.size()) {
      line.name = trace->lines[i].name;
      line.recorded = trace->lines[i].value;
    }
    if (i < set.outcome.lines.size()) {
      if (line.name.isEmpty()) line.name = set.outcome.lines[i].name;
      line.recomputed = set.outcome.lines[i].value;
      line.match = i < trace->lines.size() && trace->lines[i] == set.outcome.lines[i];
    }
    v.lines.push_back(std::move(line));
  }

  // What the report shows must be what the calculation gives: a figure edited in the page
  // or in the ODT's results table fails too.
  std::map<QString, QString> expected;
  for (const ReportRow& r : reportResultRows(set)) expected[r.comp] = pageFigure(reportValueText(r.value));
  if (kind != Kind::Data) {
    const QString where = kind == Kind::Html ? QStringLiteral(" (на странице)") : QStringLiteral(" (в документе)");
    std::map<QString, bool> seen;
    for (const auto& [comp, shown] : shownRows) {
      const QString figure = pageFigure(shown);
      const auto it = expected.find(comp);
      const QString want = it == expected.end() ? QString() : it->second;
      seen[comp] = true;
      if (figure != want) v.lines.push_back({comp + where, figure, want, false});
    }
    for (const auto& [comp, figure] : expected)
      if (!seen.count(comp)) v.lines.push_back({comp + where, QString(), figure, false});
  }

  v.verified = v.componentTable.status == QStringLiteral("unchanged") || v.componentTable.status == QStringLiteral("logged");
  for (const VerifiedFile& f : v.files) v.verified = v.verified && f.status == QStringLiteral("unchanged");
  for (const VerifiedLine& l : v.lines) v.verified = v.verified && l.match;
  return v;
}

}  // namespace mirelka
