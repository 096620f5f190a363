/*
 * Fills a chromatogram from the streams of an opened compound file: samples first, then time axis,
 * peak table and passport. The order matters, because loading the table computes the peaks from
 * the signal and its time axis. Exceptions thrown while reading become a return of 0 and a
 * ReadProblem that separates system failures from damaged content; members filled before the
 * failure keep their values.
 */
#include "chromatogram/CChmFile.h"

#include "chromatogram/CompoundFile.h"
#include "chromatogram/StreamErrors.h"
#include "chromatogram/StreamReader.h"

#include <QtEndian>

#include <bit>
#include <cerrno>
#include <exception>
#include <new>
#include <system_error>

namespace mirelka {

namespace {

float floatAt(const QByteArray& bytes, qsizetype offset) {
  // The caller makes sure that four bytes lie at the offset; they are read as little-endian
  // whatever the host.
  return std::bit_cast<float>(
      qFromLittleEndian<quint32>(bytes.constData() + offset));
}

}  // namespace

int CChmFile::Open(const QString& path, ReadProblem* problem) {
  CompoundFile file;
  file.open(path);
  return Read(file, path, problem);
}

int CChmFile::Read(const CompoundFile& file, const QString& path, ReadProblem* problem) {
  const auto failed = [&](ReadProblem why) {
    if (problem) *problem = std::move(why);
    return 0;
  };
  if (problem) *problem = ReadProblem();
  if (!file.isOpen()) return failed(file.problem());
  try {
    // The signal: one float per sample, trailing bytes ignored.
    const QByteArray raw = file.readStream(QStringLiteral("Raw_data"));
    const qsizetype n = raw.size() / 4;
    try {
      signal.samples.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      throw MemoryError("out of memory for the signal");
    }
    for (qsizetype i = 0; i < n; ++i) signal.samples[static_cast<std::size_t>(i)] = floatAt(raw, 4 * i);

    // The time axis: t0, t1, t2; the differences in single precision.
    const QByteArray time = file.readStream(QStringLiteral("Time"));
    // Three floats take 12 bytes; a shorter stream gives an axis that counts samples from 0.
    if (time.size() >= 12) {
      const float t0 = floatAt(time, 0);
      const float t1 = floatAt(time, 4);
      const float t2 = floatAt(time, 8);
      const float step = t1 - t0;
      const float second = t2 - t1;
      signal.startTime = t0;
      signal.step = step;
      secondStep = second;
    } else {
      signal.startTime = 0.0;
      signal.step = 1.0;
      secondStep = 1.0;
    }

    // Needed before Load, whose last step throws for a table with peaks but no signal.
    peaks.signal = &signal;
    {
      StreamReader table(file.readStream(QStringLiteral("Table")));
      peaks.Load(table);
    }
    {
      StreamReader passportStream(file.readStream(QStringLiteral("Passport")));
      passport.Read(passportStream, path);
    }
    return 1;
  } catch (const SystemReadError&) {
    return failed(file.problem());
  } catch (const MemoryError&) {
    return failed(ReadProblem::ofSystem(ENOMEM));  // the system's memory, not the file
  } catch (const StreamError& e) {
    return failed(ReadProblem::ofDamage(QString::fromUtf8(e.what())));
  } catch (const std::bad_alloc&) {
    return failed(ReadProblem::ofSystem(ENOMEM));
  } catch (const std::system_error& e) {
    // std::system_error derives from std::exception, so this handler must stay above the last one,
    // or a system failure would be reported as damage.
    return failed(ReadProblem::ofSystem(e.code().value()));  // the system, not the file
  } catch (const std::exception& e) {
    return failed(ReadProblem::ofDamage(QString::fromUtf8(e.what())));  // whatever the cause, a failure
  }
}

}  // namespace mirelka
