/*
 * Makes a report again from its inputs and finds where a recorded one first departs from it.
 * remakeDocument fills bytes or entries according to the kind, or leaves a problem text, and the
 * two firstDifference overloads take those same two shapes. The overload for packages settles
 * names and order first, then passes each pair of contents to the overload for bytes, which asks
 * elementPathAt for the enclosing elements when the text is XML.
 */
#include "report/DocumentCompare.h"

#include "calc/CCalcSet.h"
#include "platform/SystemError.h"
#include "report/CXMLWrapper.h"
#include "report/OdtDocument.h"
#include "report/ReportData.h"
#include "velmora/Velmora.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <new>

namespace mirelka {

RemadeDocument remakeDocument(ReportKind kind, const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                              const Form& form) {
  RemadeDocument r;
  try {
    QString reason;
    switch (kind) {
      case ReportKind::Data:
        r.bytes = reportDataDocument(set, settings, facts, &r.outOfMemory);
        if (r.bytes.isEmpty()) r.problem = QStringLiteral("the report data could not be made again");
        break;
      case ReportKind::Page:
        r.bytes = makeHtmlPage(set, settings, facts, form.sheet, form.path, &reason);
        if (r.bytes.isEmpty()) r.problem = reason.isEmpty() ? QStringLiteral("the page could not be made again") : reason;
        break;
      case ReportKind::Odt: {
        // makeOdtEntries works on this copy in place, so the form keeps its parts; on failure the
        // copy is cleared, lest template parts pass for a finished document.
        r.entries = form.parts;
        const int made = makeOdtEntries(set, settings, facts, r.entries, form.path, &reason);
        if (made != velmora::kOk) {
          r.entries.clear();
          r.outOfMemory = made == velmora::kOutOfMemory;
          r.problem = made == velmora::kLibraryUnavailable ? velmora::packagesUnavailable() : reason;
          if (r.problem.isEmpty()) r.problem = QStringLiteral("the document could not be made again");
        }
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // Starting afresh drops whatever was filled in before the allocation failed.
    r = RemadeDocument{};
    r.outOfMemory = true;
    r.problem = systemErrorText(ENOMEM);
  }
  // makeHtmlPage reports failure only as text, so a memory shortage is known by this wording,
  // which TransformXmlBytes also uses; rewording the message there would lose the flag.
  if (r.problem.contains(QStringLiteral("недостаточно памяти"))) r.outOfMemory = true;
  return r;
}

namespace {

// The path of the elements open at `offset` of a well-formed document, outermost first.
QString elementPathAt(const QByteArray& xml, qsizetype offset) {
  QStringList open;
  qsizetype i = 0;
  while (i < offset) {
    const qsizetype lt = xml.indexOf('<', i);
    if (lt < 0 || lt >= offset) break;
    const auto startsWith = [&](const char* s) { return QByteArrayView(xml).sliced(lt).startsWith(s); };
    if (startsWith("<!--")) {
      const qsizetype end = xml.indexOf("-->", lt + 4);
      if (end < 0) break;
      i = end + 3;
      continue;
    }
    if (startsWith("<![CDATA[")) {
      const qsizetype end = xml.indexOf("]]>", lt + 9);
      if (end < 0) break;
      i = end + 3;
      continue;
    }
    const qsizetype gt = xml.indexOf('>', lt);
    if (gt < 0) break;
    if (startsWith("<?") || startsWith("<!")) {
      i = gt + 1;
      continue;
    }
    if (startsWith("</")) {
      // An offset inside the end tag still counts as within the element.
      if (!open.isEmpty() && gt < offset) open.removeLast();
      i = gt + 1;
      continue;
    }
    qsizetype nameEnd = lt + 1;
    while (nameEnd < gt && !QByteArrayView(" \t\r\n/>").contains(xml[nameEnd])) ++nameEnd;
    const QString name = QString::fromUtf8(xml.mid(lt + 1, nameEnd - lt - 1));
    const bool empty = xml[gt - 1] == '/';
    // In <a><b/></a>, offset 4 falls inside the empty tag and gives a/b; offset 7 is past it and
    // gives a.
    if (!empty || gt >= offset) open << name;
    i = gt + 1;
  }
  return open.join(u'/');
}

}  // namespace

QString firstDifference(const QByteArray& recorded, const QByteArray& remade, bool xml) {
  if (recorded == remade) return QString();
  const qsizetype common = std::min(recorded.size(), remade.size());
  qsizetype at = 0;
  while (at < common && recorded[at] == remade[at]) ++at;
  // Back to the start of the character the difference falls in.
  const QByteArray& text = at < remade.size() ? remade : recorded;
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  // Lines and columns are counted in remade, which is safe to index because at never exceeds the
  // shorter size.
  qsizetype line = 1, lineStart = 0;
  for (qsizetype k = 0; k < at; ++k)
    if (remade[k] == '\n') ++line, lineStart = k + 1;
  const qsizetype column = QString::fromUtf8(remade.mid(lineStart, at - lineStart)).size() + 1;
  QString place = QStringLiteral("line %1, column %2").arg(line).arg(column);
  if (at == common)
    place += recorded.size() > remade.size() ? QStringLiteral(" (the report goes on past the end of the document made again)")
                                             : QStringLiteral(" (the report ends there)");
  if (xml) {
    const QString element = elementPathAt(remade, at);
    if (!element.isEmpty()) place = QStringLiteral("element ") + element + QStringLiteral(", ") + place;
  }
  return place;
}

QString firstDifference(const DocumentEntries& recorded, const DocumentEntries& remade) {
  const size_t common = std::min(recorded.size(), remade.size());
  // Names go before contents, so an entry missing in the middle shows at its position: a, c
  // against a, b, c reports entry 2.
  for (size_t i = 0; i < common; ++i)
    if (recorded[i].first != remade[i].first)
      return QStringLiteral("entry %1 of the package is %2 where the document made again has %3")
          .arg(i + 1)
          .arg(recorded[i].first, remade[i].first);
  if (recorded.size() > common)
    return QStringLiteral("the package holds an entry the document made again has not: %1").arg(recorded[common].first);
  if (remade.size() > common)
    return QStringLiteral("the package lacks the entry %1").arg(remade[common].first);
  // Names and counts agree from here on, so index i means the same entry in both.
  for (size_t i = 0; i < common; ++i) {
    const QString& name = remade[i].first;
    const bool xml = name.endsWith(QStringLiteral(".xml")) || name.endsWith(QStringLiteral(".rdf"));
    const QString place = firstDifference(recorded[i].second, remade[i].second, xml);
    if (!place.isEmpty()) return QStringLiteral("entry %1, %2").arg(name, place);
  }
  return QString();
}

}  // namespace mirelka
