#pragma once

#include "report/OutputFile.h"
#include "report/Traceability.h"

#include <pugixml.hpp>

#include <QDateTime>
#include <QString>

namespace mirelka {

class CCalcSet;

// The data tree of the ODT report: the declaration "xml" (version 1.0, encoding utf-8)
// and "root" with DateCreated, Table1 to Table3 (the three groups' paths, one "----" row
// for an empty group), PressureGrad and PressureAn (the texts as held), OptionAn (the
// mode), Warnings (the heading "Предупреждения:" and one row a warning, wText; no rows
// without warnings) and Table4 (the result rows of the reports), then the traceability elements
// (Trace...), among them TracePressureGradMark and TracePressureAnMark (" (вне 400–900 мм
// рт. ст.)" for a pressure outside the usual bounds, else empty), which the template prints
// after each pressure. `facts.made` is the moment behind DateCreated, its local times those
// of `facts`. A file read only in
// part is marked after its path. Throws XmlError when an element or text cannot be made
// (no memory): the tree is never left with a hole.
void buildOdtTree(pugi::xml_document& document, const CCalcSet& set, const ReportFacts& facts);

// Writes the data tree as an XML document at outputPath, whole or not at all; on failure
// the message names the file and the reason.
WriteOutcome writeOdtData(const pugi::xml_document& document, const QString& outputPath);

// "%d.%m.%Y, %H:%M:%S" of a local time (01.03.2024, 09:05:03); empty for no time.
QString odtDateCreatedText(const QDateTime& now);
// The save dialog's default name: Report02_<d><mm><yyyy>_<hh><mm><ss> (Report02_1032024_090503);
// the date parts 0 and the time parts -1 for no time.
QString odtDefaultFileName(const QDateTime& now);
// The template: Mirelka.odt beside the executable.
QString odtTemplatePath();

}  // namespace mirelka
