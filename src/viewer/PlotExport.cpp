#include "viewer/PlotExport.h"
#include "viewer/ScenePicture.h"

#include "report/OutputFile.h"
#include "viewer/ChromatogramLoad.h"
#include "viewer/ChromatogramPlot.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace mirelka::viewer {

namespace {

// The chart's title for a picture `width` pixels wide: elided in the middle (the file name
// and the end stay readable) when the sample name makes it longer. No picture shows more
// letters than it has pixels across: the rest is never measured.
QString plotTitleText(const QString& title, const QFont& font, int width) {
  return QFontMetricsF(font).elidedText(title.left(kMaxPlotSide), Qt::ElideMiddle, std::max(width, 10));
}

}  // namespace

PlotOutcome drawPlotFile(const QString& path, const QString& out, PlotFormat format, QSize size) {
  return drawPlotFiles(QStringList{path}, out, format, size);
}

PlotOutcome drawPlotFiles(const QStringList& paths, const QString& out, PlotFormat format, QSize size,
                          OverlayOptions options) {
  PlotOutcome outcome;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    outcome.message = QStringLiteral("drawing needs a widget application");
    return outcome;
  }
  if (size.width() < kMinPlotSide || size.height() < kMinPlotSide || size.width() > kMaxPlotSide ||
      size.height() > kMaxPlotSide) {
    outcome.message = QStringLiteral("the picture size must lie between %1 and %2 pixels a side").arg(kMinPlotSide).arg(kMaxPlotSide);
    return outcome;
  }
  std::vector<std::shared_ptr<const LoadedChromatogram>> drawn;
  QStringList problems;
  outcome.complete = true;
  for (const QString& path : paths) {
    auto data = std::make_shared<LoadedChromatogram>(loadChromatogram(path));
    if (data->status != LoadStatus::Complete || !data->problem.isEmpty()) outcome.complete = false;
    if (!data->problem.isEmpty())
      problems << (paths.size() > 1 ? QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), data->problem)
                                    : data->problem);
    if (data->status != LoadStatus::NotChromatogram) drawn.push_back(std::move(data));
  }
  outcome.message = problems.join(QStringLiteral("; "));
  if (drawn.empty()) return outcome;

  ChromatogramPlot view;
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.setFrameShape(QFrame::NoFrame);
  view.resize(size);
  ChromatogramChart* chart = view.plotChart();
  QString title;
  if (drawn.size() == 1) {
    const LoadedChromatogram& data = *drawn.front();
    const QString sample = data.file.passport.sampleName.trimmed();
    title = QFileInfo(data.path).fileName();
    if (!sample.isEmpty()) title += QStringLiteral(" — ") + sample;
    if (data.status == LoadStatus::Partial) title += QStringLiteral(" (файл прочитан не полностью)");
  } else {
    QStringList names;
    for (const auto& data : drawn) names << QFileInfo(data->path).fileName();
    title = QStringLiteral("Хроматограмм: %1 — ").arg(drawn.size()) + names.join(QStringLiteral(", "));
  }
  QFont titleFont = chart->titleFont();
  titleFont.setPointSizeF(std::max(10.0, titleFont.pointSizeF() * 1.15));
  titleFont.setBold(true);
  chart->setTitleFont(titleFont);
  // A title as long as the picture is wide, whatever the length of the sample name.
  title = plotTitleText(title, titleFont, size.width() - 40);
  chart->setTitle(title);
  chart->setChromatogram(drawn.front());
  for (std::size_t i = 1; i < drawn.size(); ++i) chart->addChromatogram(drawn[i]);
  chart->setOffsetMode(options.offset);
  chart->setNormalised(options.normalise);
  view.show();
  QApplication::processEvents();
  chart->resetRange();  // after the layout, so the signal is decimated to the final width

  // The picture is made in memory, then written whole or not at all: a full disk or a
  // read-only file keeps the earlier picture.
  const QByteArray picture = scenePicture(view, size, format, title, QStringLiteral("Хроматограмма"));
  if (picture.isEmpty()) {
    outcome.message = QStringLiteral("the picture could not be made");
    return outcome;
  }
  if (const WriteOutcome written = writeFileWhole(out, picture); !written) {
    outcome.message = written.message;
    return outcome;
  }
  outcome.drawn = true;
  return outcome;
}

QByteArray scenePicture(QGraphicsView& view, QSize size, PlotFormat format, const QString& title,
                        const QString& description) {
  const QRectF target(QPointF(0, 0), QSizeF(size));
  QBuffer picture;
  picture.open(QIODevice::WriteOnly);
  if (format == PlotFormat::Png) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      view.scene()->render(&painter, target, view.sceneRect());
    }
    if (!image.save(&picture, "PNG")) return {};
  } else {
    QSvgGenerator svg;
    svg.setOutputDevice(&picture);
    svg.setSize(size);
    svg.setViewBox(target);
    svg.setTitle(title);
    svg.setDescription(description);
    QPainter painter;
    if (!painter.begin(&svg)) return {};
    painter.fillRect(target, Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    view.scene()->render(&painter, target, view.sceneRect());
    painter.end();
  }
  picture.close();
  return picture.data();
}

namespace {

QtMessageHandler g_nextHandler = nullptr;

// Where XDG_RUNTIME_DIR is unset (a service, a scheduled job, a remote shell without a
// session), Qt warns at start-up that it takes a folder of its own instead. Drawing without
// a display needs no runtime folder, and the tool's standard error is for what concerns its
// work: that one notice is dropped, everything else goes on as before.
void withoutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (g_nextHandler) {
    g_nextHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    std::fflush(stderr);
  }
}

}  // namespace

std::unique_ptr<QCoreApplication> makeDrawingApplication(int& argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  g_nextHandler = qInstallMessageHandler(withoutRuntimeFolderNotice);
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace mirelka::viewer
