#include "report/CXMLWrapper.h"

#include "platform/Shell.h"
#include "report/OutputFile.h"

#include <QByteArray>
#include <QFile>
#include <QDir>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>

namespace mirelka {

namespace {

const char kSkeleton[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document />";

const xmlChar* utf8(const QByteArray& bytes) { return reinterpret_cast<const xmlChar*>(bytes.constData()); }

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct StyleFree {
  void operator()(xsltStylesheetPtr style) const { xsltFreeStylesheet(style); }
};
struct PrefsFree {
  void operator()(xsltSecurityPrefsPtr prefs) const { xsltFreeSecurityPrefs(prefs); }
};
struct ContextFree {
  void operator()(xsltTransformContextPtr context) const { xsltFreeTransformContext(context); }
};

// Every document a transformation loads (the style sheet's imports and includes, document()
// calls) is read without network access: an address with a scheme other than "file" is
// refused before anything is fetched.
xsltDocLoaderFunc originalLoader = nullptr;

bool isLocalAddress(const xmlChar* uri) {
  if (!uri) return false;
  const QByteArray text(reinterpret_cast<const char*>(uri));
  const qsizetype colon = text.indexOf(':');
  const qsizetype slash = text.indexOf('/');
  // A scheme is letters before a colon that comes before any slash ("http:", not "/a:b").
  if (colon <= 1 || (slash >= 0 && slash < colon)) return true;
  return text.left(colon).compare("file", Qt::CaseInsensitive) == 0;
}

xmlDocPtr localOnlyLoader(const xmlChar* uri, xmlDictPtr dict, int options, void* context, xsltLoadType type) {
  if (!isLocalAddress(uri)) return nullptr;
  return originalLoader(uri, dict, options | XML_PARSE_NONET, context, type);
}

void installLocalOnlyLoader() {
  static const bool installed = [] {
    originalLoader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(localOnlyLoader);
    return true;
  }();
  (void)installed;
}

}  // namespace

CXMLWrapper::CXMLWrapper() {
  // A document with nothing in it yet; InitDocument loads the skeleton.
  document_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

CXMLWrapper::~CXMLWrapper() {
  if (document_) xmlFreeDoc(document_);
}

bool CXMLWrapper::InitDocument() {
  if (!document_) throw XmlError("no XML document");
  xmlDocPtr loaded = xmlReadMemory(kSkeleton, static_cast<int>(sizeof kSkeleton - 1), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!loaded) return false;
  xmlFreeDoc(document_);
  document_ = loaded;
  root_ = xmlDocGetRootElement(document_);
  return root_ != nullptr;
}

CXMLWrapper::Element CXMLWrapper::AddElement(Element parent, const QString& name) {
  if (!document_) throw XmlError("no XML document");
  if (!parent) parent = root_;
  if (!parent) throw XmlError("no element to add to");
  const QByteArray n = name.toUtf8();
  if (xmlValidateNCName(utf8(n), 0) != 0) throw XmlError("not an element name: " + n.toStdString());
  xmlNodePtr element = xmlNewDocNode(document_, nullptr, utf8(n), nullptr);
  if (!element) return nullptr;
  return xmlAddChild(parent, element);
}

QString xmlAllowedText(const QString& text) {
  QString kept;
  kept.reserve(text.size());
  for (QChar c : text)
    if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') kept += c;
  return kept;
}

CXMLWrapper::Element CXMLWrapper::AddTextElement(Element parent, const QString& name, const QString& value) {
  Element element = AddElement(parent, name);
  if (!element || value.isEmpty()) return element;
  // The text as it is but for what a document cannot hold; everything else is escaped when
  // the document is written.
  const QByteArray bytes = xmlAllowedText(value).toUtf8();
  xmlNodeAddContentLen(element, utf8(bytes), static_cast<int>(bytes.size()));
  return element;
}

QByteArray CXMLWrapper::serialize() const {
  if (!document_) return {};
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(document_, &buffer, &size, "UTF-8", 0);
  QByteArray bytes(reinterpret_cast<const char*>(buffer), size);
  xmlFree(buffer);
  return bytes;
}

int TransformXmlToFile(xmlDocPtr source, const QString& styleSheetPath, const QString& outputPath, bool open,
                       QString* reason) {
  bool ok = false;
  const QByteArray page = TransformXml(source, styleSheetPath, ok, reason);
  if (!ok) return 1;
  // Written whole or not at all; the earlier file stays on any failure.
  const WriteOutcome written = writeFileWhole(outputPath, page);
  if (!written) {
    if (reason) *reason = written.message;
    return 1;
  }
  if (open) shell().open(outputPath);
  return 0;
}

QByteArray TransformXml(xmlDocPtr source, const QString& styleSheetPath, bool& ok, QString* reason) {
  ok = false;
  const auto failed = [reason, &styleSheetPath](const QString& text = QString()) {
    if (reason)
      *reason = text.isEmpty() ? QStringLiteral("Не удалось применить таблицу стилей %1.")
                                     .arg(QDir::toNativeSeparators(styleSheetPath))
                               : text;
    return QByteArray();
  };
  installLocalOnlyLoader();
  try {
    if (!source) return failed(QStringLiteral("Нет данных отчёта."));
    // The style sheet: no network, no DTD loading, no entity substitution.
    const QByteArray sheetPath = QFile::encodeName(styleSheetPath);
    std::unique_ptr<_xmlDoc, DocFree> sheetDoc(
        xmlReadFile(sheetPath.constData(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
    if (!sheetDoc) return failed();
    std::unique_ptr<xsltStylesheet, StyleFree> style(xsltParseStylesheetDoc(sheetDoc.get()));
    if (!style) return failed();
    sheetDoc.release();  // now owned by the style sheet

    std::unique_ptr<xsltSecurityPrefs, PrefsFree> prefs(xsltNewSecurityPrefs());
    if (!prefs) return failed();
    for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
    std::unique_ptr<xsltTransformContext, ContextFree> context(xsltNewTransformContext(style.get(), source));
    if (!context || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) return failed();
    std::unique_ptr<_xmlDoc, DocFree> result(
        xsltApplyStylesheetUser(style.get(), source, nullptr, nullptr, nullptr, context.get()));
    if (!result || context->state != XSLT_STATE_OK) return failed();

    xmlChar* buffer = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&buffer, &size, result.get(), style.get()) != 0) return failed();
    const QByteArray page(reinterpret_cast<const char*>(buffer), buffer ? size : 0);
    xmlFree(buffer);
    ok = true;
    return page;
  } catch (...) {
    return failed();
  }
}

}  // namespace mirelka
