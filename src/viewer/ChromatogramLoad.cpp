#include "viewer/ChromatogramLoad.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace mirelka::viewer {

namespace {

// The first eight bytes of every compound file (the container of .stg files).
constexpr unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool hasCompoundSignature(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(8);
  return head.size() == 8 && std::equal(head.begin(), head.end(), std::begin(kCompoundSignature),
                                        [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

}  // namespace

LoadedChromatogram loadChromatogram(const QString& path) {
  LoadedChromatogram result;
  result.path = path;
  const QFileInfo info(path);
  if (!info.exists()) {
    result.problem = QStringLiteral("Файл не найден.");
    return result;
  }
  if (!info.isFile()) {
    result.problem = QStringLiteral("Это не файл, а папка или устройство.");
    return result;
  }
  if (!hasCompoundSignature(path)) {
    result.problem = QStringLiteral("Файл не является хроматограммой: в нём нет данных хроматографа.");
    return result;
  }
  ReadProblem problem;
  const bool complete = result.file.Open(path, &problem) == 1;
  const bool anything = !result.file.signal.samples.empty() || !result.file.peaks.peaks.empty();
  if (problem.system()) {
    // The system could not read it: the file is not to blame, and what was read is no
    // picture of it.
    result.file = CChmFile();
    result.problem = QStringLiteral("Не удалось прочитать файл: %1.").arg(problem.reason);
    return result;
  }
  if (complete) {
    result.status = LoadStatus::Complete;
  } else if (anything) {
    result.status = LoadStatus::Partial;
    result.problem = QStringLiteral("Файл повреждён и прочитан не полностью: показано то, что удалось прочитать.");
  } else {
    result.problem = QStringLiteral("Из файла не удалось прочитать хроматограмму: он повреждён или содержит другие данные.");
    return result;
  }
  CLattice& s = result.file.signal;
  // Values no instrument gives (a damaged stream) are beyond what the plot shows: the
  // signal is drawn as a flat line at 0, and the warning bar says so.
  const bool absurd = std::any_of(s.samples.begin(), s.samples.end(),
                                  [](float v) { return std::isfinite(v) && std::abs(v) > kMaxShownSignal; });
  if (absurd) {
    std::fill(s.samples.begin(), s.samples.end(), 0.0f);
    const QString note = QStringLiteral("Значения сигнала в файле недостоверны: сигнал показан прямой линией.");
    result.problem = result.problem.isEmpty() ? note : result.problem + u' ' + note;
  }
  if (!(s.step > 0.0) || !std::isfinite(s.step) || !std::isfinite(s.startTime) ||
      !std::isfinite(s.startTime + s.step * static_cast<double>(s.samples.size()))) {
    s.startTime = 0.0;
    s.step = 1.0;
    result.timeInSamples = true;
    const QString note = QStringLiteral("Ось времени в файле повреждена: время показано в номерах точек.");
    result.problem = result.problem.isEmpty() ? note : result.problem + u' ' + note;
  }
  return result;
}

}  // namespace mirelka::viewer
