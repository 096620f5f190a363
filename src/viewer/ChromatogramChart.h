#pragma once

#include "viewer/ChromatogramLoad.h"
#include "viewer/Decimation.h"

#include <QChart>
#include <QList>
#include <QPointF>

#include <memory>
#include <vector>

class QAreaSeries;
class QLineSeries;
class QValueAxis;

namespace mirelka::viewer {

class PeakMarks;

// The part of the plane the plot shows: time on the horizontal axis, signal on the
// vertical one.
struct PlotRange {
  double timeFrom = 0.0, timeTo = 1.0;
  double signalFrom = 0.0, signalTo = 1.0;
  bool operator==(const PlotRange&) const = default;
};

// A chromatogram as a chart: the signal against time, each peak's window shaded between
// the signal and the baseline the computation used, the baseline itself as a segment,
// and at each retention time a mark with the peak's name. The signal is decimated to the
// plot's pixel columns (lowest and highest sample of each column) whenever the visible
// range or the plot's width changes, so a long signal draws as fast as a short one.
class ChromatogramChart : public QChart {
  Q_OBJECT

 public:
  explicit ChromatogramChart(QGraphicsItem* parent = nullptr);
  ~ChromatogramChart() override;

  void setChromatogram(std::shared_ptr<const LoadedChromatogram> data);
  const LoadedChromatogram* chromatogram() const { return data_.get(); }
  int peakCount() const;

  // The range that shows the whole chromatogram, and the one shown now.
  PlotRange fullRange() const { return full_; }
  PlotRange visibleRange() const;
  void setVisibleRange(PlotRange range);
  void resetRange() { setVisibleRange(full_); }
  // Zooms around a point of the plane by a factor per axis (below 1 magnifies).
  void zoomAround(QPointF value, double timeFactor, double signalFactor);
  void panBy(double dt, double dy);

  // The peak whose window holds time t (the narrowest, when windows nest); -1 for none.
  int peakAtTime(double t) const;
  // Marks one peak (or none, with -1) as the selected one.
  void setHighlightedPeak(int index);
  int highlightedPeak() const { return highlighted_; }
  // Moves and, when needed, widens the visible range so that the peak's window and apex
  // are in view; nothing when they already are.
  void bringPeakIntoView(int index);

  // Up to this many peaks each has its own window and baseline series; beyond it (a file
  // may announce any number) all windows are one series, the selected one's its own, and
  // the baselines are drawn with the marks, so the work stays linear in the peaks.
  static constexpr int kPeakSeriesLimit = 64;
  // The most ticks an axis gets, whatever its range.
  static constexpr int kMaxTicks = 100;

  // The series behind the picture (one window and one baseline per peak, in the file's
  // order; nullptr for a peak beyond kPeakSeriesLimit peaks, whose windows are
  // allWindowsSeries), and the number of pixel columns the signal was decimated to.
  QLineSeries* signalSeries() const { return signal_; }
  QAreaSeries* windowSeries(int peak) const;
  QLineSeries* baselineSeries(int peak) const;
  QAreaSeries* allWindowsSeries() const { return allWindows_.area; }
  int decimationColumns() const { return columns_; }
  QValueAxis* timeAxis() const { return timeAxis_; }
  QValueAxis* signalAxis() const { return signalAxis_; }

  // The signal as the plot reads it.
  SampledSignal sampledSignal() const;

 signals:
  void visibleRangeChanged();

 private:
  struct PeakSeries {
    QAreaSeries* area = nullptr;
    QLineSeries* upper = nullptr;
    QLineSeries* lower = nullptr;
    QLineSeries* baseline = nullptr;
  };

  void clearSeries();
  void computeFullRange();
  void updateSeries();
  void updateTicks(const PlotRange& range);
  void styleSeries(int index);
  bool manyPeaks() const { return !peakSeries_.empty() ? false : allWindows_.area != nullptr; }

  std::shared_ptr<const LoadedChromatogram> data_;
  QLineSeries* signal_ = nullptr;
  QValueAxis* timeAxis_ = nullptr;
  QValueAxis* signalAxis_ = nullptr;
  std::vector<PeakSeries> peakSeries_;
  PeakSeries allWindows_;                  // many peaks: every window, one series
  PeakSeries selectedWindow_;              // many peaks: the selected peak's window
  std::vector<int> byStart_;               // many peaks: the peaks in the order of their start
  PeakMarks* marks_ = nullptr;
  PlotRange full_;
  int highlighted_ = -1;
  int columns_ = 0;
  bool settingRange_ = false;
};

}  // namespace mirelka::viewer
