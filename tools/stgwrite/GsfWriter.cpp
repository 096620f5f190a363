// Compound files written by libgsf's structured-storage writer, the writer of every
// ordinary fixture.

#include "stgwrite/StgWrite.h"
#include "stgwrite/StreamNames.h"

#include <QFile>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <memory>
#include <mutex>

namespace mirelka::stgwrite {

namespace {

void initGsfOnce() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// Drops a GObject reference at the end of a scope.
struct Unref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GRef = std::unique_ptr<T, Unref>;

bool writeChild(GsfOutfile* root, const Stream& stream) {
  const QByteArray name = stream.first.toUtf8();
  GRef<GsfOutput> child(gsf_outfile_new_child(root, name.constData(), FALSE));
  if (!child) return false;
  bool ok = true;
  // An empty stream is a child closed without a write: libgsf records it with size 0.
  if (!stream.second.isEmpty())
    ok = gsf_output_write(child.get(), static_cast<size_t>(stream.second.size()),
                          reinterpret_cast<const guint8*>(stream.second.constData()));
  return gsf_output_close(child.get()) && ok;
}

}  // namespace

bool writeWithGsf(const QString& path, const std::vector<Stream>& streams) {
  if (!detail::validStreamSet(streams)) return false;
  initGsfOnce();

  GError* error = nullptr;
  GRef<GsfOutput> sink(gsf_output_stdio_new(QFile::encodeName(path).constData(), &error));
  if (!sink) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  GRef<GsfOutfile> root(gsf_outfile_msole_new(sink.get()));
  if (!root) {
    gsf_output_close(sink.get());
    return false;
  }
  bool ok = true;
  for (const Stream& s : streams) ok = writeChild(root.get(), s) && ok;
  // Closing the root writes the directory and the allocation tables and closes the sink.
  ok = gsf_output_close(GSF_OUTPUT(root.get())) && ok;
  if (!ok) QFile::remove(path);
  return ok;
}

}  // namespace mirelka::stgwrite
