#pragma once

#include "chromatogram/CompoundFile.h"

#include <QString>

#include <cstdint>

namespace mirelka {

class StreamReader;

// Sample and analysis data of a chromatogram (the "Passport" stream).
class CPassport {
 public:
  CPassport();  // the defaults; the times from the moment of construction
  virtual ~CPassport() = default;
  CPassport(const CPassport&) = default;
  CPassport& operator=(const CPassport&) = default;
  CPassport(CPassport&&) noexcept = default;
  CPassport& operator=(CPassport&&) noexcept = default;

  // Reads the stream from its start; on success stores `path` in filePath. Throws the
  // stream errors of StreamErrors.h.
  void Read(StreamReader& stream, const QString& path);
  // Reads only the passport of a file; false when the file or the stream cannot be opened
  // or the stream is not a valid passport. `status`, when given, receives what the opening
  // learnt of the file, whatever the result, `proceed` may refuse it once its status is
  // known, and `whole` reads it whole at once (CompoundFile::open). `problem`, when given,
  // tells why it failed (none after a refusal by `proceed`); without it, running out of
  // memory throws MemoryError.
  bool ReadFromFile(const QString& path, const QString& streamName, CompoundFile::FileStatus* status = nullptr,
                    const std::function<bool(const CompoundFile::FileStatus&)>& proceed = {}, bool whole = false,
                    ReadProblem* problem = nullptr);
  // The same from a file already opened: `path` names it.
  bool ReadFromOpenFile(const CompoundFile& file, const QString& streamName, const QString& path,
                        ReadProblem* problem = nullptr);
  // The eleven-line description the browser shows (string 102).
  QString SummaryText() const;

  QString sampleName;
  QString extraText2;
  QString detector;
  QString method;
  QString eluent;
  QString reagent;
  QString operatorName;
  QString filePath;
  QString samplingPoint;
  QString column;
  std::int32_t seriesNumber = 0;
  std::int32_t isCalibration = 0;
  std::int32_t channelCount = 1;
  std::int32_t columnNumber = 0;
  std::int32_t databaseNumber = 0;
  double volume = 1.0;
  double dilution = 1.0;
  double norm = 100.0;
  double duration = 0.0;
  double columnDiameter = 0.0;
  double columnLength = 0.0;
  double grainSize = 0.0;
  double columnTm = 0.0;
  double eluentFlow = 0.0;
  double eluentTemperature = 0.0;
  double eluentPressure = 0.0;
  double reagentFlow = 0.0;
  double reagentTemperature = 0.0;
  double reagentPressure = 0.0;
  QString samplingPlace;
  QString extraText1;
  double extraValue1 = 0.0;
  double extraValue2 = 0.0;
  std::int64_t samplingTime = 0;  // seconds since 1970-01-01 UTC
  std::int64_t analysisTime = 0;  // seconds since 1970-01-01 UTC
  QString comment;
};

}  // namespace mirelka
