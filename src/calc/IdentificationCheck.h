#pragma once

#include "chromatogram/CPeeksTable.h"

#include <QString>

#include <vector>

namespace mirelka {

// The identification check of a day's chromatograms: the calculation trusts the names the
// chromatography data system gave the peaks, so a peak named at the wrong place changes a
// result with nothing to see. For every component name found in the files (names compared
// as the calculation compares them), the retention time of its peak in each file, the
// median over the files, and each file's deviation from that median; a deviation beyond a
// threshold, or a file with two peaks of one name (the calculation counts both), is flagged,
// and a name found in some files but not in others is marked missing.

// The threshold the check starts with: a deviation above 2 % of the median is flagged.
inline constexpr double kDefaultIdentificationThreshold = 2.0;

// One name in one file.
struct IdCheckEntry {
  int peaks = 0;                  // peaks of the name in the file; 0: the name is absent
  int peakIndex = -1;             // the first of them (its index in the file's peak table)
  double retentionTime = 0.0;     // the first one's retention time, minutes (as dump shows it)
  double deviation = 0.0;         // retentionTime − median, minutes; not a number when either is
  double deviationPercent = 0.0;  // the deviation in per cent of the median
  bool flagged = false;           // beyond the threshold, two peaks, or a time that is no number

  bool present() const { return peaks > 0; }
  bool twice() const { return peaks > 1; }
};

// One component name across the files.
struct IdCheckComponent {
  QString name;                      // as first met (files in order, each file's peaks in order)
  std::vector<IdCheckEntry> entries;  // one per file, in the files' order
  double median = 0.0;               // of the finite retention times; not a number when there is none
  bool missing = false;              // present in some files, absent from others

  bool flagged() const;  // some file flagged
};

struct IdentificationCheck {
  double threshold = kDefaultIdentificationThreshold;  // per cent, as used
  int fileCount = 0;
  // In the order of their median retention time (names without one last), names with the
  // same median in the order first met.
  std::vector<IdCheckComponent> components;

  // How many cells are flagged, and how many names are missing somewhere.
  int flaggedCount() const;
  int missingCount() const;
};

// The check of the peak tables of several files, in the order given. A peak whose name is
// empty or only blanks names no component and is left out. A threshold that is no finite
// number at or above 0 counts as the default.
IdentificationCheck checkIdentification(const std::vector<const std::vector<PeakRecord>*>& files,
                                        double thresholdPercent = kDefaultIdentificationThreshold);

}  // namespace mirelka
