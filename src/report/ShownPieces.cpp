#include "report/ShownPieces.h"

#include "report/Verify.h"

#include <QRegularExpression>
#include <QStringList>

#include <libxml/tree.h>

#include <algorithm>
#include <map>

namespace mirelka {

namespace {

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

}  // namespace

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


bool named(_xmlNode* node, const char* name) {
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

namespace {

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

}  // namespace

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
      // An empty element shows nothing: one present on one side only is no difference to name.
      if (text.isEmpty()) return true;
      pieces.push_back({dataName(path, node), std::move(text)});
      return true;
    }
  };
  return Walk{most, pieces}.add(root, QString());
}

namespace {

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

}  // namespace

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


}  // namespace mirelka
