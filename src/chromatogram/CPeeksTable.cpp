#include "chromatogram/CPeeksTable.h"

#include "chromatogram/CLattice.h"
#include "chromatogram/SinglePrecision.h"
#include "chromatogram/StreamErrors.h"
#include "chromatogram/StreamReader.h"
#include "platform/CodePage.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace mirelka {

namespace {

constexpr std::uint32_t kTableMagic1 = 0x125FFE11u;
constexpr std::uint32_t kTableMagic2 = 0xA2D28C45u;
constexpr std::int32_t kNewestTableVersion = 4;
constexpr std::uint64_t kLegacyRecordSize = 112;
constexpr int kLegacyNameSize = 32;

// The fewest bytes a record of a version can take: three doubles, a one-byte string
// prefix and the link; then the flags (version 2 on) and the parameter count (version 3
// on). A count is checked against these before the list is allocated.
std::uint64_t minimumRecordSize(std::int32_t version) {
  if (version == 0) return kLegacyRecordSize;
  std::uint64_t size = 3 * 8 + 1 + 4;
  if (version >= 2) size += 4;
  if (version >= 3) size += 4;
  return size;
}

// A pair of the parameter list needs at least two one-byte string prefixes.
constexpr std::uint64_t kMinimumParamSize = 2;

// The samples strictly inside a window or on its edges, [first, last]; nullopt when no
// sample time falls inside. The bounds are clamped to the signal as doubles; a NaN bound
// (a NaN window or time axis) leaves no sample inside. Only a value already inside
// [0, n - 1] is converted to an integer.
struct SampleRange {
  std::size_t first;
  std::size_t last;
};

std::optional<SampleRange> samplesInside(const CLattice& signal, double ts, double te) {
  const std::size_t n = signal.samples.size();
  const double first = std::ceil((ts - signal.startTime) / signal.step);
  const double last = std::floor((te - signal.startTime) / signal.step);
  if (n == 0 || std::isnan(first) || std::isnan(last)) return std::nullopt;
  const double f = std::max(first, 0.0);
  const double l = std::min(last, static_cast<double>(n - 1));
  if (!(f <= l)) return std::nullopt;
  return SampleRange{static_cast<std::size_t>(f), static_cast<std::size_t>(l)};
}

// Computing a table takes steps in proportion to the peaks times the peaks (the
// nested-window pass, the chain walks) and to the samples inside every window. A real
// chromatogram (some hundred peaks, windows of some thousand samples) needs a few million;
// a damaged table that would need more than this is refused instead of keeping the
// program busy for minutes.
constexpr std::uint64_t kMaxComputeSteps = std::uint64_t{1} << 29;

void checkComputeSteps(const std::vector<PeakRecord>& peaks, const CLattice& signal) {
  const std::uint64_t count = peaks.size();
  if (count > kMaxComputeSteps) throw FormatError("peak table too large to compute");
  std::uint64_t steps = count * count;  // below 2^58: no overflow
  for (const PeakRecord& r : peaks) {
    if (steps > kMaxComputeSteps) break;
    if (const std::optional<SampleRange> range = samplesInside(signal, r.startTime, r.endTime))
      steps += range->last - range->first + 1;
  }
  if (steps > kMaxComputeSteps) throw FormatError("peak table too large to compute");
}

// How many of `count` items of at least `itemSize` bytes the rest of the stream can hold.
std::uint64_t fitting(const StreamReader& stream, std::uint64_t count, std::uint64_t itemSize) {
  return std::min(count, stream.remaining() / itemSize);
}

void readParams(StreamReader& stream, std::int32_t version, std::vector<TwinsDopParam>& list) {
  const std::uint32_t n = stream.readUInt32();
  if (n == 0) {
    list.clear();
    return;
  }
  if (version == 3) {
    // Appended only when the name is not empty and not yet in the list (exact
    // comparison; the first occurrence wins).
    QSet<QString> names;
    for (const TwinsDopParam& p : list) names.insert(p.name);
    for (std::uint32_t k = 0; k < n; ++k) {
      QString name = stream.readString();
      QString value = stream.readString();
      if (name.isEmpty() || names.contains(name)) continue;
      names.insert(name);
      list.emplace_back(std::move(name), std::move(value));
    }
  } else {
    // The list takes the announced count, but no more entries than the rest of the stream
    // could hold; a list cut part-way keeps the entries read so far (and defaults after
    // them), as a cut record list does.
    list.resize(fitting(stream, n, kMinimumParamSize), TwinsDopParam());
    for (TwinsDopParam& p : list) {
      p.name = stream.readString();
      p.value = stream.readString();
    }
    if (list.size() < n) throw EndOfFileError("parameter list cut short");
  }
}

void readLegacyRecord(StreamReader& stream, PeakRecord& record) {
  StreamReader r = stream.subReader(kLegacyRecordSize);
  record.endTime = r.readDouble();
  record.startTime = r.readDouble();
  record.concentration = r.readDouble();
  const QByteArray field = r.readBytes(kLegacyNameSize);
  const qsizetype nul = field.indexOf('\0');
  record.name = fromAnsi(QByteArrayView(field).first(nul < 0 ? field.size() : nul));
  record.nextPeak = r.readInt32();
  record.previousPeak = -1;
  record.flags = 0;
}

void readRecord(StreamReader& stream, std::int32_t version, PeakRecord& record) {
  record.startTime = stream.readDouble();
  record.endTime = stream.readDouble();
  record.concentration = stream.readDouble();
  record.name = stream.readString();
  record.nextPeak = stream.readInt32();
  if (version >= 2) record.flags = stream.readInt32();
  if (version >= 3) readParams(stream, version, record.params);
}

}  // namespace

TwinsDopParam::TwinsDopParam() : name(fromAnsi("noname")), value(fromAnsi("novalue")) {}

void CPeeksTable::Load(StreamReader& stream) {
  try {
    stream.seek(0);
    const std::uint64_t size = stream.size();
    if (size < 8) {
      peaks.clear();
      return;
    }
    std::int32_t version = 0;
    std::uint64_t count = 0;
    const std::uint32_t m1 = stream.readUInt32();
    const std::uint32_t m2 = stream.readUInt32();
    if (m1 == kTableMagic1 && m2 == kTableMagic2) {
      version = stream.readInt32();
      if (version > kNewestTableVersion) throw FormatError("peak table version too new");
      const std::int32_t declared = stream.readInt32();
      if (declared < 0) throw FormatError("negative peak count");
      count = static_cast<std::uint64_t>(declared);
    } else {
      stream.seek(0);
      count = size / kLegacyRecordSize;
      if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw FormatError("too many peak records");
    }

    // One rule for a cut table, whatever its names' lengths: the list takes the announced
    // count, as far as the rest of the stream could hold records (so nothing beyond the
    // file is allocated), and keeps every record read before the stream broke off.
    const std::uint64_t listed = fitting(stream, count, minimumRecordSize(version));
    peaks.resize(listed);
    for (std::uint64_t i = 0; i < listed; ++i) {
      PeakRecord& record = peaks[i];
      record.ordinal = static_cast<std::int32_t>(i);
      if (version == 0) readLegacyRecord(stream, record);
      else readRecord(stream, version, record);
    }
    if (listed < count) throw EndOfFileError("peak table cut short");
    if (version >= 3) readParams(stream, version, params);

    // Link fix-up: the record a link names learns its predecessor (the later one wins);
    // a link outside the list becomes -1.
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint32_t j = static_cast<std::uint32_t>(peaks[i].nextPeak);
      if (j < count) peaks[j].previousPeak = static_cast<std::int32_t>(i);
      else peaks[i].nextPeak = -1;
    }
  } catch (const std::bad_alloc&) {
    throw MemoryError("out of memory for the peak table");
  }
  ComputePeaks();
}

void CPeeksTable::ComputePeaks() {
  if (peaks.empty()) return;
  if (!signal) throw InvalidArgumentError("no signal to compute the peaks from");
  const CLattice& lattice = *signal;
  const std::size_t count = peaks.size();
  checkComputeSteps(peaks, lattice);
  auto linkOf = [&](std::size_t p) -> std::size_t {
    const std::int32_t next = peaks[p].nextPeak;
    // A link outside the list ends the chain, as the fix-up of Load would have made it.
    if (next < 0 || static_cast<std::size_t>(next) >= count) return count;
    return static_cast<std::size_t>(next);
  };

  // 1. One straight baseline under every chain, from the signal at the head's start to
  //    the signal at the last record's end.
  //    Links can form a loop (0 -> 1 -> 2 -> 1). A walk never visits a record twice: it
  //    stops at the first record whose link leads back into the records already walked,
  //    and that record is the last one of the chain. A ring without a head (every member
  //    named by another) starts no walk; its members keep the baselines they have.
  std::vector<std::size_t> walkOf(count, count);  // the head of the walk that last saw it
  std::vector<std::size_t> chain;
  try {
    for (std::size_t head = 0; head < count; ++head) {
      if (peaks[head].nextPeak < 0 || peaks[head].previousPeak >= 0) continue;
      chain.clear();
      std::size_t p = head;
      for (;;) {
        walkOf[p] = head;
        chain.push_back(p);
        const std::size_t next = linkOf(p);
        if (next == count || walkOf[next] == head) break;
        p = next;
      }
      const double cS = peaks[head].startTime;
      const double cE = peaks[chain.back()].endTime;
      const double yS = roundedToFloat(lattice.ValueAt(cS));
      const double yE = roundedToFloat(lattice.ValueAt(cE));
      for (std::size_t member : chain) {
        PeakRecord& r = peaks[member];
        if (cE != cS) {
          r.baselineStart = yS + (r.startTime - cS) * (yE - yS) / (cE - cS);
          r.baselineEnd = yS + (r.endTime - cS) * (yE - yS) / (cE - cS);
        } else {
          r.baselineStart = yS;
          r.baselineEnd = yS;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    throw MemoryError("out of memory for the peak chains");
  }

  // 2. Every record's own metrics.
  for (PeakRecord& r : peaks) r.ComputeMetrics(lattice);

  // 3. A record loses the areas of the records whose windows lie inside its own, in
  //    place: a later record sees the already reduced areas of earlier ones.
  //    Windows and areas are copied side by side so that the pass over every pair stays
  //    quick; the areas are written back after it.
  std::vector<double> starts(count);
  std::vector<double> ends(count);
  std::vector<double> areas(count);
  for (std::size_t k = 0; k < count; ++k) {
    starts[k] = peaks[k].startTime;
    ends[k] = peaks[k].endTime;
    areas[k] = peaks[k].area;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const double si = starts[i];
    const double ei = ends[i];
    double area = areas[i];
    for (std::size_t k = 0; k < count; ++k) {
      if (starts[k] >= si && ends[k] <= ei && k != i) area -= areas[k];
    }
    areas[i] = area;
  }
  for (std::size_t k = 0; k < count; ++k) peaks[k].area = areas[k];
}

void PeakRecord::ComputeMetrics(const CLattice& signal) {
  const std::vector<float>& s = signal.samples;
  const double x0 = signal.startTime;
  const double dx = signal.step;
  const double ts = startTime;
  const double te = endTime;

  const std::optional<SampleRange> range = samplesInside(signal, ts, te);

  const double yS = roundedToFloat(signal.ValueAt(ts));
  const double yE = roundedToFloat(signal.ValueAt(te));
  if (previousPeak < 0 && nextPeak < 0) {
    baselineStart = yS;
    baselineEnd = yE;
  }
  const double bS = baselineStart;
  const double bE = baselineEnd;

  if (!range) {
    retentionTime = (ts + te) / 2;
    height = (yS + yE) / 2 - (bS + bE) / 2;
    // No sample time falls inside the window. The area between the signal and the
    // baseline would be height × (te − ts); the area this program stores for such a
    // window (and the results computed from it rely on) is height × dx less the area
    // under the baseline, (bS + bE) × (te − ts) / 2.
    area = height * dx - (bS + bE) * (te - ts) / 2;
    return;
  }

  const std::size_t iFirst = range->first;
  const std::size_t iLast = range->last;
  double rt = 0.0;
  double sum = 0.0;
  double top = -std::numeric_limits<double>::max();
  for (std::size_t i = iFirst; i <= iLast; ++i) {
    const double t = static_cast<double>(i) * dx + x0;
    const double base = (te != ts) ? bS + (t - ts) * (bE - bS) / (te - ts) : bS;
    const double dev = std::fabs(s[i] - base);
    if (dev > top) {  // strictly: the first of equal maxima wins
      rt = t;
      top = dev;
    }
    sum += s[i];
  }
  retentionTime = rt;
  height = top;

  const double tF = static_cast<double>(iFirst) * dx + x0;
  const double tL = static_cast<double>(iLast) * dx + x0;
  const float edgeSum = s[iFirst] + s[iLast];  // formed in single precision
  double a = sum * dx - static_cast<double>(edgeSum) * dx / 2;
  a += (yS + s[iFirst]) * (tF - ts) / 2;
  a += (yE + s[iLast]) * (te - tL) / 2;
  a -= (bS + bE) * (te - ts) / 2;
  area = a;
}

}  // namespace mirelka
