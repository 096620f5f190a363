// The viewer's speed: decimating a signal to the plot's columns, and one full redraw of
// the plot (decimation, series update, drawing into an image) after a change of the
// visible range, for 10^4, 10^5 and 10^6 samples; the same redraw of an overlay of 10
// traces of 10^6 samples each (goal: one frame, 16 ms); and a chromatogram of 10^3 to 10^4
// peaks set and drawn.
#include "viewer/ChromatogramPlot.h"
#include "viewer/Decimation.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QLineSeries>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace mirelka;
using namespace mirelka::viewer;

// A 15-minute run of n samples with 12 peaks on a noisy, drifting baseline.
std::shared_ptr<LoadedChromatogram> makeChromatogram(std::size_t n, std::uint32_t seed = 12345) {
  auto data = std::make_shared<LoadedChromatogram>();
  data->status = LoadStatus::Complete;
  CLattice& s = data->file.signal;
  s.startTime = 0.0;
  s.step = 15.0 / static_cast<double>(n);
  s.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = s.startTime + s.step * static_cast<double>(i);
    seed = seed * 1664525u + 1013904223u;
    double y = 1.0 + 0.05 * t + 0.02 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5);
    for (int k = 0; k < 12; ++k) y += (300.0 / (k + 1)) * std::exp(-0.5 * std::pow((t - 1.0 - 1.1 * k) / 0.05, 2));
    s.samples[i] = static_cast<float>(y);
  }
  for (int k = 0; k < 12; ++k) {
    PeakRecord p;
    p.ordinal = k;
    p.name = QStringLiteral("пик %1").arg(k + 1);
    p.startTime = 0.8 + 1.1 * k;
    p.endTime = 1.2 + 1.1 * k;
    p.ComputeMetrics(s);
    data->file.peaks.peaks.push_back(p);
  }
  return data;
}

void BM_Decimation(benchmark::State& state) {
  const auto data = makeChromatogram(static_cast<std::size_t>(state.range(0)));
  const CLattice& s = data->file.signal;
  const SampledSignal signal{s.samples.data(), s.samples.size(), s.startTime, s.step};
  for (auto _ : state) {
    QList<QPointF> points = decimateRange(signal, 0.0, 15.0, 1100);
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Decimation)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One frame of zooming: the range changes (alternately the whole run and a part of it)
// and the plot is drawn into a 1200×600 image.
void BM_Redraw(benchmark::State& state) {
  ChromatogramPlot plot;
  plot.setAttribute(Qt::WA_DontShowOnScreen);
  plot.resize(1200, 600);
  ChromatogramChart* chart = plot.plotChart();
  chart->setChromatogram(makeChromatogram(static_cast<std::size_t>(state.range(0))));
  plot.show();
  QApplication::processEvents();
  QImage image(1200, 600, QImage::Format_ARGB32_Premultiplied);
  const PlotRange full = chart->fullRange();
  PlotRange part = full;
  part.timeFrom = 2.0;
  part.timeTo = 9.0;
  bool whole = false;
  for (auto _ : state) {
    whole = !whole;
    chart->setVisibleRange(whole ? full : part);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    plot.scene()->render(&painter, QRectF(0, 0, 1200, 600), plot.sceneRect());
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_Redraw)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_DecimationIndexed(benchmark::State& state) {
  const auto data = makeChromatogram(static_cast<std::size_t>(state.range(0)));
  const CLattice& s = data->file.signal;
  const SampledSignal signal{s.samples.data(), s.samples.size(), s.startTime, s.step};
  const MinMaxIndex index(signal);
  for (auto _ : state) {
    QList<QPointF> points = index.decimateRange(signal, 0.0, 15.0, 1100);
    benchmark::DoNotOptimize(points.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecimationIndexed)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One frame of zooming an overlay: 10 traces of 10^6 samples each (different noise, each
// raised a little), the range changing alternately between the whole run and a part of it,
// the plot drawn into a 1200×600 image. With Arg 1 the traces are stacked ("Смещение").
void BM_RedrawTraces(benchmark::State& state) {
  constexpr int kTraces = 10;
  constexpr std::size_t kSamples = 1'000'000;
  ChromatogramPlot plot;
  plot.setAttribute(Qt::WA_DontShowOnScreen);
  plot.resize(1200, 600);
  ChromatogramChart* chart = plot.plotChart();
  for (int k = 0; k < kTraces; ++k) {
    auto data = makeChromatogram(kSamples, 12345 + 7919 * static_cast<std::uint32_t>(k));
    for (float& v : data->file.signal.samples) v += 2.0f * static_cast<float>(k);
    data->path = QStringLiteral("trace%1.stg").arg(k);
    if (k == 0) chart->setChromatogram(data);
    else chart->addChromatogram(data);
  }
  chart->setOffsetMode(state.range(0) != 0);
  plot.show();
  QApplication::processEvents();
  chart->resetRange();
  QImage image(1200, 600, QImage::Format_ARGB32_Premultiplied);
  const PlotRange full = chart->fullRange();
  PlotRange part = full;
  part.timeFrom = 2.0;
  part.timeTo = 9.0;
  bool whole = false;
  const int part_ = static_cast<int>(state.range(1));  // 0 both, 1 the range change only, 2 the drawing only
  for (auto _ : state) {
    whole = !whole;
    if (part_ != 2) chart->setVisibleRange(whole ? full : part);
    if (part_ == 1) continue;
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    plot.scene()->render(&painter, QRectF(0, 0, 1200, 600), plot.sceneRect());
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["traces"] = chart->traceCount();
  state.counters["points"] = static_cast<double>(chart->trace(0).series->count());
}
BENCHMARK(BM_RedrawTraces)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({0, 2})->Unit(benchmark::kMillisecond);

// A damaged file may announce any number of peaks: setting a chromatogram with that many
// peaks and drawing it once (windows, baselines, marks and names) must stay linear in them.
// 100,000 samples; peaks of 0.001 min side by side, each with a name.
void BM_ManyPeaks(benchmark::State& state) {
  auto data = makeChromatogram(100'000);
  std::vector<PeakRecord>& peaks = data->file.peaks.peaks;
  peaks.clear();
  const int n = static_cast<int>(state.range(0));
  const double width = 14.0 / n;
  for (int k = 0; k < n; ++k) {
    PeakRecord p;
    p.ordinal = k;
    p.name = QStringLiteral("компонент %1").arg(k + 1);
    p.startTime = 0.5 + width * k;
    p.endTime = p.startTime + width;
    p.ComputeMetrics(data->file.signal);
    peaks.push_back(p);
  }
  ChromatogramPlot plot;
  plot.setAttribute(Qt::WA_DontShowOnScreen);
  plot.resize(1200, 600);
  plot.show();
  QApplication::processEvents();
  QImage image(1200, 600, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    ChromatogramChart* chart = plot.plotChart();
    chart->setChromatogram(data);
    chart->resetRange();
    image.fill(Qt::white);
    QPainter painter(&image);
    plot.scene()->render(&painter, QRectF(0, 0, 1200, 600), plot.sceneRect());
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ManyPeaks)->Arg(1'000)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
