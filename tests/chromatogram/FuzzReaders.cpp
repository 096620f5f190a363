// The fuzz harness of the chromatogram stream readers. The ordinary test run replays a
// corpus through it (FuzzReplayTest.cpp); with -DMIRELKA_LIBFUZZER=ON and clang it is
// also a libFuzzer target (fuzz_chromatogram_streams).

#include "FuzzReaders.h"

#include "chromatogram/CLattice.h"
#include "chromatogram/CPassport.h"
#include "chromatogram/CPeeksTable.h"
#include "chromatogram/StreamErrors.h"
#include "chromatogram/StreamReader.h"

#include <QByteArray>
#include <QStringList>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace mirelka::fuzz {

namespace {

// Runs one input through the table reader, the passport reader and the signal's interpolation, and
// turns the way each reader ends into an Outcome. A StreamError is an expected end, sorted by its
// dynamic type, with File for whatever matches none of the tested types. A broken invariant leaves
// as std::logic_error, which the catch clauses for StreamError let through to the caller.
Outcome classify(const StreamError& error) {
  if (dynamic_cast<const EndOfFileError*>(&error)) return Outcome::EndOfFile;
  if (dynamic_cast<const ArchiveError*>(&error)) return Outcome::Archive;
  if (dynamic_cast<const FormatError*>(&error)) return Outcome::Format;
  if (dynamic_cast<const InvalidArgumentError*>(&error)) return Outcome::InvalidArgument;
  if (dynamic_cast<const MemoryError*>(&error)) return Outcome::Memory;
  return Outcome::File;
}

void check(bool condition, const char* what) {
  if (!condition) throw std::logic_error(std::string("broken invariant: ") + what);
}

void checkTable(const CPeeksTable& table) {
  const auto count = static_cast<std::int64_t>(table.peaks.size());
  for (std::int64_t i = 0; i < count; ++i) {
    const PeakRecord& r = table.peaks[static_cast<std::size_t>(i)];
    check(r.ordinal == i, "ordinal is the position");
    check(r.nextPeak >= -1 && r.nextPeak < count, "links lie inside the list");
    check(r.previousPeak >= -1 && r.previousPeak < count, "back links lie inside the list");
    // Checked in this direction only: when two records name the same successor, it has room for
    // one back link, so the other record's link is not answered.
    if (r.previousPeak >= 0)
      check(table.peaks[static_cast<std::size_t>(r.previousPeak)].nextPeak == i, "back link is a link");
  }
}

Outcome readTable(const QByteArray& bytes, const CLattice& signal) {
  CPeeksTable table;
  // Set before Load, because loading also computes the peaks from this signal.
  table.signal = &signal;
  StreamReader reader(bytes);
  try {
    table.Load(reader);
  } catch (const StreamError& error) {
    return classify(error);
  }
  checkTable(table);
  const CPeeksTable copy(table);
  check(copy.signal == nullptr && copy.peaks.size() == table.peaks.size(), "copies carry the peaks");
  return Outcome::Read;
}

}  // namespace

FuzzResult fuzzChromatogramStreams(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  // Two signals: an ordinary one, and one whose time axis is damaged.
  CLattice signal;
  signal.samples = {0.0f, 0.5f, 3.0f, 9.0f, 4.0f, 1.0f, 0.25f, 2.0f, 0.0f, -1.0f};
  signal.startTime = -0.5;
  signal.step = 0.75;
  CLattice damaged = signal;
  damaged.step = std::numeric_limits<double>::quiet_NaN();

  FuzzResult result {};
  result.table = readTable(bytes, signal);
  // The outcome is dropped: with a NaN step, only an escaping exception or a broken invariant
  // counts.
  readTable(bytes, damaged);

  CPassport passport;
  StreamReader reader(bytes);
  try {
    passport.Read(reader, QStringLiteral("fuzz.stg"));
    result.passport = Outcome::Read;
    check(passport.filePath == QStringLiteral("fuzz.stg"), "a read passport has its path");
  } catch (const StreamError& error) {
    result.passport = classify(error);
    check(passport.filePath.isEmpty(), "a failed passport has no path");
  }
  // At least 11, not exactly: texts read from the input can bring line breaks of their own. A
  // passport whose reading failed part way is checked too.
  check(passport.SummaryText().split(QStringLiteral("\r\n")).size() >= 11, "the summary has its lines");

  // The interpolation at times taken from the input.
  StreamReader times(bytes);
  // A double takes eight bytes, so readDouble cannot run out: 20 bytes of input give two times.
  for (int i = 0; i < 8 && times.remaining() >= 8; ++i) {
    const double t = times.readDouble();
    const double v = signal.ValueAt(t);
    // Huge times are exempt because extrapolation may overflow: the last segment's slope is -1 /
    // 0.75, which takes 1.7e308 past the largest double.
    if (std::isfinite(t) && std::fabs(t) < 1e6) check(std::isfinite(v), "a finite time has a finite value");
    damaged.ValueAt(t);
  }
  return result;
}

}  // namespace mirelka::fuzz

#ifdef MIRELKA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirelka::fuzz::fuzzChromatogramStreams(data, size);
  return 0;
}
#endif
