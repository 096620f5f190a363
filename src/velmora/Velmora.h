#pragma once

// The report-document library: writes an OpenDocument text file from a template package
// and a data tree. The program uses it only through Export.

#include <pugixml.hpp>

#include <QByteArray>
#include <QString>

#include <string>
#include <utility>
#include <vector>

// Fills the template with the tree below root and writes the document at outputPath;
// opens it through the shell when open is true. 0 on success, a negative velmora::Status
// on failure, after which no new file is left at outputPath and an existing one is
// untouched (a read-only one is never replaced). Texts of the tree are written without the
// control characters XML 1.0 forbids.
//
// In the template's content.xml, a placeholder field (text:placeholder) whose text names a
// child element of root, as "<DateCreated>", takes that element's text. A table named
// after a child element of root (table:name="Table4") is a list: its first row holding
// placeholders is written once per "row" child of that element, the placeholders taking
// the texts of that row's children ("<comp>", "<conc>"); a table left without any row (an
// empty list, and no header row) is left out of the document.
int Export(pugi::xml_node root, const wchar_t* templatePath, const wchar_t* outputPath, bool open);

namespace velmora {

enum Status : int {
  kOk = 0,
  kTemplateMissing = -1,     // no file at the template path
  kTemplateNotPackage = -2,  // not a zip package, or no content.xml in it
  kContentMalformed = -3,    // content.xml is not well-formed XML
  kOutputNotWritable = -4,   // the output folder cannot take the file
  kTemplateTooLarge = -5,    // a part inflates beyond what a template may hold
  kTemplateUnreadable = -6,  // the system could not read the template (EIO, no rights, ...)
  kOutOfMemory = -7,         // the document could not be made in memory
  kPackageUnsafe = -8,       // two entries of one name, or a name that is absolute, climbs
                             // out (".."), holds a backslash, a NUL or a control character
  kLibraryUnavailable = -9,  // libzip could not be loaded (packagesUnavailable() says why)
  kPackageNotStrict = -10,   // read strictly, the package holds more than its entries (below)
};

// Why no package can be read or written at all (libzip, opened at the first package, could
// not be loaded), or why the last attempt to load it failed, also when a later one found it
// (memory that ran out then); empty when it never failed.
QString packagesUnavailable();

// The most one part of a template may inflate to, and all of its parts together.
inline constexpr qint64 kMaxPartSize = 32 * 1024 * 1024;
inline constexpr qint64 kMaxPackageSize = 64 * 1024 * 1024;

// One part of a package: its name and bytes.
using Part = std::pair<QString, QByteArray>;

// Reads every part of a package, bounded by the limits above; a status on failure. A package
// whose entry names are not each one plain relative name, once (kPackageUnsafe), is refused:
// two readers could otherwise take different parts for one name. The
// file is read whole first, every read error told (kTemplateUnreadable, with the system's
// error number in `systemError` when given), never taken for a damaged package.
Status readPackage(const QString& path, std::vector<Part>& parts, int* systemError = nullptr);
// The same for a package already in memory.
Status readPackageBytes(const QByteArray& package, std::vector<Part>& parts);

// Reads a package as a document to be proved, strictly: libzip's consistency check (every
// local header agrees with the central directory), no archive comment, no entry encrypted or
// commented, no ZIP64, one disk, and no byte outside the entries, the central directory and
// its end (nothing before the first entry, between two, or after the end), besides the
// checks of readPackageBytes. A package that a reader such as LibreOffice would "repair" or
// read otherwise is kPackageNotStrict, `problem` naming the fault. The entries come in the
// order of the central directory, folder entries included (with no bytes).
Status readPackageStrict(const QByteArray& package, std::vector<Part>& entries, QString* problem = nullptr);

// A part of the document's own, added to the package beside the template's parts.
struct ExtraPart {
  QString name;       // its path in the package ("mirelka/report-data.xml")
  QString mediaType;  // as the manifest lists it ("application/xml")
  QByteArray bytes;
};
// Export with the failure told: on failure reason (when given) gets the operator's message
// in Russian, naming the template or the output file ("Не удалось записать файл …: на диске
// нет места.", "Файл … доступен только для чтения и не заменён."). The extra parts are added
// to the package and listed in its manifest.
int exportDocument(pugi::xml_node root, const QString& templatePath, const QString& outputPath, bool open,
                   QString* reason, const std::vector<ExtraPart>& extra = {});
// The document in memory, as exportDocument writes it: the template's parts (as readPackage
// gives them) with content.xml filled from the tree, the extra parts listed in the manifest and
// added, in the order the package holds them ("mimetype" first). kContentMalformed,
// kTemplateNotPackage (no content.xml, or no manifest for the extra parts) or kOutOfMemory on
// failure.
Status makeDocument(std::vector<Part>& parts, pugi::xml_node root, const std::vector<ExtraPart>& extra = {});
// The two halves of exportDocument, for a caller that needs the template's parts before the
// document is made (the report records its template by them): the template read, with the
// operator's message on failure; and the document made from those parts and written.
Status readTemplate(const QString& templatePath, const QString& outputPath, std::vector<Part>& parts, QString* reason);
int exportFromTemplate(pugi::xml_node root, std::vector<Part> parts, const QString& templatePath,
                       const QString& outputPath, bool open, QString* reason, const std::vector<ExtraPart>& extra = {});
// Adds the parts to a manifest (META-INF/manifest.xml, its bytes).
Status addToManifest(QByteArray& manifest, const std::vector<ExtraPart>& extra);

// Writes a package: "mimetype" first and stored, every other part deflated. The package is
// made in memory and written whole or not at all (every write and the sync checked, then
// renamed into place), so a failure leaves the earlier file as it was; a read-only file is
// refused. kOk, kOutOfMemory (the package could not be made in memory) or kOutputNotWritable
// (reason, when given, gets the operator's message).
Status writePackage(const QString& outputPath, const std::vector<Part>& parts, QString* reason = nullptr);

// A document's bytes, UTF-8 (pugixml's format flags: format_raw for one line, else indented
// with tabs).
QByteArray saveXml(const pugi::xml_document& document, unsigned flags = pugi::format_default);

// A text without the control characters XML 1.0 forbids (every one below U+0020 except
// tab, line feed and carriage return); UTF-8 in and out.
std::string xmlText(const std::string& text);

// Fills content.xml (its bytes) from the tree; kContentMalformed when it cannot be parsed,
// kOutOfMemory when a node could not be made (never a document with a hole in it).
Status fillContent(QByteArray& content, pugi::xml_node root);

}  // namespace velmora
