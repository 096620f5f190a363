/*
 * Opens a compound file through libgsf, lists the root's children and reads a named child whole,
 * with a Result telling how far that got. The constructor does the opening; names() and read()
 * work on the root it leaves and give an empty list or Missing when there is none. A separate log
 * catcher installs GLib handlers for its own lifetime, so it must exist before the libgsf calls
 * whose messages are wanted.
 */
#include "GsfReadBack.h"

#include <QFile>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <iterator>
#include <mutex>

namespace mirelka::test {

// Holds owned references, either of which stays null if its open step fails. The root goes before
// the input it was built on.
struct GsfReadBack::Handles {
  GsfInput* input = nullptr;
  GsfInfile* root = nullptr;
  ~Handles() {
    if (root != nullptr) g_object_unref(root);
    if (input != nullptr) g_object_unref(input);
  }
};

GsfReadBack::GsfReadBack(const QString& path) : handles_(std::make_unique<Handles>()) {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
  GError* err = nullptr;
  handles_->input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &err);
  // Runs only when the first step gave an input, so err is still null here and ends up holding at
  // most one failure.
  if (handles_->input != nullptr) handles_->root = gsf_infile_msole_new(handles_->input, &err);
  if (err != nullptr) {
    error_ = QString::fromUtf8(err->message);
    g_error_free(err);
  }
}

GsfReadBack::~GsfReadBack() = default;

bool GsfReadBack::isOpen() const { return handles_->root != nullptr; }

QStringList GsfReadBack::names() const {
  QStringList out;
  if (!isOpen()) return out;
  const int n = gsf_infile_num_children(handles_->root);
  for (int i = 0; i < n; ++i) out << QString::fromUtf8(gsf_infile_name_by_index(handles_->root, i));
  return out;
}

GsfReadBack::Stream GsfReadBack::read(const QString& name) const {
  Stream out;
  // Looking in the list first is what tells Missing from OpenFails, since a null child below was
  // listed.
  if (!isOpen() || !names().contains(name)) return out;
  GsfInput* child = gsf_infile_child_by_name(handles_->root, name.toUtf8().constData());
  if (child == nullptr) {
    out.result = Result::OpenFails;
    return out;
  }
  out.size = gsf_input_size(child);
  out.result = Result::Read;
  // An empty stream skips the read and stays Read, with size 0 and no bytes.
  if (out.size > 0) {
    QByteArray bytes(static_cast<qsizetype>(out.size), '\0');
    if (gsf_input_read(child, static_cast<size_t>(out.size), reinterpret_cast<guint8*>(bytes.data())) != nullptr)
      out.bytes = bytes;
    else
      out.result = Result::ReadFails;
  }
  g_object_unref(child);
  return out;
}

const char* toString(GsfReadBack::Result result) {
  switch (result) {
    case GsfReadBack::Result::Missing: return "Missing";
    case GsfReadBack::Result::OpenFails: return "OpenFails";
    case GsfReadBack::Result::ReadFails: return "ReadFails";
    case GsfReadBack::Result::Read: return "Read";
  }
  return "?";
}

namespace {
void collect(const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
  static_cast<QStringList*>(data)->append(QString::fromUtf8(message));
}
}  // namespace

namespace {
// The structured-storage reader logs under its own domain, the generic child lookup under
// the default one.
const char* const kDomains[] = {"libgsf:msole", nullptr};
}  // namespace

GsfLogCapture::GsfLogCapture() {
  const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  // handlers_[i] belongs to kDomains[i]; the destructor relies on that, and the array needs a slot
  // per domain.
  for (std::size_t i = 0; i < std::size(kDomains); ++i)
    handlers_[i] = g_log_set_handler(kDomains[i], levels, collect, &messages_);
}

GsfLogCapture::~GsfLogCapture() {
  for (std::size_t i = 0; i < std::size(kDomains); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
}

bool GsfLogCapture::contains(const QString& fragment) const {
  for (const QString& m : messages_)
    if (m.contains(fragment)) return true;
  return false;
}

}  // namespace mirelka::test
