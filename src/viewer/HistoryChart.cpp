/*
 * Renders the calibration history to a picture by laying out the ordinary charts widget off
 * screen, encoding it in memory and then writing the bytes, so an encoding failure leaves the
 * output file untouched.
 */
#include "viewer/HistoryChart.h"

#include "report/OutputFile.h"
#include "viewer/HistoryChartsView.h"
#include "viewer/ScenePicture.h"

#include <QApplication>

namespace mirelka::viewer {

bool drawHistoryChart(const CalibrationHistory& history, const QString& out, PlotFormat format, QSize size,
                      QString& problem) {
  // Widgets need a QApplication; a core or GUI-only application, or none at all, ends here.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    problem = QStringLiteral("drawing needs a widget application");
    return false;
  }
  HistoryChartsView view;
  // Must be set before show(), which then lays the view out without a visible window.
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(size);
  view.show();
  QApplication::processEvents();
  view.setHistory(history);  // laid out at the picture's size
  QApplication::processEvents();

  const QByteArray bytes =
      scenePicture(view, size, format, QStringLiteral("История градуировки"), QStringLiteral("История градуировки"));
  if (bytes.isEmpty()) {
    problem = QStringLiteral("the picture could not be encoded");
    return false;
  }
  const WriteOutcome written = writeFileWhole(out, bytes);
  if (!written) {
    problem = written.message;
    return false;
  }
  return true;
}

}  // namespace mirelka::viewer
