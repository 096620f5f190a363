/*
 * Finds, lists and registers report forms, identifying each by a hash of its content. A file is
 * read whole by readFormBytes, then formOfBytes tells a template from a style sheet, refuses what
 * is neither and fills in the hash. findForm stops at the first candidate of the wanted kind and
 * hash, knownForms gathers the forms from the same places, and registerForm stores a form under a
 * name made from its hash, where findForm later looks for it.
 */
#include "report/Forms.h"

// The store of forms: the program's own and the registered ones, found by their hash.

#include "platform/Fingerprint.h"
#include "components/ComponentTable.h"
#include "platform/Program.h"
#include "platform/SystemError.h"
#include "platform/WholeFile.h"
#include "report/CXMLWrapper.h"
#include "report/OdtReport.h"
#include "report/OutputFile.h"
#include "report/ReportData.h"
#include "velmora/Velmora.h"

#include <QDir>
#include <QFileInfo>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <memory>
#include <new>

namespace mirelka {

namespace {

// A form is a few tens of kilobytes; one far larger is no form of ours.
constexpr qint64 kMaxFormSize = 16 * 1024 * 1024;

// Registered forms are both saved and looked up under the hash plus this ending, so changing it
// would leave those already stored unfound.
QString extensionOf(FormKind kind) { return kind == FormKind::Template ? QStringLiteral(".odt") : QStringLiteral(".xsl"); }

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Why a style sheet is no form of its own: empty when it is one.
QString styleSheetFault(const QByteArray& sheet) {
  // Checked on the raw bytes before parsing, so the sheet is refused even when the words stand
  // inside an XML comment.
  if (sheet.contains("<!DOCTYPE") || sheet.contains("<!ENTITY")) return QStringLiteral("the style sheet declares a DTD or an entity");
  const XmlErrorWatch watch;  // a parse cut short for want of memory is no fault of the sheet
  // The size fits an int because readFormBytes lets through 16 MiB at most. The options keep the
  // parser off the network and stop it printing its messages.
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(sheet.constData(), static_cast<int>(sheet.size()), nullptr, nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // Asked before the null check: a parse that ran out of memory may also give no document, and
  // would then be reported as malformed XML.
  if (watch.outOfMemory()) return QStringLiteral("cannot read: ") + systemErrorText(ENOMEM);
  if (!doc) return QStringLiteral("the style sheet is not well-formed XML");
  const xmlNodePtr root = xmlDocGetRootElement(doc.get());
  // Static so that the local struct Walk below may use it; a local class cannot use an automatic
  // variable of the function around it.
  static const xmlChar* kXslt = reinterpret_cast<const xmlChar*>("http://www.w3.org/1999/XSL/Transform");
  // The namespace address is compared, not the prefix, so a sheet that binds XSLT to another
  // prefix than xsl is accepted too.
  if (!root || !root->ns || xmlStrcmp(root->ns->href, kXslt) != 0 ||
      (xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("stylesheet")) != 0 &&
       xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("transform")) != 0))
    return QStringLiteral("not an XSLT style sheet (no xsl:stylesheet root)");
  // What the sheet would load besides itself is not covered by its hash.
  struct Walk {
    // Goes along the siblings in a loop and down into children by recursion, stopping at the first
    // hit.
    static bool loadsOthers(xmlNodePtr node) {
      for (xmlNodePtr c = node; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && c->ns && xmlStrcmp(c->ns->href, kXslt) == 0 &&
            (xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>("import")) == 0 ||
             xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>("include")) == 0))
          return true;
        // XPath expressions stand in attributes, of XSLT elements and of output elements alike, so
        // the attributes of each element are searched.
        if (c->type == XML_ELEMENT_NODE)
          for (xmlAttrPtr a = c->properties; a; a = a->next) {
            // The call returns a newly allocated string, or null for an empty attribute, so it is
            // freed before either way out.
            xmlChar* value = xmlNodeListGetString(c->doc, a->children, 1);
            // A plain text match: select="document('a.xml')/r" is refused, and so is an attribute
            // that merely quotes "document(".
            const bool loads = value && xmlStrstr(value, reinterpret_cast<const xmlChar*>("document(")) != nullptr;
            xmlFree(value);
            if (loads) return true;
          }
        if (c->children && loadsOthers(c->children)) return true;
      }
      return false;
    }
  };
  if (Walk::loadsOthers(root))
    return QStringLiteral("the style sheet imports, includes or loads other documents (xsl:import, xsl:include, document())");
  return QString();
}

// Reads a candidate and tells whether it is the form of that hash.
bool formOfHash(const QString& path, FormKind kind, const QString& sha256, std::optional<Form>& found, QString* problem) {
  Form form;
  QString why;
  if (!QFileInfo::exists(path)) return false;
  if (!readFormFile(path, form, why)) {
    // The prefix "cannot read" separates a file that could not be judged from one judged to be no
    // form. Those reasons must keep it, or findForm would drop them; only the first is kept.
    if (problem && problem->isEmpty() && why.startsWith(QStringLiteral("cannot read"))) *problem = why + QStringLiteral(" (") + path + u')';
    return false;
  }
  if (form.kind != kind || form.sha256 != sha256) return false;
  found = std::move(form);
  return true;
}

}  // namespace

QString registeredFormsFolder() { return ComponentTable::StandardPath(QStringLiteral("forms")); }

namespace {

// Reads a whole form file (bounded, regular files only); false with the reason.
bool readFormBytes(const QString& path, QByteArray& bytes, QString& problem) {
  // False leaves the reason in problem. errno is read straight after the failed call, before other
  // work can change it.
  switch (readWholeRegularFile(path, kMaxFormSize, bytes)) {
    case WholeFileRead::Read: return true;
    case WholeFileRead::SystemError: problem = QStringLiteral("cannot read: ") + systemErrorText(errno); return false;
    case WholeFileRead::Folder: problem = QStringLiteral("cannot read: ") + systemErrorText(EISDIR); return false;
    case WholeFileRead::NotRegular: problem = QStringLiteral("not a regular file"); return false;
    case WholeFileRead::TooLarge: problem = QStringLiteral("too large to be a form"); return false;
  }
  return false;
}

// The form these bytes are; false with the reason.
bool formOfBytes(QByteArray bytes, Form& form, QString& problem) {
  try {
    // A ZIP package begins with these two letters, and well-formed XML cannot, so the file's name
    // plays no part in choosing the kind.
    if (bytes.startsWith("PK")) {
      form.kind = FormKind::Template;
      std::vector<velmora::Part> parts;
      const velmora::Status read = velmora::readPackageBytes(bytes, parts);
      if (read == velmora::kOutOfMemory) {
        problem = QStringLiteral("cannot read: ") + systemErrorText(ENOMEM);
        return false;
      }
      if (read == velmora::kLibraryUnavailable) {
        problem = QStringLiteral("cannot read: ") + velmora::packagesUnavailable();
        return false;
      }
      if (read != velmora::kOk) {
        problem = QStringLiteral("not a template (no package holding content.xml, or an unsafe one)");
        return false;
      }
      form.parts.assign(parts.begin(), parts.end());
      form.sha256 = templateSha256(form.parts);
    } else {
      form.kind = FormKind::StyleSheet;
      if (const QString fault = styleSheetFault(bytes); !fault.isEmpty()) {
        problem = fault;
        return false;
      }
      form.sheet = std::move(bytes);
      form.sha256 = styleSheetSha256(form.sheet);
    }
  } catch (const std::bad_alloc&) {
    problem = QStringLiteral("cannot read: ") + systemErrorText(ENOMEM);
    return false;
  }
  // An empty hash means hashing failed. It must not pass as a form, since the hash is its identity
  // and its file name.
  if (form.sha256.isEmpty()) {
    const QString why = sha256Unavailable();
    problem = QStringLiteral("cannot read: ") + (why.isEmpty() ? systemErrorText(ENOMEM) : why);
    return false;
  }
  return true;
}

}  // namespace

bool readFormFile(const QString& path, Form& form, QString& problem) {
  // Clears what an earlier call left. The path is set only on success, though a failed read may
  // leave the kind or the content filled in.
  form = Form{};
  QByteArray bytes;
  if (!readFormBytes(path, bytes, problem) || !formOfBytes(std::move(bytes), form, problem)) return false;
  form.path = path;
  return true;
}

// problem may hold a reason even when a form is returned, if an earlier candidate could not be
// read; the returned value tells success.
std::optional<Form> findForm(FormKind kind, const QString& sha256, QString* problem) {
  if (problem) problem->clear();
  std::optional<Form> found;
  // Text that is no SHA-256 gives nothing and no reason, and never becomes part of the file name
  // built below.
  if (!isSha256Text(sha256)) return found;
  // The program's own: the form it makes reports with, and those of its forms folder.
  const QString own = kind == FormKind::Template ? odtTemplatePath() : htmlStyleSheetPath();
  if (formOfHash(own, kind, sha256, found, problem)) return found;
  const QDir shipped(programDataFile(QStringLiteral("forms")));
  if (shipped.exists())
    for (const QString& name : shipped.entryList({QStringLiteral("*") + extensionOf(kind)}, QDir::Files, QDir::Name))
      if (formOfHash(shipped.filePath(name), kind, sha256, found, problem)) return found;
  // The laboratory's, by the name its hash gives (the bytes are hashed all the same).
  formOfHash(QDir(registeredFormsFolder()).filePath(sha256 + extensionOf(kind)), kind, sha256, found, problem);
  return found;
}

std::vector<Form> knownForms(std::vector<bool>& registered, QStringList& problems) {
  std::vector<Form> forms;
  registered.clear();
  // Both vectors grow together, so registered[i] speaks of forms[i]. Nothing is merged: a form
  // present in two folders is listed twice.
  const auto take = [&](const QString& path, bool theirs) {
    Form form;
    QString why;
    if (readFormFile(path, form, why)) {
      forms.push_back(std::move(form));
      registered.push_back(theirs);
    } else {
      problems << path + QStringLiteral(": ") + why;
    }
  };
  take(htmlStyleSheetPath(), false);
  take(odtTemplatePath(), false);
  const QDir shipped(programDataFile(QStringLiteral("forms")));
  if (shipped.exists())
    for (const QString& name : shipped.entryList({QStringLiteral("*.xsl"), QStringLiteral("*.odt")}, QDir::Files, QDir::Name))
      take(shipped.filePath(name), false);
  const QDir theirs(registeredFormsFolder());
  if (theirs.exists())
    for (const QString& name : theirs.entryList({QStringLiteral("*.xsl"), QStringLiteral("*.odt")}, QDir::Files, QDir::Name))
      take(theirs.filePath(name), true);
  return forms;
}

bool registerForm(const QString& path, Form& form, bool& alreadyThere, QString& problem) {
  alreadyThere = false;
  form = Form{};
  // The bytes hashed are the bytes kept: the file is read once.
  QByteArray bytes;
  // The bytes are passed as a copy, not moved as in readFormFile, because they are still needed
  // for writing; QByteArray shares its data, so the copy is cheap.
  if (!readFormBytes(path, bytes, problem) || !formOfBytes(bytes, form, problem)) return false;
  const QString folder = registeredFormsFolder();
  if (!QDir().mkpath(folder)) {
    problem = QStringLiteral("cannot make the folder ") + folder;
    return false;
  }
  const QString target = QDir(folder).filePath(form.sha256 + extensionOf(form.kind));
  Form there;
  QString ignored;
  // A file already under that name counts only if its content gives the same kind and hash.
  // Otherwise its reason is ignored and the file is written anew.
  if (readFormFile(target, there, ignored) && there.kind == form.kind && there.sha256 == form.sha256) {
    alreadyThere = true;
    form.path = target;
    return true;
  }
  if (const WriteOutcome written = writeFileWhole(target, bytes); !written) {
    problem = written.message;
    return false;
  }
  form.path = target;
  return true;
}

}  // namespace mirelka
