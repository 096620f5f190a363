#include "chromatogram/CPassport.h"

#include "chromatogram/CompoundFile.h"
#include "chromatogram/StreamErrors.h"
#include "chromatogram/StreamReader.h"
#include "chromatogram/TimeText.h"
#include "platform/NumericConventions.h"
#include "platform/StringTable.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <system_error>

namespace mirelka {

namespace {

constexpr std::uint32_t kPassportMagic = 0xE04561CCu;
constexpr std::int32_t kNewestPassportVersion = 3;
constexpr qsizetype kSummaryCommentLength = 255;

// A stored time that the local-time conversion rejects (far beyond the calendar the
// platform handles) is shown as this placeholder of the same shape instead of failing:
// the summary of a damaged passport is still shown, and the operator sees that the time
// is not a real one.
QString timeText(std::int64_t seconds, const char* pattern, const char* placeholder) {
  if (std::optional<QString> text = localTimeText(seconds, pattern)) return *text;
  return QString::fromLatin1(placeholder);
}

}  // namespace

CPassport::CPassport() {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  analysisTime = now;
  // The midnight of a second once a thread: a folder scan makes a passport for every file,
  // within a few seconds, and each look-up of the local time takes the C library's
  // time-zone lock.
  thread_local std::int64_t t_second = -1;
  thread_local std::int64_t t_midnight = 0;
  if (now != t_second) {
    t_midnight = localMidnightOf(now);
    t_second = now;
  }
  samplingTime = t_midnight;
}

void CPassport::Read(StreamReader& s, const QString& path) {
  s.seek(0);
  const std::uint32_t magic = static_cast<std::uint32_t>(s.readInt32());
  const std::int32_t version = s.readInt32();
  if (magic != kPassportMagic) throw FormatError("not a passport stream");
  if (version > kNewestPassportVersion) throw FormatError("passport version too new");
  sampleName = s.readString();
  extraText1 = s.readString();
  volume = s.readDouble();
  dilution = s.readDouble();
  norm = s.readDouble();
  samplingTime = s.readTime();
  samplingPoint = s.readString();
  method = s.readString();
  duration = s.readDouble();
  channelCount = s.readInt32();
  seriesNumber = s.readInt32();
  isCalibration = s.readInt32();
  operatorName = s.readString();
  detector = s.readString();
  column = s.readString();
  columnNumber = s.readInt32();
  columnDiameter = s.readDouble();
  columnLength = s.readDouble();
  grainSize = s.readDouble();
  columnTm = s.readDouble();
  eluent = s.readString();
  eluentFlow = s.readDouble();
  eluentPressure = s.readDouble();
  eluentTemperature = s.readDouble();
  reagent = s.readString();
  reagentFlow = s.readDouble();
  reagentPressure = s.readDouble();
  reagentTemperature = s.readDouble();
  analysisTime = s.readTime();
  databaseNumber = s.readInt32();
  extraText2 = s.readString();
  comment = s.readString();
  if (version >= 2) samplingPlace = s.readString();
  if (version >= 3) {
    extraValue1 = s.readDouble();
    extraValue2 = s.readDouble();
  }
  filePath = path;
}

bool CPassport::ReadFromFile(const QString& path, const QString& streamName, CompoundFile::FileStatus* status,
                             const std::function<bool(const CompoundFile::FileStatus&)>& proceed, bool whole,
                             ReadProblem* problem) {
  const auto failed = [problem](ReadProblem why) {
    if (problem) *problem = std::move(why);
    return false;
  };
  if (problem) *problem = ReadProblem();
  CompoundFile file;
  if (!file.open(path, status, proceed, whole)) return failed(file.problem());
  return ReadFromOpenFile(file, streamName, path, problem);
}

bool CPassport::ReadFromOpenFile(const CompoundFile& file, const QString& streamName, const QString& path,
                                 ReadProblem* problem) {
  const auto failed = [problem](ReadProblem why) {
    if (problem) *problem = std::move(why);
    return false;
  };
  if (problem) *problem = ReadProblem();
  try {
    StreamReader reader(file.readStream(streamName));
    Read(reader, path);
    return true;
  } catch (const SystemReadError&) {
    return failed(file.problem());
  } catch (const MemoryError&) {
    if (!problem) throw;  // not a fault of the file: left to the caller
    return failed(ReadProblem::ofSystem(ENOMEM));
  } catch (const StreamError& e) {
    return failed(ReadProblem::ofDamage(QString::fromUtf8(e.what())));
  } catch (const std::bad_alloc&) {  // the system's memory (text of the code page), not the file
    if (!problem) throw MemoryError("out of memory");
    return failed(ReadProblem::ofSystem(ENOMEM));
  } catch (const std::system_error& e) {
    if (!problem) throw;
    return failed(ReadProblem::ofSystem(e.code().value()));
  }
}

QString CPassport::SummaryText() const {
  return formatNumbers(
      strings::kPassportSummary,
      {sampleName, volume, dilution, norm,
       timeText(samplingTime, kSamplingTimePattern, "--.--.--   --:--"), samplingPoint,
       operatorName, method, duration, static_cast<long long>(seriesNumber),
       timeText(analysisTime, kAnalysisTimePattern, "--.--.--   --:--:--"), eluent, reagent,
       comment.left(kSummaryCommentLength)});
}

}  // namespace mirelka
