#pragma once

#include "viewer/ChromatogramLoad.h"
#include "viewer/Decimation.h"

#include <QChart>
#include <QColor>
#include <QList>
#include <QPointF>

#include <memory>
#include <vector>

class QAreaSeries;
class QLineSeries;
class QValueAxis;

namespace mirelka::viewer {

class PeakMarks;
class TraceLayer;

// The part of the plane the plot shows: time on the horizontal axis, signal on the
// vertical one.
struct PlotRange {
  double timeFrom = 0.0, timeTo = 1.0;
  double signalFrom = 0.0, signalTo = 1.0;
  bool operator==(const PlotRange&) const = default;
};

// One chromatogram on the chart: its data, the index that decimates its signal, and how it
// is drawn (colour, shown or hidden, and the scale and offset of its values on the chart).
struct ChartTrace {
  std::shared_ptr<const LoadedChromatogram> data;
  MinMaxIndex index;
  // The points drawn (chart values, decimated to the plot's columns). The chart draws them
  // itself, over the windows: a series of the chart's own would be stroked into an outline
  // for hit tests at every change of the range, which costs more than the drawing.
  QLineSeries* series = nullptr;
  QLineSeries* legendEntry = nullptr;  // the trace's entry in the legend (no points)
  QColor colour;
  bool visible = true;
  double scale = 1.0;   // chart value = sample × scale + offset
  double offset = 0.0;
  double low = 0.0, high = 0.0;  // the lowest and highest finite sample (high < low: none)
  double normaliser = 1.0;       // the value its highest peak's apex has

  SampledSignal signal() const;
  double toChart(double value) const { return value * scale + offset; }
};

// A chromatogram as a chart: the signal against time, each peak's window shaded between
// the signal and the baseline the computation used, the baseline itself as a segment,
// and at each retention time a mark with the peak's name. The signal is decimated to the
// plot's pixel columns (lowest and highest sample of each column) whenever the visible
// range or the plot's width changes, so a long signal draws as fast as a short one.
//
// Several chromatograms can lie on one chart (an overlay): each trace has its own colour
// and a legend entry naming file and sample (a click on it hides or shows the trace); the
// windows, baselines and marks are those of the current trace. "Смещение" stacks the traces,
// trace i raised by i × offsetStep(): half the height of the tallest trace shown in the time
// range in view, measured when the offset is switched on (or the scaling changes, or a trace
// is added), so the stack suits what the operator is looking at. "Нормировать" scales each
// trace so that the apex of its highest peak lies at 100. Either keeps the time range in
// view and fits the signal range to the traces there.
class ChromatogramChart : public QChart {
  Q_OBJECT

 public:
  explicit ChromatogramChart(QGraphicsItem* parent = nullptr);
  ~ChromatogramChart() override;

  // One chromatogram alone on the chart (nullptr: none).
  void setChromatogram(std::shared_ptr<const LoadedChromatogram> data);
  // Another chromatogram on the chart; returns its trace's index. The current trace stays.
  int addChromatogram(std::shared_ptr<const LoadedChromatogram> data);
  // The current trace's chromatogram (null when there is none).
  const LoadedChromatogram* chromatogram() const;
  int peakCount() const;

  // --- the traces ---------------------------------------------------------------------
  int traceCount() const { return static_cast<int>(traces_.size()); }
  const ChartTrace& trace(int index) const { return traces_[static_cast<std::size_t>(index)]; }
  // The legend's text of a trace: the file's name and the sample.
  QString traceName(int index) const;
  void setTraceVisible(int index, bool visible);
  // The trace whose peaks, windows and baselines are drawn (and whose peaks are selected).
  int currentTrace() const { return current_; }
  void setCurrentTrace(int index);
  bool offsetMode() const { return offsetMode_; }
  void setOffsetMode(bool on);
  bool normalised() const { return normalised_; }
  void setNormalised(bool on);
  // The distance between stacked traces (0 with the offset off).
  double offsetStep() const { return offsetStep_; }

  // The range that shows the whole chromatogram (every shown trace), and the one shown now.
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

  // The series behind the picture (one window and one baseline per peak of the current
  // trace, in the file's order; nullptr for a peak beyond kPeakSeriesLimit peaks, whose
  // windows are allWindowsSeries), and the number of pixel columns the signals were
  // decimated to.
  QLineSeries* signalSeries() const;  // the current trace's
  QAreaSeries* windowSeries(int peak) const;
  QLineSeries* baselineSeries(int peak) const;
  QAreaSeries* allWindowsSeries() const { return allWindows_.area; }
  int decimationColumns() const { return columns_; }
  QValueAxis* timeAxis() const { return timeAxis_; }
  QValueAxis* signalAxis() const { return signalAxis_; }

  // The current trace's signal as the plot reads it (raw values), a value of it as the
  // chart draws it, and whether the trace is shown.
  SampledSignal sampledSignal() const;
  double toChart(double value) const;
  bool currentTraceShown() const;

 signals:
  void visibleRangeChanged();
  // Traces were added, shown or hidden, or the current one changed.
  void tracesChanged();

 private:
  struct PeakSeries {
    QAreaSeries* area = nullptr;
    QLineSeries* upper = nullptr;
    QLineSeries* lower = nullptr;
    QLineSeries* baseline = nullptr;
  };

  void rebuildSeries();
  void updateLegend();
  // The traces' scales and offsets; `measure`: the offset step measured afresh in the range
  // in view.
  void updateTransforms(bool measure);
  // The signal range fitted to the traces shown in the time range in view.
  void fitSignalToView();
  void computeFullRange();
  void updateSeries();
  void updateTicks(const PlotRange& range);
  void styleSeries(int index);
  bool manyPeaks() const { return !peakSeries_.empty() ? false : allWindows_.area != nullptr; }

  std::vector<ChartTrace> traces_;
  int current_ = -1;
  bool offsetMode_ = false;
  bool normalised_ = false;
  double offsetStep_ = 0.0;
  QValueAxis* timeAxis_ = nullptr;
  QValueAxis* signalAxis_ = nullptr;
  std::vector<PeakSeries> peakSeries_;
  PeakSeries allWindows_;                  // many peaks: every window, one series
  PeakSeries selectedWindow_;              // many peaks: the selected peak's window
  std::vector<int> byStart_;               // many peaks: the peaks in the order of their start
  PeakMarks* marks_ = nullptr;
  TraceLayer* layer_ = nullptr;
  PlotRange full_;
  int highlighted_ = -1;
  int columns_ = 0;
  bool settingRange_ = false;
};

}  // namespace mirelka::viewer
