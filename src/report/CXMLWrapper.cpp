#include "report/CXMLWrapper.h"

#include "platform/FatalFaults.h"

#include "platform/Shell.h"
#include "platform/WholeFile.h"
#include "report/OutputFile.h"

#include <QByteArray>
#include <QFile>
#include <QDir>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>

#include "platform/SystemError.h"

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

// Allocations of libxml2 and libxslt that returned nothing, on this thread. libxml2 and
// libxslt pass over some of them without any error (a name its dictionary could not hold, a
// template the style sheet compiler could not add): their allocator, wrapped once around
// the one in place, counts them, and a watch that saw one fails what it watched.
thread_local long t_failedAllocations = 0;
xmlFreeFunc g_free = nullptr;
xmlMallocFunc g_malloc = nullptr;
xmlReallocFunc g_realloc = nullptr;
xmlStrdupFunc g_strdup = nullptr;

// Counted, and noted for the process: libxml2 and libxslt may yet crash on what they could
// not allocate, and such an end is then told as out of memory (FatalFaults.h).
void failedAllocation() {
  ++t_failedAllocations;
  fatal::noteOutOfMemory();
}

void* countedMalloc(size_t size) {
  void* block = g_malloc(size);
  if (!block) failedAllocation();
  return block;
}
void* countedRealloc(void* block, size_t size) {
  void* moved = g_realloc(block, size);
  if (!moved && size != 0) failedAllocation();
  return moved;
}
char* countedStrdup(const char* text) {
  char* copy = g_strdup(text);
  if (!copy && text) failedAllocation();
  return copy;
}
void countedFree(void* block) { g_free(block); }

// Wraps the allocator in place unless it is wrapped already (also after another one was
// set up since, as tests do). Memory of either is freed by the same function, so the two mix.
void countFailedAllocations() {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  xmlFreeFunc freeNow = nullptr;
  xmlMallocFunc mallocNow = nullptr;
  xmlReallocFunc reallocNow = nullptr;
  xmlStrdupFunc strdupNow = nullptr;
  if (xmlMemGet(&freeNow, &mallocNow, &reallocNow, &strdupNow) != 0 || mallocNow == countedMalloc) return;
  if (!freeNow || !mallocNow || !reallocNow || !strdupNow) return;
  g_free = freeNow;
  g_malloc = mallocNow;
  g_realloc = reallocNow;
  g_strdup = strdupNow;
  xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
}

// Counts the errors a transformation signals (libxslt goes on after many of them, leaving
// out what failed).
void countTransformError(void* context, const char*, ...) { ++*static_cast<int*>(context); }

// The most a style sheet may hold (one is a few tens of kilobytes).
constexpr qint64 kMaxStyleSheet = 16 * 1024 * 1024;

}  // namespace

XmlErrorWatch::XmlErrorWatch() {
  countFailedAllocations();
  failedAllocationsBefore_ = t_failedAllocations;
  previous_ = xmlStructuredError;
  previousContext_ = xmlStructuredErrorContext;
  xmlSetStructuredErrorFunc(this, &XmlErrorWatch::record);
}

bool XmlErrorWatch::failed() const { return errors_ > 0 || outOfMemory(); }

bool XmlErrorWatch::outOfMemory() const { return outOfMemory_ || t_failedAllocations != failedAllocationsBefore_; }

XmlErrorWatch::~XmlErrorWatch() { xmlSetStructuredErrorFunc(previousContext_, previous_); }

void XmlErrorWatch::record(void* context, xmlErrorPtr error) {
  auto* watch = static_cast<XmlErrorWatch*>(context);
  if (error && error->level >= XML_ERR_ERROR) ++watch->errors_;
  if (error && error->code == XML_ERR_NO_MEMORY) watch->outOfMemory_ = true;
  if (watch->previous_) watch->previous_(watch->previousContext_, error);
}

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
  // An element that could not be made (no memory) fails the document: a report with a
  // hole in it is never written.
  xmlNodePtr element = xmlNewDocNode(document_, nullptr, utf8(n), nullptr);
  if (!element) throw XmlError("the element " + n.toStdString() + " could not be made");
  if (!xmlAddChild(parent, element)) {
    xmlFreeNode(element);
    throw XmlError("the element " + n.toStdString() + " could not be added");
  }
  return element;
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
  if (value.isEmpty()) return element;
  // The text as it is but for what a document cannot hold; everything else is escaped when
  // the document is written.
  const QByteArray bytes = xmlAllowedText(value).toUtf8();
  if (bytes.isEmpty()) return element;
  xmlNodeAddContentLen(element, utf8(bytes), static_cast<int>(bytes.size()));
  // libxml2 gives no result here: the text is checked to be there, whole.
  const xmlNodePtr text = element->last;
  if (!text || text->type != XML_TEXT_NODE || !text->content ||
      xmlStrlen(text->content) != static_cast<int>(bytes.size()))
    throw XmlError("the text of " + name.toStdString() + " could not be made");
  return element;
}

QByteArray CXMLWrapper::serialize() const {
  if (!document_) throw XmlError("no XML document");
  const XmlErrorWatch watch;
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(document_, &buffer, &size, "UTF-8", 0);
  // A buffer that could not grow is cut short without a word but the recorded error.
  if (!buffer || size <= 0 || watch.failed()) {
    xmlFree(buffer);
    throw XmlError("the document could not be written out");
  }
  QByteArray bytes;
  try {
    bytes = QByteArray(reinterpret_cast<const char*>(buffer), size);
  } catch (const std::bad_alloc&) {
    xmlFree(buffer);
    throw XmlError("the document could not be written out");
  }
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

bool readStyleSheet(const QString& styleSheetPath, QByteArray& sheet, QString* reason) {
  // Read here so that a read error is told as one (never taken for its end).
  if (readWholeRegularFile(styleSheetPath, kMaxStyleSheet, sheet, nullptr)) return true;
  const int error = errno;
  if (reason)
    *reason = QStringLiteral("Не удалось прочитать таблицу стилей %1: %2.")
                  .arg(QDir::toNativeSeparators(styleSheetPath), systemErrorText(error));
  return false;
}

QByteArray TransformXml(xmlDocPtr source, const QString& styleSheetPath, bool& ok, QString* reason) {
  ok = false;
  QByteArray sheetBytes;
  try {
    if (!readStyleSheet(styleSheetPath, sheetBytes, reason)) return {};
  } catch (...) {
    if (reason) *reason = QStringLiteral("Не удалось применить таблицу стилей %1.").arg(QDir::toNativeSeparators(styleSheetPath));
    return {};
  }
  return TransformXmlBytes(source, sheetBytes, styleSheetPath, ok, reason);
}

QByteArray TransformXmlBytes(xmlDocPtr source, const QByteArray& sheetBytes, const QString& styleSheetPath, bool& ok,
                             QString* reason) {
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
    // Parsed with its path as its address (for what it imports): no network, no DTD
    // loading, no entity substitution.
    const XmlErrorWatch watch;  // from here on, every failure libxml2 records fails the page
    const auto failedHere = [&]() {
      return watch.outOfMemory() ? failed(QStringLiteral("Не удалось составить отчёт: недостаточно памяти.")) : failed();
    };
    const QByteArray sheetPath = QFile::encodeName(styleSheetPath);
    std::unique_ptr<_xmlDoc, DocFree> sheetDoc(
        xmlReadMemory(sheetBytes.constData(), static_cast<int>(sheetBytes.size()), sheetPath.constData(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
    if (!sheetDoc) return failedHere();
    std::unique_ptr<xsltStylesheet, StyleFree> style(xsltParseStylesheetDoc(sheetDoc.get()));
    if (!style) return failedHere();
    sheetDoc.release();  // now owned by the style sheet
    if (style->errors != 0 || watch.failed()) return failedHere();

    std::unique_ptr<xsltSecurityPrefs, PrefsFree> prefs(xsltNewSecurityPrefs());
    if (!prefs) return failedHere();
    for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
    std::unique_ptr<xsltTransformContext, ContextFree> context(xsltNewTransformContext(style.get(), source));
    if (!context || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) return failedHere();
    // Every error the transformation signals fails it: libxslt goes on after a node or
    // text it could not make, and the page would lack it.
    int transformErrors = 0;
    xsltSetTransformErrorFunc(context.get(), &transformErrors, countTransformError);
    std::unique_ptr<_xmlDoc, DocFree> result(
        xsltApplyStylesheetUser(style.get(), source, nullptr, nullptr, nullptr, context.get()));
    if (!result || context->state != XSLT_STATE_OK || transformErrors != 0 || watch.failed()) return failedHere();

    xmlChar* buffer = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&buffer, &size, result.get(), style.get()) != 0 || !buffer || size <= 0 ||
        watch.failed()) {
      xmlFree(buffer);
      return failedHere();
    }
    QByteArray page;
    try {
      page = QByteArray(reinterpret_cast<const char*>(buffer), size);
    } catch (const std::bad_alloc&) {
      xmlFree(buffer);
      return failedHere();
    }
    xmlFree(buffer);
    ok = true;
    return page;
  } catch (...) {
    return failed();
  }
}

}  // namespace mirelka
