#pragma once

// A writer of chromatogram (.stg) files for tests and the demo data: the stream value
// encoding, the four streams, and two compound-file writers (libgsf's, and an
// independent one that can also write damaged files).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mirelka::stgwrite {

// ---- The stream value encoding (little-endian, no padding) ------------------------------

// How a string's length prefix is written. Shortest picks the form a writer would choose
// for the length and width; the others force one form (for tests of every decoding path).
enum class PrefixForm {
  Shortest,
  Byte,      // 8-bit: one byte < 0xFF
  Word,      // 8-bit: 0xFF, uint16 < 0xFFFF
  Dword,     // 8-bit: 0xFF, 0xFFFF, uint32 < 0xFFFFFFFF
  Qword,     // 8-bit: 0xFF, 0xFFFF, 0xFFFFFFFF, uint64
};

class StreamBuilder {
 public:
  StreamBuilder& int32(std::int32_t v);
  StreamBuilder& uint32(std::uint32_t v);
  StreamBuilder& uint16(std::uint16_t v);
  StreamBuilder& uint64(std::uint64_t v);
  StreamBuilder& byte(std::uint8_t v);
  StreamBuilder& float32(float v);
  StreamBuilder& float64(double v);
  // A time: the 4-byte value when it fits in int32 and is not the escape 0x8000000A,
  // otherwise (or when `escaped` is true) 0x8000000A followed by the 8-byte value.
  StreamBuilder& time(std::int64_t secondsSince1970, bool escaped = false);
  // An 8-bit string (text converted through the code page in force) with a length prefix.
  StreamBuilder& ansiString(const QString& text, PrefixForm form = PrefixForm::Shortest);
  // The same with bytes given as they are.
  StreamBuilder& ansiBytes(const QByteArray& bytes, PrefixForm form = PrefixForm::Shortest);
  // A UTF-16 string: 0xFF, 0xFFFE, then the length (one byte < 0xFF, or 0xFF and a uint16
  // when `wordLength` is true or the length needs it), then the characters.
  StreamBuilder& utf16String(const QString& text, bool wordLength = false);
  // Bytes as they are (for damaged streams).
  StreamBuilder& raw(const QByteArray& bytes);

  const QByteArray& bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
};

// ---- The four streams --------------------------------------------------------------------

struct Param {
  QString name;
  QString value;
};

struct PeakSpec {
  double startTime = 0.0;
  double endTime = 0.0;
  double concentration = 0.0;
  QString name;
  std::int32_t nextPeak = -1;
  std::int32_t flags = 0;
  std::vector<Param> params;
};

// "Raw_data": one float32 per sample.
QByteArray rawDataStream(const std::vector<float>& samples);
// "Time": t0, t1, t2 as float32.
QByteArray timeStream(float t0, float t1, float t2);
// "Table" in the versioned format (magic words, version, count, records, and from
// version 3 the table's parameter list). Version 0 writes 112-byte records after the
// header; strings are 8-bit unless `utf16Names` is set.
QByteArray tableStream(int version, const std::vector<PeakSpec>& peaks,
                       const std::vector<Param>& tableParams = {}, bool utf16Names = false);
// "Table" in the legacy format: 112-byte records only.
QByteArray legacyTableStream(const std::vector<PeakSpec>& peaks);

struct PassportSpec {
  QString sampleName, extraText1;
  double volume = 1.0, dilution = 1.0, norm = 100.0;
  std::int64_t samplingTime = 0;
  QString samplingPoint, method;
  double duration = 0.0;
  std::int32_t channelCount = 1, seriesNumber = 0, isCalibration = 0;
  QString operatorName, detector, column;
  std::int32_t columnNumber = 0;
  double columnDiameter = 0.0, columnLength = 0.0, grainSize = 0.0, columnTm = 0.0;
  QString eluent;
  double eluentFlow = 0.0, eluentPressure = 0.0, eluentTemperature = 0.0;
  QString reagent;
  double reagentFlow = 0.0, reagentPressure = 0.0, reagentTemperature = 0.0;
  std::int64_t analysisTime = 0;
  std::int32_t databaseNumber = 0;
  QString extraText2, comment;
  QString samplingPlace;                     // version >= 2
  double extraValue1 = 0.0, extraValue2 = 0.0;  // version 3
  bool utf16Strings = false;                 // strings as UTF-16 instead of 8-bit
};

// "Passport": magic 0xE04561CC, version (1 to 3, or any other number for damaged cases),
// the fields of that version.
QByteArray passportStream(const PassportSpec& passport, int version = 3);

// ---- Compound files ----------------------------------------------------------------------

using Stream = std::pair<QString, QByteArray>;  // name in the root storage, bytes

// Writes a compound file with libgsf (GsfOutfileMSOle). Returns false on failure.
bool writeWithGsf(const QString& path, const std::vector<Stream>& streams);

// Damage an independent writer can build into a file.
enum class Damage {
  None,
  FatLoop,              // a stream's sector chain loops back on itself
  SectorOutOfRange,     // a stream's chain names a sector beyond the end of the file
  Truncated,            // the file is cut in the middle of its sectors
  HugeStreamSize,       // a directory entry claims a size far beyond the file
  DirectoryLoop,        // the directory tree's sibling links form a loop
};

struct CfbOptions {
  int sectorSize = 512;  // 512 (version 3) or 4096 (version 4)
  Damage damage = Damage::None;
  QString damagedStream;  // the stream the damage applies to (default: the first)
};

// Writes a compound file with this library's own writer (independent of libgsf): streams
// below 4,096 bytes go to the mini stream, larger ones to regular sectors.
bool writeCompoundFile(const QString& path, const std::vector<Stream>& streams, const CfbOptions& options = {});

// ---- A whole chromatogram ----------------------------------------------------------------

struct ChromatogramSpec {
  std::vector<float> samples;
  float startTime = 0.0f;
  float step = 1.0f;
  std::vector<PeakSpec> peaks;
  int tableVersion = 2;
  std::vector<Param> tableParams;
  PassportSpec passport;
  int passportVersion = 3;
  // Streams left out of the file (by name: "Raw_data", "Time", "Table", "Passport").
  std::vector<QString> omit;
};

std::vector<Stream> chromatogramStreams(const ChromatogramSpec& spec);
// Writes the chromatogram with libgsf; false on failure.
bool writeChromatogram(const QString& path, const ChromatogramSpec& spec);

}  // namespace mirelka::stgwrite
