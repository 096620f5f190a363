#pragma once

// Reading compound files back with libgsf's reader (GsfInfileMSOle), to check what the
// writers produce against a reader they share no code with.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirelka::test {

class GsfReadBack {
 public:
  explicit GsfReadBack(const QString& path);
  ~GsfReadBack();
  GsfReadBack(const GsfReadBack&) = delete;
  GsfReadBack& operator=(const GsfReadBack&) = delete;

  bool isOpen() const;
  QString openError() const { return error_; }
  // The names of the root storage's children, in libgsf's order.
  QStringList names() const;

  enum class Result {
    Missing,    // no child of that name
    OpenFails,  // listed, but libgsf cannot open it
    ReadFails,  // opened, but reading its whole size fails
    Read,       // read in full
  };
  struct Stream {
    Result result = Result::Missing;
    qint64 size = -1;  // as libgsf reports it, when opened
    QByteArray bytes;  // when read
  };
  Stream read(const QString& name) const;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  QString error_;
};

const char* toString(GsfReadBack::Result result);

// Collects what libgsf logs (warnings, criticals) while alive, instead of printing it.
class GsfLogCapture {
 public:
  GsfLogCapture();
  ~GsfLogCapture();
  GsfLogCapture(const GsfLogCapture&) = delete;
  GsfLogCapture& operator=(const GsfLogCapture&) = delete;

  const QStringList& messages() const { return messages_; }
  bool contains(const QString& fragment) const;

 private:
  QStringList messages_;
  unsigned handlers_[2] = {};
};

}  // namespace mirelka::test
