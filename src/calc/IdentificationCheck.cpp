/*
 * Compares the retention times that peaks of the same name have in several files. A first pass
 * gathers one component per name, with one entry per file; the second can start only then, as each
 * deviation is measured from the median over all the files. Sorting comes last, since the
 * positions kept in the name index would no longer fit after a reordering. The counts are taken
 * from the finished result on demand.
 */
#include "calc/IdentificationCheck.h"

#include "platform/Names.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirelka {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double median(std::vector<double> values) {
  if (values.empty()) return kNaN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // Halving before adding keeps two huge times from overflowing: 4.0 and 4.4 give 2.0 + 2.2 = 4.2.
  return n % 2 == 1 ? values[n / 2] : values[n / 2 - 1] / 2 + values[n / 2] / 2;
}

}  // namespace

bool IdCheckComponent::flagged() const {
  return std::any_of(entries.begin(), entries.end(), [](const IdCheckEntry& e) { return e.flagged; });
}

int IdentificationCheck::flaggedCount() const {
  int n = 0;
  for (const IdCheckComponent& c : components)
    for (const IdCheckEntry& e : c.entries) n += e.flagged;
  return n;
}

int IdentificationCheck::missingCount() const {
  return static_cast<int>(std::count_if(components.begin(), components.end(),
                                        [](const IdCheckComponent& c) { return c.missing; }));
}

IdentificationCheck checkIdentification(const std::vector<const std::vector<PeakRecord>*>& files,
                                        double thresholdPercent) {
  IdentificationCheck check;
  check.threshold = std::isfinite(thresholdPercent) && thresholdPercent >= 0 ? thresholdPercent
                                                                              : kDefaultIdentificationThreshold;
  check.fileCount = static_cast<int>(files.size());
  const std::size_t fileCount = files.size();

  // The names met so far, under their case-folded text (equal names fold alike; the
  // comparison itself decides).
  QHash<QString, std::vector<std::size_t>> byFolded;
  std::vector<IdCheckComponent>& components = check.components;
  for (std::size_t f = 0; f < fileCount; ++f) {
    if (files[f] == nullptr) continue;
    const std::vector<PeakRecord>& peaks = *files[f];
    for (std::size_t p = 0; p < peaks.size(); ++p) {
      const QString& name = peaks[p].name;
      if (name.trimmed().isEmpty()) continue;
      std::vector<std::size_t>& candidates = byFolded[name.toCaseFolded()];
      std::size_t index = components.size();
      for (std::size_t c : candidates)
        if (namesEqual(components[c].name, name)) index = c;
      if (index == components.size()) {
        candidates.push_back(index);
        IdCheckComponent component;
        component.name = name;
        // One entry for each file up front: a file without the name, or a null one, keeps a count
        // of 0 and makes the name missing.
        component.entries.resize(fileCount);
        components.push_back(std::move(component));
      }
      // Taken only after the push_back above, which may move the components.
      IdCheckEntry& entry = components[index].entries[f];
      if (entry.peaks++ == 0) {
        entry.peakIndex = static_cast<int>(p);
        entry.retentionTime = peaks[p].retentionTime;
      }
    }
  }

  for (IdCheckComponent& c : components) {
    std::vector<double> times;
    // Non-finite times stay out: a NaN would break the ordering std::sort relies on.
    for (const IdCheckEntry& e : c.entries)
      if (e.present() && std::isfinite(e.retentionTime)) times.push_back(e.retentionTime);
    c.median = median(std::move(times));
    for (IdCheckEntry& e : c.entries) {
      if (!e.present()) {
        c.missing = true;
        e.deviation = e.deviationPercent = kNaN;
        continue;
      }
      e.deviation = e.retentionTime - c.median;  // not a number when either is
      if (!std::isfinite(e.deviation)) {
        e.deviationPercent = kNaN;
        e.flagged = true;  // a peak without a usable time cannot be checked
      } else {
        // Per cent of the median's size; a median of 0 makes any deviation infinite.
        e.deviationPercent = e.deviation == 0 ? 0.0 : e.deviation / std::abs(c.median) * 100;
        // Times 5.0, 5.1 and 5.3 have the median 5.1: 5.3 lies 3.9 % off and is flagged at a
        // threshold of 2, while 5.0 at -1.96 % is not. A deviation equal to the threshold passes.
        e.flagged = std::abs(e.deviationPercent) > check.threshold;
      }
      if (e.twice()) e.flagged = true;  // the calculation counts every peak of the name
    }
  }
  // Names without a median last, the others by it; equal medians keep the order met.
  std::stable_sort(components.begin(), components.end(), [](const IdCheckComponent& a, const IdCheckComponent& b) {
    const bool aHas = std::isfinite(a.median), bHas = std::isfinite(b.median);
    if (aHas != bHas) return aHas;
    // A NaN median never reaches the <, so the order stays consistent: two names without a median
    // count as equal.
    return aHas && a.median < b.median;
  });
  return check;
}

}  // namespace mirelka
