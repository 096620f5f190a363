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
// A forced form too narrow for the length is widened to the narrowest one that carries it;
// the word form never carries 0xFFFE, which a reader takes for the UTF-16 marker.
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

struct PeakInput {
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
// header; strings are 8-bit unless `utf16Names` is set. Any other number (a damaged case
// such as 5) is written as given, with the fields versions 2 and 3 add from those on.
QByteArray tableStream(int version, const std::vector<PeakInput>& peaks,
                       const std::vector<Param>& tableParams = {}, bool utf16Names = false);
// "Table" in the legacy format: 112-byte records only.
QByteArray legacyTableStream(const std::vector<PeakInput>& peaks);

struct PassportInput {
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
QByteArray passportStream(const PassportInput& passport, int version = 3);

// ---- Compound files ----------------------------------------------------------------------

using Stream = std::pair<QString, QByteArray>;  // name in the root storage, bytes

// Writes a compound file with libgsf (GsfOutfileMSOle), 512-byte sectors, the streams in
// the root storage (an empty one too). Returns false on failure, and for stream names
// writeCompoundFile refuses.
bool writeWithGsf(const QString& path, const std::vector<Stream>& streams);

// Damage an independent writer can build into a file. It applies to one stream (the one
// named in CfbOptions, or the first), in whichever allocation table holds that stream: the
// mini FAT for a stream below 4,096 bytes (kept in the mini stream, as a reader expects it
// there), the FAT for a larger one. The rest of the file stays consistent.
//
// - FatLoop: the entry of the stream's first sector names that sector itself, so the
//   chain holds one sector and then loops. A stream of two sectors or more (more than 64
//   bytes in the mini stream, more than one sector otherwise) cannot be read in full; a
//   stream of a single sector still reads with a reader that stops at the stream size.
// - SectorOutOfRange: the chain's second link names a sector past the end: for a regular
//   stream the first sector after the end of the file (the FAT is made long enough to
//   hold that entry), for a mini stream the first mini sector after the end of the mini
//   stream's sectors (the mini FAT is made long enough). A stream of a single sector has
//   its starting sector in the directory entry moved there instead.
// - Truncated: the file ends at the stream's middle byte (byte size / 2): the header,
//   allocation tables and directory (which come first in the file) are whole, the
//   stream keeps its first half, and every sector after the cut is gone.
// - HugeStreamSize: the directory entry's size is 0x7FFFFFF0.
// - DirectoryLoop: a free left-sibling link leads back into the tree: the leftmost entry
//   below the stream's entry links to the stream's entry; if the stream's entry has no
//   left child, its own left link names the top entry of the root's tree (itself if it is
//   the top).
//
// FatLoop, SectorOutOfRange and Truncated need a stream of at least one byte; for an empty
// stream, as for a stream name not in the file, writeCompoundFile refuses (false).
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
// below 4,096 bytes go to the mini stream, larger ones to regular sectors. The file holds,
// in this order, the header, the FAT (more than 109 FAT sectors are listed in DIFAT
// sectors), the mini FAT, the directory (a balanced red-black tree), the mini stream and
// the regular streams. Returns false (writing nothing) for a sector size other than 512 or
// 4096, a stream name that is empty, longer than 31 characters, holds '/', '\', ':' or '!'
// or repeats another (compared as the directory compares them), a file above 2 GiB, damage
// that cannot be applied (see Damage), and when the file cannot be written.
bool writeCompoundFile(const QString& path, const std::vector<Stream>& streams, const CfbOptions& options = {});

// ---- A whole chromatogram ----------------------------------------------------------------

struct ChromatogramInput {
  std::vector<float> samples;
  float startTime = 0.0f;
  float step = 1.0f;
  std::vector<PeakInput> peaks;
  int tableVersion = 2;
  std::vector<Param> tableParams;
  PassportInput passport;
  int passportVersion = 3;
  // Streams left out of the file (by name: "Raw_data", "Time", "Table", "Passport").
  std::vector<QString> omit;
};

// The streams in the order "Raw_data", "Time" (startTime, startTime + step, and that plus
// step again, in single precision), "Table", "Passport", without those in `omit`.
std::vector<Stream> chromatogramStreams(const ChromatogramInput& plan);
// Writes the chromatogram with libgsf; false on failure.
bool writeChromatogram(const QString& path, const ChromatogramInput& plan);

// A peak of a chromatogram whose computed area is known exactly.
struct PeakArea {
  QString name;
  double concentration;
  float area;
};
// A chromatogram whose peaks have exactly the given areas, in that order: on a zero
// baseline with a step of 1, a single sample of height h between two zero samples encloses
// the area h. No passport but the default one.
ChromatogramInput withAreas(const std::vector<PeakArea>& peaks);

}  // namespace mirelka::stgwrite
