/*
 * Makes an ODT report by filling a template's parts in memory and then writing them as a package.
 * writeOdtReport reads the template, hands its parts to makeOdtEntries, which hashes and fills
 * them in place, and writes the result. Each step returns a status, and the first failure ends the
 * work before anything later runs.
 */
#include "report/OdtDocument.h"

#include "calc/CCalcSet.h"
#include "platform/Shell.h"
#include "report/CXMLWrapper.h"
#include "report/Forms.h"
#include "report/OdtReport.h"
#include "report/ReportData.h"
#include "velmora/Velmora.h"

#include <QDir>

#include <new>

namespace mirelka {

int makeOdtEntries(const CCalcSet& set, const ReportSettings& settings, ReportFacts facts,
                   std::vector<std::pair<QString, QByteArray>>& parts, const QString& templatePath, QString* reason) {
  // Sets the message, when one is wanted, and passes the status through, so a failure is a single
  // return.
  const auto failed = [reason](int status, const QString& text) {
    if (reason) *reason = text;
    return status;
  };
  if (set.results.tableUnread) return failed(velmora::kContentMalformed, kTableUnreadReason);
  try {
    facts.formKind = formKindName(FormKind::Template);
    // Must come before makeDocument, which fills these same parts: the hash has to be that of the
    // untouched template. facts is a copy, so the caller's stays unchanged.
    facts.formSha256 = templateSha256(parts);
    if (facts.formSha256.isEmpty()) return failed(velmora::kOutOfMemory, reportDataFailure(true));
    pugi::xml_document tree;
    buildOdtTree(tree, set, facts);
    bool outOfMemory = false;
    // Built after the form's kind and hash are set, so the data document records them. Empty data
    // means failure, and the flag tells which message fits.
    const QByteArray data = reportDataDocument(set, settings, facts, &outOfMemory);
    if (data.isEmpty())
      return failed(outOfMemory ? velmora::kOutOfMemory : velmora::kContentMalformed, reportDataFailure(outOfMemory));
    const velmora::Status made = velmora::makeDocument(
        parts, tree.child("root"), {{QString::fromLatin1(kOdtReportDataPart), QStringLiteral("application/xml"), data}});
    if (made == velmora::kOk) return velmora::kOk;
    // Lack of memory is told apart first, because any other failure here is reported as a damaged
    // template.
    if (made == velmora::kOutOfMemory) return failed(made, QStringLiteral("Не удалось составить данные отчёта: недостаточно памяти."));
    return failed(made, QStringLiteral("Шаблон отчёта %1 повреждён.").arg(QDir::toNativeSeparators(templatePath)));
  } catch (const XmlError&) {
    // The document's tree: an element or a text that could not be made, for want of memory.
    return failed(velmora::kOutOfMemory, reportDataFailure(true));
  } catch (const std::bad_alloc&) {
    return failed(velmora::kOutOfMemory, QStringLiteral("Не удалось составить данные отчёта: недостаточно памяти."));
  }
}

int writeOdtReport(const CCalcSet& set, const ReportSettings& settings, const ReportFacts& facts,
                   const QString& templatePath, const QString& outputPath, bool open, QString* reason) {
  // Checked before the template is read, so an unread table is the reason given even when the
  // template is bad too.
  if (set.results.tableUnread) {
    if (reason) *reason = kTableUnreadReason;
    return velmora::kContentMalformed;
  }
  // The template read once: the parts hashed are the parts filled.
  std::vector<velmora::Part> parts;
  if (const velmora::Status read = velmora::readTemplate(templatePath, outputPath, parts, reason); read != velmora::kOk)
    return read;
  if (const int made = makeOdtEntries(set, settings, facts, parts, templatePath, reason); made != velmora::kOk) return made;
  const velmora::Status written = velmora::writePackage(outputPath, parts, reason);
  if (written != velmora::kOk) return written;
  // Reached only once the package is written, so a failed report is never opened.
  if (open) shell().open(outputPath);
  return velmora::kOk;
}

}  // namespace mirelka
