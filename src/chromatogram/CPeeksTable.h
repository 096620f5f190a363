#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace mirelka {

class CLattice;
class StreamReader;

// A named extra parameter of a peak or of a whole peak table.
class TwinsDopParam {
 public:
  TwinsDopParam();  // "noname" / "novalue"
  TwinsDopParam(QString n, QString v) : name(std::move(n)), value(std::move(v)) {}
  virtual ~TwinsDopParam() = default;
  TwinsDopParam(const TwinsDopParam&) = default;
  TwinsDopParam& operator=(const TwinsDopParam&) = default;
  bool operator==(const TwinsDopParam&) const = default;

  QString name;
  QString value;
};

// One peak: its window, name and concentration from the "Table" stream, and the metrics
// computed from the signal.
struct PeakRecord {
  double retentionTime = 0.0;
  double area = 0.0;
  double height = 0.0;
  double concentration = 0.0;
  QString name;
  std::int32_t ordinal = 0;
  std::int32_t flags = 0;
  std::int32_t previousPeak = -1;
  std::int32_t nextPeak = -1;
  double baselineEnd = 0.0;
  double baselineStart = 0.0;
  double startTime = 0.0;
  double endTime = 0.0;
  std::vector<TwinsDopParam> params;

  // Retention time, height and area from the signal, and the baseline of a peak that
  // stands alone.
  void ComputeMetrics(const CLattice& signal);
};

// The peak table of one chromatogram.
class CPeeksTable {
 public:
  CPeeksTable() = default;
  virtual ~CPeeksTable() = default;
  // A copy carries the peaks and parameters, never the signal reference.
  CPeeksTable(const CPeeksTable& other) : peaks(other.peaks), params(other.params) {}
  CPeeksTable& operator=(const CPeeksTable& other) {
    peaks = other.peaks;
    params = other.params;
    signal = nullptr;
    return *this;
  }
  // A move likewise: the signal stays with the chromatogram it belongs to.
  CPeeksTable(CPeeksTable&& other) noexcept : peaks(std::move(other.peaks)), params(std::move(other.params)) {}
  CPeeksTable& operator=(CPeeksTable&& other) noexcept {
    peaks = std::move(other.peaks);
    params = std::move(other.params);
    signal = nullptr;
    return *this;
  }

  // Reads the "Table" stream from its start and computes the peaks from `signal`.
  // Throws the stream errors of StreamErrors.h.
  void Load(StreamReader& stream);
  // Chain baselines, metrics and nested windows.
  void ComputePeaks();

  std::vector<PeakRecord> peaks;
  const CLattice* signal = nullptr;  // not owned; set only while loading
  std::vector<TwinsDopParam> params;
};

}  // namespace mirelka
