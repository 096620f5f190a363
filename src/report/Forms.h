#pragma once

// The forms reports are made with: the style sheet of the HTML page and the template of the
// ODT document. A report records its form by a SHA-256, and `verify` makes the report again
// only with a form of that hash: the program's own (shipped with it) or one the laboratory's
// administrator registered (mirelka-cli forms add), kept under its hash.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace mirelka {

enum class FormKind { StyleSheet, Template };

// The word the report data records for the kind ("style-sheet", "template"), and back.
QString formKindName(FormKind kind);
std::optional<FormKind> formKindOf(const QString& name);

// The SHA-256 of a style sheet: of its bytes.
QString styleSheetSha256(const QByteArray& sheet);
// The SHA-256 of a template: of its entries' names and bytes in order (for each entry its
// name in UTF-8, a zero byte, the length of its bytes as 8 bytes little-endian, the bytes),
// never of the ZIP file, whose times and compression change with every build.
QString templateSha256(const std::vector<std::pair<QString, QByteArray>>& parts);

// The folder of the registered forms: "forms" beside the shared component table
// ($PUBLIC/Documents/Spectrel/Mirelka/forms where PUBLIC is set, else /var/lib/mirelka/forms).
QString registeredFormsFolder();

// One form found, with what it is made of.
struct Form {
  FormKind kind = FormKind::StyleSheet;
  QString path;
  QString sha256;
  QByteArray sheet;                                  // a style sheet's bytes
  std::vector<std::pair<QString, QByteArray>> parts;  // a template's parts, as the writer reads them
};

// The form of that kind and hash among the program's own (Mirelka.xsl and Mirelka.odt with the
// program, and the files of its "forms" folder) and the registered ones; every candidate's bytes
// are hashed, a file's name is never taken for its hash. Nothing when none has that hash;
// `problem` gets a reason when a candidate could not be read (the system's, or no memory).
std::optional<Form> findForm(FormKind kind, const QString& sha256, QString* problem = nullptr);

// Every form verify can make reports again with: the program's own first, then the
// registered ones (each read and hashed; a file that is no form is named in `problems`).
// `registered` tells, for each form, whether it is a registered one.
std::vector<Form> knownForms(std::vector<bool>& registered, QStringList& problems);

// Reads a form file: a template when it is a ZIP package, else a style sheet. False with the
// reason in `problem` when it cannot be read or is no form: a style sheet that is not
// well-formed XML with an xsl:stylesheet or xsl:transform root, or that imports, includes or
// loads other documents (xsl:import, xsl:include, document()), whose bytes its hash would not
// cover; a template that is no package holding content.xml.
bool readFormFile(const QString& path, Form& form, QString& problem);

// Registers a form: kept as <sha256>.xsl or <sha256>.odt in the registered forms' folder
// (made when missing), written whole. The form, or the reason it was not registered.
bool registerForm(const QString& path, Form& form, bool& alreadyThere, QString& problem);

}  // namespace mirelka
