// The four streams of a chromatogram file.

#include "stgwrite/StgWrite.h"

#include "platform/CodePage.h"

#include <algorithm>

namespace mirelka::stgwrite {

namespace {

constexpr std::uint32_t kTableMagic1 = 0x125FFE11u;
constexpr std::uint32_t kTableMagic2 = 0xA2D28C45u;
constexpr std::uint32_t kPassportMagic = 0xE04561CCu;

constexpr int kLegacyRecordSize = 112;
constexpr int kLegacyNameSize = 32;
constexpr int kLegacyNextPeakOffset = 56;

void appendString(StreamBuilder& out, const QString& text, bool utf16) {
  if (utf16) out.utf16String(text);
  else out.ansiString(text);
}

void appendParams(StreamBuilder& out, const std::vector<Param>& params, bool utf16) {
  out.uint32(static_cast<std::uint32_t>(params.size()));
  for (const Param& p : params) {
    appendString(out, p.name, utf16);
    appendString(out, p.value, utf16);
  }
}

// One 112-byte record: end time, start time, concentration, the name as NUL-terminated
// 8-bit text in a 32-byte field (cut to 31 bytes), the link to the next peak, zeros.
QByteArray legacyRecord(const PeakInput& peak) {
  StreamBuilder record;
  record.float64(peak.endTime).float64(peak.startTime).float64(peak.concentration);
  QByteArray name = toAnsi(peak.name).left(kLegacyNameSize - 1);
  name.append(QByteArray(kLegacyNameSize - name.size(), '\0'));
  record.raw(name);
  record.int32(peak.nextPeak);
  record.raw(QByteArray(kLegacyRecordSize - kLegacyNextPeakOffset - 4, '\0'));
  Q_ASSERT(record.bytes().size() == kLegacyRecordSize);
  return record.bytes();
}

}  // namespace

QByteArray rawDataStream(const std::vector<float>& samples) {
  StreamBuilder out;
  for (const float s : samples) out.float32(s);
  return out.bytes();
}

QByteArray timeStream(float t0, float t1, float t2) {
  return StreamBuilder().float32(t0).float32(t1).float32(t2).bytes();
}

// Any version number is written as given, and the records follow the rules a reader applies
// to it: 0 gives 112-byte records; otherwise flags from 2 on, parameter lists from 3 on
// (so a rejected version such as 5 still has a complete body behind it).
QByteArray tableStream(int version, const std::vector<PeakInput>& peaks, const std::vector<Param>& tableParams,
                       bool utf16Names) {
  StreamBuilder out;
  out.uint32(kTableMagic1).uint32(kTableMagic2).int32(version).int32(static_cast<std::int32_t>(peaks.size()));
  for (const PeakInput& peak : peaks) {
    if (version == 0) {
      out.raw(legacyRecord(peak));
      continue;
    }
    out.float64(peak.startTime).float64(peak.endTime).float64(peak.concentration);
    appendString(out, peak.name, utf16Names);
    out.int32(peak.nextPeak);
    if (version >= 2) out.int32(peak.flags);
    if (version >= 3) appendParams(out, peak.params, utf16Names);
  }
  if (version >= 3) appendParams(out, tableParams, utf16Names);
  return out.bytes();
}

QByteArray legacyTableStream(const std::vector<PeakInput>& peaks) {
  QByteArray out;
  for (const PeakInput& peak : peaks) out.append(legacyRecord(peak));
  return out;
}

// A version outside 1..3 (a damaged stream) carries the fields of version 3.
QByteArray passportStream(const PassportInput& p, int version) {
  const int fields = (version >= 1 && version <= 3) ? version : 3;
  const bool u = p.utf16Strings;
  StreamBuilder out;
  out.uint32(kPassportMagic).int32(version);
  appendString(out, p.sampleName, u);
  appendString(out, p.extraText1, u);
  out.float64(p.volume).float64(p.dilution).float64(p.norm);
  out.time(p.samplingTime);
  appendString(out, p.samplingPoint, u);
  appendString(out, p.method, u);
  out.float64(p.duration);
  out.int32(p.channelCount).int32(p.seriesNumber).int32(p.isCalibration);
  appendString(out, p.operatorName, u);
  appendString(out, p.detector, u);
  appendString(out, p.column, u);
  out.int32(p.columnNumber);
  out.float64(p.columnDiameter).float64(p.columnLength).float64(p.grainSize).float64(p.columnTm);
  appendString(out, p.eluent, u);
  out.float64(p.eluentFlow).float64(p.eluentPressure).float64(p.eluentTemperature);
  appendString(out, p.reagent, u);
  out.float64(p.reagentFlow).float64(p.reagentPressure).float64(p.reagentTemperature);
  out.time(p.analysisTime);
  out.int32(p.databaseNumber);
  appendString(out, p.extraText2, u);
  appendString(out, p.comment, u);
  if (fields >= 2) appendString(out, p.samplingPlace, u);
  if (fields >= 3) out.float64(p.extraValue1).float64(p.extraValue2);
  return out.bytes();
}

std::vector<Stream> chromatogramStreams(const ChromatogramInput& plan) {
  // The time axis as the data system stores it: the times of the first three samples.
  const float t0 = plan.startTime;
  const float t1 = t0 + plan.step;
  const float t2 = t1 + plan.step;
  std::vector<Stream> all = {
      {QStringLiteral("Raw_data"), rawDataStream(plan.samples)},
      {QStringLiteral("Time"), timeStream(t0, t1, t2)},
      {QStringLiteral("Table"), tableStream(plan.tableVersion, plan.peaks, plan.tableParams)},
      {QStringLiteral("Passport"), passportStream(plan.passport, plan.passportVersion)},
  };
  std::vector<Stream> kept;
  for (Stream& s : all)
    if (std::find(plan.omit.begin(), plan.omit.end(), s.first) == plan.omit.end()) kept.push_back(std::move(s));
  return kept;
}

ChromatogramInput withAreas(const std::vector<PeakArea>& peaks) {
  ChromatogramInput plan;
  plan.samples.assign(peaks.size() * 4 + 3, 0.0f);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    plan.samples[4 * i + 2] = peaks[i].area;
    PeakInput p;
    p.startTime = 4.0 * i + 1;
    p.endTime = 4.0 * i + 3;
    p.concentration = peaks[i].concentration;
    p.name = peaks[i].name;
    plan.peaks.push_back(p);
  }
  return plan;
}

bool writeChromatogram(const QString& path, const ChromatogramInput& plan) {
  return writeWithGsf(path, chromatogramStreams(plan));
}

}  // namespace mirelka::stgwrite
