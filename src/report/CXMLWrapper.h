#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

struct _xmlDoc;
struct _xmlError;
struct _xmlNode;

namespace mirelka {

// A failure of the XML document (it could not be made, or an element could not be added).
class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Watches libxml2 and libxslt on this thread from its construction to its end. They pass
// over many of their own failures (an allocation that returned nothing drops a node, cuts
// a buffer short, ends a parse early, leaves a name out of a dictionary) and at most report
// them: here every error reported meanwhile is counted, and every allocation of theirs that
// returned nothing (their allocator is wrapped to count them, once for the process). What
// was reported goes on to the handler in place before (an enclosing watch).
class XmlErrorWatch {
 public:
  XmlErrorWatch();
  ~XmlErrorWatch();
  XmlErrorWatch(const XmlErrorWatch&) = delete;
  XmlErrorWatch& operator=(const XmlErrorWatch&) = delete;
  // An error (not a warning) was reported, or an allocation failed.
  bool failed() const;
  // libxml2 or libxslt ran out of memory: what it made or read may lack parts.
  bool outOfMemory() const;

 private:
  static void record(void* watch, _xmlError* error);
  void (*previous_)(void*, _xmlError*) = nullptr;
  void* previousContext_ = nullptr;
  int errors_ = 0;
  bool outOfMemory_ = false;
  long failedAllocationsBefore_ = 0;
};

// One XML document (libxml2) with the few building operations the report data needs.
// Element pointers belong to the document and live as long as the wrapper.
class CXMLWrapper {
 public:
  using Element = _xmlNode*;

  CXMLWrapper();
  virtual ~CXMLWrapper();
  CXMLWrapper(const CXMLWrapper&) = delete;
  CXMLWrapper& operator=(const CXMLWrapper&) = delete;

  // Loads the skeleton <?xml version="1.0" encoding="UTF-8"?><Document />; true when the
  // document element is there. Throws XmlError when there is no document.
  bool InitDocument();
  // Appends an element as the last child of parent (nullptr: the document element) and
  // returns it. Throws XmlError when there is no document or no parent.
  Element AddElement(Element parent, const QString& name);
  // The same with a text value (an empty value gives an element with no text).
  Element AddTextElement(Element parent, const QString& name, const QString& value);

  _xmlDoc* document() const { return document_; }
  Element root() const { return root_; }
  // The document as libxml2 serialises it (UTF-8, with its declaration).
  QByteArray serialize() const;

 private:
  _xmlDoc* document_ = nullptr;
  Element root_ = nullptr;
};

// Applies the style sheet file to the document, saves the result at the output path and,
// when open is true, hands the file to the shell. 0 on success, 1 on any failure (a
// missing or malformed style sheet, a failed transformation or save), after which the
// earlier file at the output path is as it was (a read-only one is never replaced). Never
// throws. The style sheet and every document it imports, includes or loads are read
// without network access or external entities, and while it runs it may neither write
// files, create folders nor reach the network. On failure, reason (when given) gets the
// operator's message in Russian, naming the style sheet or the output file ("Не удалось
// записать файл …: на диске нет места.").
int TransformXmlToFile(_xmlDoc* source, const QString& styleSheetPath, const QString& outputPath, bool open,
                       QString* reason = nullptr);
// A text without the control characters XML 1.0 forbids (every one below U+0020 except tab,
// line feed and carriage return).
QString xmlAllowedText(const QString& text);

// The transformation alone (the same safeguards): the result document's bytes, ok false on
// failure with the reason (when given) as above.
QByteArray TransformXml(_xmlDoc* source, const QString& styleSheetPath, bool& ok, QString* reason = nullptr);
// The same with the style sheet's bytes already read (`styleSheetPath` names it in messages
// and is the address of what it imports).
QByteArray TransformXmlBytes(_xmlDoc* source, const QByteArray& styleSheet, const QString& styleSheetPath, bool& ok,
                             QString* reason = nullptr);
// Reads a style sheet whole (bounded, a regular file); false with the operator's message.
bool readStyleSheet(const QString& styleSheetPath, QByteArray& sheet, QString* reason = nullptr);

}  // namespace mirelka
