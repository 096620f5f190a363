// The fuzz harness of whole chromatogram files. The ordinary test run replays seeds and
// their mutations through it (FuzzFilesReplayTest.cpp); with -DMIRELKA_LIBFUZZER=ON and
// clang it is also a libFuzzer target (fuzz_chromatogram_files).

#include "FuzzFiles.h"

#include "chromatogram/CChmFile.h"
#include "chromatogram/CPassport.h"
#include "chromatogram/CompoundFile.h"
#include "chromatogram/StreamErrors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace mirelka::fuzz {

namespace {

void check(bool condition, const char* what) {
  if (!condition) throw std::logic_error(std::string("broken invariant: ") + what);
}

// One scratch file per process, rewritten for every input, in a private folder that goes
// with the process (a test run or a fuzzing session leaves nothing behind in the temp folder).
const QString& scratchPath() {
  static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("mirelka-fuzz-XXXXXX")));
  static const QString path = dir.isValid() ? dir.filePath(QStringLiteral("input.stg")) : QString();
  return path;
}

// What one opening made of the passport's stream: its bytes, or what kept it from them in
// the operator's words ("system: " before a failure of the system).
struct StreamOutcome {
  bool read = false;
  QByteArray bytes;
  QString problem;
  bool straight = false;
  bool operator==(const StreamOutcome& o) const { return read == o.read && bytes == o.bytes && problem == o.problem; }
};

QString problemText(const ReadProblem& problem) {
  return problem.system() ? QStringLiteral("system: ") + problem.reason : problem.reason;
}

// Reads the "Passport" stream of an opened (or not) file, as CPassport does.
StreamOutcome passportStream(CompoundFile& file, bool opened) {
  StreamOutcome outcome;
  if (!opened) {
    outcome.problem = problemText(file.problem());
    return outcome;
  }
  try {
    outcome.bytes = file.readStream(QStringLiteral("Passport"));
    outcome.read = true;
    outcome.straight = file.readStraight();
  } catch (const SystemReadError&) {
    outcome.problem = problemText(file.problem());
  } catch (const MemoryError&) {
    outcome.problem = QStringLiteral("memory");
  } catch (const StreamError& e) {
    outcome.problem = ReadProblem::ofDamage(QString::fromUtf8(e.what())).reason;
  }
  return outcome;
}

}  // namespace

FileResult fuzzChromatogramFile(const std::uint8_t* data, std::size_t size) {
  const QString& path = scratchPath();
  if (path.isEmpty()) throw std::runtime_error("no scratch folder");
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("no scratch file");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  FileResult result;
  CChmFile chm;
  result.opened = chm.Open(path) == 1;
  // A file read completely has consistent links (a table cut part-way keeps its records as
  // they were read, before the links were fixed up).
  const auto count = static_cast<std::int64_t>(chm.peaks.peaks.size());
  if (result.opened) {
    for (const PeakRecord& r : chm.peaks.peaks) {
      check(r.nextPeak >= -1 && r.nextPeak < count, "links lie inside the list");
      check(r.previousPeak >= -1 && r.previousPeak < count, "back links lie inside the list");
    }
  }
  const CChmFile copy(chm);
  check(copy.peaks.peaks.size() == chm.peaks.peaks.size() && copy.peaks.signal == nullptr, "copies carry the peaks");
  if (chm.signal.samples.size() >= 2) (void)chm.signal.ValueAt(chm.signal.startTime + chm.signal.step * 0.5);
  CPassport passport;
  try {
    result.passportRead = passport.ReadFromFile(path, QStringLiteral("Passport"));
  } catch (const MemoryError&) {
    result.passportRead = false;  // a passport too large for memory: the reader's own error
  }
  if (result.opened) check(result.passportRead, "a file read completely has a readable passport");
  // As the folder scan reads it on a network share: the whole file at the first read, the
  // status as the opening brought it. The same bytes give the same passport.
  CPassport atOnce;
  bool readAtOnce = false;
  try {
    readAtOnce = atOnce.ReadFromFile(path, QStringLiteral("Passport"), nullptr, {}, true);
  } catch (const MemoryError&) {
    readAtOnce = false;
  }
  check(readAtOnce == result.passportRead, "a passport reads alike page by page and whole at once");
  if (readAtOnce)
    check(atOnce.sampleName == passport.sampleName && atOnce.analysisTime == passport.analysisTime &&
              atOnce.method == passport.method && atOnce.isCalibration == passport.isCalibration,
          "the same passport page by page and whole at once");
  // The browser's scan opens a file for its passport alone and reads the stream straight
  // from the file's pages where it can: the same bytes as libgsf's, or libgsf's result.
  StreamOutcome expected;
  {
    CompoundFile throughLibgsf;  // closed (its lock released) before the other opening
    expected = passportStream(throughLibgsf, throughLibgsf.open(path));
  }
  const QFileInfo where(path);
  const int folder = ::open(QFile::encodeName(where.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw std::runtime_error("no scratch folder descriptor");
  CompoundFile forOneStream;
  const StreamOutcome straight =
      passportStream(forOneStream, forOneStream.openInForOneStream(folder, where.fileName()));
  ::close(folder);
  check(straight == expected, "the passport's stream reads alike straight from the pages and through libgsf");
  if (straight.straight) check(expected.read, "a stream read straight is one libgsf reads");
  result.passportStraight = straight.straight;
  return result;
}

}  // namespace mirelka::fuzz

#ifdef MIRELKA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirelka::fuzz::fuzzChromatogramFile(data, size);
  return 0;
}
#endif
