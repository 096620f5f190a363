#pragma once

#include "chromatogram/CChmFile.h"

#include <QString>

namespace mirelka::viewer {

// How much of a file the viewer could read.
enum class LoadStatus {
  Complete,         // the whole chromatogram
  Partial,          // the file is damaged: what could be read is kept and shown
  NotChromatogram,  // nothing could be read: a missing file, another kind of file
};

// One chromatogram as the viewer shows it. The signal's time axis is usable (a step that
// is positive and finite): a damaged axis is replaced by sample numbers and `problem`
// says so.
struct LoadedChromatogram {
  QString path;
  CChmFile file;
  LoadStatus status = LoadStatus::NotChromatogram;
  QString problem;  // for Partial and NotChromatogram: one sentence for the operator
  bool timeInSamples = false;  // the time axis counts samples, not minutes
};

// The largest signal value the plot shows. A signal with a value beyond it (a damaged
// stream: no detector gives it) is shown as a flat line at 0, and `problem` says so.
inline constexpr double kMaxShownSignal = 1e15;

// Reads a chromatogram file for viewing.
LoadedChromatogram loadChromatogram(const QString& path);

// The text that ends the name of the time axis and of time values: the file's time axis
// is in minutes.
inline constexpr const char16_t* kTimeUnit = u"мин";

}  // namespace mirelka::viewer
