#pragma once

// The verdict of verify: a report is the document Mirelka makes from its recorded inputs, or
// it is not. The document is made again (the page, the ODT's entries or the report data, by
// the code that writes them) and compared whole; the first place where they part is named
// for the operator.

#include "report/Forms.h"
#include "report/ReportSettings.h"
#include "report/Traceability.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace mirelka {

class CCalcSet;

// The three forms of a report.
enum class ReportKind { Page, Odt, Data };

using DocumentEntries = std::vector<std::pair<QString, QByteArray>>;

// A report made again: the page or the data as bytes, an ODT as its entries; or why it could
// not be made (the form, no memory).
struct RemadeDocument {
  QByteArray bytes;
  DocumentEntries entries;
  QString problem;
  bool outOfMemory = false;
};

// Makes the report again, as its writer made it, from the recalculated set, the settings
// and the recorded facts: the page with the style sheet, the ODT from the template's parts
// (`form` gives them; ignored for the data alone).
RemadeDocument remakeDocument(ReportKind kind, const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                              const Form& form);

// The first place two documents differ, for the operator; empty when they are the same
// bytes. A text: its line and column (in characters), and for XML the element the place
// lies in ("element Document/trace/made, line 3, column 12"). An ODT: the first entry of
// another name or order, or the first entry whose bytes differ with the place in it.
QString firstDifference(const QByteArray& recorded, const QByteArray& remade, bool xml);
QString firstDifference(const DocumentEntries& recorded, const DocumentEntries& remade);

}  // namespace mirelka
