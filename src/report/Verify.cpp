#include "report/Verify.h"

#include "calc/CCalcSet.h"
#include "calc/Fingerprint.h"
#include "components/ComponentLog.h"
#include "components/ComponentTable.h"
#include "components/TableFile.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "report/CXMLWrapper.h"
#include "report/DocumentCompare.h"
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

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    if (c == u'<' && html.sliced(i).startsWith(u"<!--")) {  // a comment: nothing a reader sees
      const qsizetype end = html.indexOf(u"-->", i + 4);
      if (end < 0) break;
      i = end + 2;
      continue;
    }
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

// ---- What a report shows ------------------------------------------------------------------
//
// A report's page, document text or data is compared with the same report made again from
// the recomputed calculation by the code that writes reports (the report data, the style
// sheet, the ODT template): piece by piece, each piece named by its label where it stands.

// One piece of what a report shows: a table cell, a paragraph, a heading, or one text of
// the report data; and what it is, for the operator.
struct Shown {
  QString label;
  QString text;
};

// The most pieces a report may show beyond those of the report made again: a page of
// millions of cells is refused rather than held in memory piece by piece.
constexpr size_t kSpareShown = 4096;
// The longest piece a report may show, in characters of its source (a report's longest is a
// path or a passport line): a page of one piece of 60 MB would otherwise be held several
// times over while it is read and told.
constexpr qsizetype kMaxPiece = 256 * 1024;

// A label as a name: its first letter lower case (unless it starts an abbreviation), the
// unit after its comma left out ("Давление при анализе, мм рт. ст." is "давление при
// анализе").
QString labelName(QString label) {
  label = label.simplified();
  if (const qsizetype comma = label.indexOf(QStringLiteral(", ")); comma > 0) label.truncate(comma);
  while (label.endsWith(u':') || label.endsWith(u'.')) label.chop(1);
  if (label.size() > 1 && label[0].isUpper() && label[1].isLower()) label[0] = label[0].toLower();
  if (label.size() > 80) label = label.left(79) + QChar(0x2026);
  return label;
}

// The label a text gives itself: its words before the first figure, colon, equals sign or
// quotation ("Дата отчёта: 15.12.2026" is "дата отчёта", "K = 0,41" is "K").
QString ownLabel(const QString& text) {
  qsizetype end = 0;
  while (end < text.size()) {
    const QChar c = text[end];
    if (c.isDigit() || c == u':' || c == u'=' || c == QChar(0xAB) || c == u'(' || c == u'/') break;
    ++end;
  }
  return labelName(text.left(end));
}

// Whether a cell names its row: a text, not a number or a figure.
bool namesRow(const QString& cell) {
  if (cell.isEmpty()) return false;
  for (const QChar c : cell)
    if (c.isLetter()) return true;
  return false;
}

// Pieces of a table row as they come: each cell labelled by the last cell before it that
// names the row (a value by its component, a path by the heading of its table), a cell with
// none before it by its own words.
struct RowLabels {
  std::vector<QString> cells;
  QString context;  // the heading above the table, or the column's header
  QString labelFor(const QString& text) const {
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
      if (!namesRow(*it)) continue;
      // A path names a row of files: which table it stands in says what its figures are.
      if ((it->startsWith(u'/') || it->contains(u'\\')) && !context.isEmpty()) return labelName(context) + QStringLiteral(", ") + *it;
      return labelName(*it);
    }
    return ownLabel(text);
  }
};

// The pieces of an HTML page as a reader sees them: the text of every cell, heading,
// paragraph and block, tags left out (the script and style elements too). The page is read
// by this small reader of tags rather than by libxml2's HTML parser, which in libxml2 2.9
// loops for ever when an allocation fails inside a tag: a report that cannot be read must
// never hold verify for ever. False when the page holds more pieces than `most`.
bool pagePieces(const QByteArray& bytes, size_t most, std::vector<Shown>& pieces) {
  static const QStringList kBlocks = {
      QStringLiteral("td"),     QStringLiteral("th"),    QStringLiteral("tr"),     QStringLiteral("table"),
      QStringLiteral("p"),      QStringLiteral("div"),   QStringLiteral("li"),     QStringLiteral("ul"),
      QStringLiteral("ol"),     QStringLiteral("h1"),    QStringLiteral("h2"),     QStringLiteral("h3"),
      QStringLiteral("h4"),     QStringLiteral("h5"),    QStringLiteral("h6"),     QStringLiteral("header"),
      QStringLiteral("footer"), QStringLiteral("section"), QStringLiteral("title"), QStringLiteral("body"),
      QStringLiteral("head"),   QStringLiteral("html"),  QStringLiteral("br"),     QStringLiteral("thead"),
      QStringLiteral("tbody"),  QStringLiteral("caption"), QStringLiteral("main"), QStringLiteral("article")};
  const QString page = QString::fromUtf8(bytes);
  const qsizetype n = page.size();
  qsizetype textStart = 0;
  bool inCell = false;
  QString heading;
  QString lastHeadingTag;
  RowLabels row;
  const auto flush = [&](qsizetype at) -> bool {
    if (at - textStart > kMaxPiece) return false;
    const QString text = htmlText(QStringView(page).sliced(textStart, at - textStart));
    if (text.isEmpty()) return true;
    if (pieces.size() >= most) return false;
    pieces.push_back({inCell ? row.labelFor(text) : ownLabel(text), text});
    if (inCell) row.cells.push_back(text);
    if (lastHeadingTag.size() == 2 && lastHeadingTag[0] == u'h') heading = text;
    return true;
  };
  qsizetype i = 0;
  while (i < n) {
    const qsizetype open = page.indexOf(u'<', i);
    if (open < 0) break;
    i = open + 1;
    if (QStringView(page).sliced(open).startsWith(u"<!--")) {  // a comment, left out of the piece's text
      const qsizetype end = page.indexOf(QStringLiteral("-->"), open + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    const bool closing = i < n && page[i] == u'/';
    qsizetype nameEnd = closing ? i + 1 : i;
    while (nameEnd < n && page[nameEnd].isLetterOrNumber()) ++nameEnd;
    const QString name = page.sliced(closing ? i + 1 : i, nameEnd - (closing ? i + 1 : i)).toLower();
    // The end of the tag, past quoted attribute values.
    qsizetype end = nameEnd;
    QChar quote;
    while (end < n && (page[end] != u'>' || !quote.isNull())) {
      if (quote.isNull() && (page[end] == u'"' || page[end] == u'\'')) quote = page[end];
      else if (page[end] == quote) quote = QChar();
      ++end;
    }
    if (name.isEmpty() && !(open + 1 < n && (page[open + 1] == u'!' || page[open + 1] == u'?'))) {
      i = open + 1;  // "<" in text
      continue;
    }
    const bool block = name.isEmpty() || kBlocks.contains(name) || name == QStringLiteral("script") ||
                       name == QStringLiteral("style");
    if (!block) {
      i = end + 1;
      continue;  // a tag inside a piece (span, b, a): part of its text
    }
    if (!flush(open)) return false;
    i = end + 1;
    if (!closing && (name == QStringLiteral("script") || name == QStringLiteral("style"))) {
      // Their text is no part of what the page shows.
      const qsizetype close = page.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
      i = close < 0 ? n : close;
    }
    if (name == QStringLiteral("tr") || name == QStringLiteral("table")) {
      row.cells.clear();
      row.context = heading;
    }
    inCell = !closing && (name == QStringLiteral("td") || name == QStringLiteral("th"));
    lastHeadingTag = closing ? QString() : name;
    textStart = i;
  }
  return flush(std::min(i, n));
}

bool named(xmlNodePtr node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The pieces of an ODT's text (content.xml) as a reader sees them: every paragraph and
// heading, those of a table cell labelled as the cells of a page are. False when it holds
// more than `most`.
bool documentPieces(const xmlDoc* content, size_t most, std::vector<Shown>& pieces) {
  if (!content) return true;
  // The pieces below a node, in document order; `row`, inside a table row.
  struct Walk {
    size_t most;
    std::vector<Shown>& pieces;
    bool add(xmlNodePtr node, RowLabels* row, const QString& column) {
      for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (named(c, "p") || named(c, "h")) {
          const QString text = nodeText(c);
          if (text.size() > kMaxPiece) return false;
          if (text.isEmpty()) continue;
          if (pieces.size() >= most) return false;
          if (row) {
            RowLabels labels = *row;
            labels.context = column;
            pieces.push_back({labels.labelFor(text), text});
          } else {
            pieces.push_back({ownLabel(text), text});
          }
          continue;
        }
        if (named(c, "table")) {
          std::vector<QString> headers;  // the texts of the header row, by column
          for (xmlNodePtr h = c->children; h; h = h->next)
            if (named(h, "table-header-rows"))
              for (xmlNodePtr r = h->children; r; r = r->next)
                if (named(r, "table-row"))
                  for (xmlNodePtr cell = r->children; cell; cell = cell->next)
                    if (named(cell, "table-cell")) headers.push_back(nodeText(cell));
          if (!rows(c, headers)) return false;
          continue;
        }
        if (!add(c, row, column)) return false;
      }
      return true;
    }
    bool rows(xmlNodePtr parent, const std::vector<QString>& headers) {
      for (xmlNodePtr r = parent->children; r; r = r->next) {
        if (named(r, "table-header-rows") || named(r, "table-rows")) {
          if (!rows(r, headers)) return false;
          continue;
        }
        if (!named(r, "table-row")) continue;
        RowLabels labels;
        size_t column = 0;
        for (xmlNodePtr cell = r->children; cell; cell = cell->next) {
          if (!named(cell, "table-cell") && !named(cell, "covered-table-cell")) continue;
          const size_t before = pieces.size();
          if (!add(cell, &labels, column < headers.size() ? headers[column] : QString())) return false;
          for (size_t k = before; k < pieces.size(); ++k) labels.cells.push_back(pieces[k].text);
          ++column;
        }
      }
      return true;
    }
  } walk{most, pieces};
  return walk.add(xmlDocGetRootElement(const_cast<xmlDoc*>(content)), nullptr, QString());
}

// The text of the element `name` beside `node` (under the same parent); empty when none.
QString siblingText(xmlNodePtr node, const char* name) {
  for (xmlNodePtr c = node->parent ? node->parent->children : nullptr; c; c = c->next)
    if (named(c, name)) return nodeText(c);
  return QString();
}

// The operator's name of the report data's text at `path` ("trace/pressureAn/used").
QString dataName(const QString& path, xmlNodePtr node) {
  static const std::map<QString, QString> kNames = {
      {QStringLiteral("reportdate"), QStringLiteral("дата отчёта")},
      {QStringLiteral("PressGrad"), QStringLiteral("давление при градуировке")},
      {QStringLiteral("PressAn"), QStringLiteral("давление при анализе")},
      {QStringLiteral("s1"), QStringLiteral("режим")},
      {QStringLiteral("trace/made"), QStringLiteral("момент составления отчёта")},
      {QStringLiteral("trace/version"), QStringLiteral("версия программы")},
      {QStringLiteral("trace/madeBy"), QStringLiteral("программа, составившая отчёт")},
      {QStringLiteral("trace/decimalSign"), QStringLiteral("десятичный знак")},
      {QStringLiteral("trace/form/kind"), QStringLiteral("вид формы отчёта")},
      {QStringLiteral("trace/form/sha256"), QStringLiteral("SHA-256 формы отчёта")},
      {QStringLiteral("trace/mode"), QStringLiteral("режим (прослеживаемость)")},
      {QStringLiteral("trace/calibration/K"), QStringLiteral("K градуировки")},
      {QStringLiteral("trace/calibration/spread"), QStringLiteral("разброс градуировки")},
      {QStringLiteral("trace/pressureGrad/typed"), QStringLiteral("давление при градуировке: введено")},
      {QStringLiteral("trace/pressureGrad/used"), QStringLiteral("давление при градуировке: принято")},
      {QStringLiteral("trace/pressureAn/typed"), QStringLiteral("давление при анализе: введено")},
      {QStringLiteral("trace/pressureAn/used"), QStringLiteral("давление при анализе: принято")},
      {QStringLiteral("trace/componentTable/path"), QStringLiteral("таблица компонентов")},
      {QStringLiteral("trace/componentTable/sha256"), QStringLiteral("SHA-256 таблицы компонентов")},
      {QStringLiteral("trace/componentTable/size"), QStringLiteral("размер таблицы компонентов")}};
  if (const auto known = kNames.find(path); known != kNames.end()) return known->second;
  if (path == QStringLiteral("rezTable/row/conc")) return siblingText(node, "comp") + QStringLiteral(" (таблица результатов)");
  if (path == QStringLiteral("trace/calibration/file/K")) return QStringLiteral("K метана ") + siblingText(node, "path");
  if (path.startsWith(QStringLiteral("trace/chromatograms/file/")))
    return path.mid(25) + QStringLiteral(" хроматограммы ") + siblingText(node, "path");
  if (path.startsWith(QStringLiteral("trace/componentTable/row/")))
    return path.mid(25) + QStringLiteral(" строки ") + siblingText(node, "name") + QStringLiteral(" таблицы компонентов");
  return path;
}

// The texts of the report data, one per element without elements of its own, each named
// for the operator; the recorded result lines and convergence are left to the comparison of
// lines. False when it holds more than `most`.
bool dataPieces(const xmlDoc* data, size_t most, std::vector<Shown>& pieces) {
  const xmlNodePtr root = data ? xmlDocGetRootElement(const_cast<xmlDoc*>(data)) : nullptr;
  if (!root) return true;
  struct Walk {
    size_t most;
    std::vector<Shown>& pieces;
    bool add(xmlNodePtr node, const QString& path) {
      bool leaf = true;
      for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        leaf = false;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(c->name));
        const QString below = path.isEmpty() ? name : path + u'/' + name;
        if (below == QStringLiteral("trace/lines") || below == QStringLiteral("trace/calibration/convergence")) continue;
        if (!add(c, below)) return false;
      }
      if (!leaf || path.isEmpty()) return true;
      if (pieces.size() >= most) return false;
      QString text = nodeText(node);
      if (text.size() > kMaxPiece) return false;
      pieces.push_back({dataName(path, node), std::move(text)});
      return true;
    }
  };
  return Walk{most, pieces}.add(root, QString());
}

// The first part of a piece that differs, "; " and ". " parting them, named by its own
// words when the piece's label does not name it ("градуировка: разброс").
QString differingPart(const QString& label, const QString& want, const QString& got) {
  static const QRegularExpression kParts(QStringLiteral("; |\\. | · "));
  const QStringList a = want.split(kParts), b = got.split(kParts);
  if (a.size() < 2 && b.size() < 2) return label;
  for (qsizetype k = 0; k < std::max(a.size(), b.size()); ++k) {
    const QString x = k < a.size() ? a[k] : QString(), y = k < b.size() ? b[k] : QString();
    if (x == y) continue;
    const QString own = ownLabel(x.isEmpty() ? y : x);
    return own.isEmpty() || own == label ? label : label + QStringLiteral(": ") + own;
  }
  return label;
}

// Compares what a report shows with what the report made again shows, piece by piece; a
// piece missing or added is found again by looking a few pieces ahead.
void compareShown(const std::vector<Shown>& want, const std::vector<Shown>& got, const QString& where,
                  std::vector<VerifiedLine>& lines) {
  constexpr size_t kAhead = 16;
  constexpr size_t kMostLines = 64;  // what follows a longer run of differences adds nothing
  size_t i = 0, j = 0, told = 0;
  const auto tell = [&](const QString& name, const QString& recorded, const QString& recomputed) {
    if (told++ < kMostLines) lines.push_back({name + where, recorded, recomputed, false});
  };
  while (i < want.size() || j < got.size()) {
    if (i < want.size() && j < got.size() && want[i].text == got[j].text) {
      ++i, ++j;
      continue;
    }
    // A piece added to the report, or one left out of it.
    size_t skipGot = 0, skipWant = 0;
    for (size_t k = 1; k <= kAhead && !skipGot && !skipWant; ++k) {
      if (i < want.size() && j + k < got.size() && got[j + k].text == want[i].text) skipGot = k;
      else if (j < got.size() && i + k < want.size() && want[i + k].text == got[j].text) skipWant = k;
    }
    if (skipGot) {
      for (size_t k = 0; k < skipGot; ++k, ++j) tell(got[j].label, got[j].text, QString());
    } else if (skipWant) {
      for (size_t k = 0; k < skipWant; ++k, ++i) tell(want[i].label, QString(), want[i].text);
    } else if (i < want.size() && j < got.size()) {
      tell(differingPart(want[i].label, want[i].text, got[j].text), got[j].text, want[i].text);
      ++i, ++j;
    } else if (i < want.size()) {
      tell(want[i].label, QString(), want[i].text);
      ++i;
    } else {
      tell(got[j].label, got[j].text, QString());
      ++j;
    }
  }
  if (told > kMostLines)
    lines.push_back({QStringLiteral("ещё %1 различий").arg(told - kMostLines) + where, QString(), QString(), false});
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
    if (f.now.isEmpty()) {
      // No hash could be taken: nothing is known of the table's version, which is not
      // called another one.
      const QString why = sha256Unavailable();
      markUnreadable(f, why.isEmpty() ? systemErrorText(ENOMEM) : why);
      return std::nullopt;
    }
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
  v.warnings = traceWarnings(*trace);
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
  if (const auto version = recordedTable(trace->tablePath, trace->tableSha256, v.componentTable)) {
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
  set.SetMode(trace->mode);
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
