#pragma once

// Drawing a chromatogram's plot into a picture file without a window. This header uses
// QtCore types only, so the command-line tool can call it from its GUI-free sources.

#include <QCoreApplication>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace mirelka::viewer {

enum class PlotFormat { Png, Svg };

// The default picture size, and the largest one drawn (a bound on the memory a picture
// takes).
inline constexpr QSize kDefaultPlotSize(1200, 600);
inline constexpr int kMinPlotSide = 200;
inline constexpr int kMaxPlotSide = 10000;

struct PlotOutcome {
  bool drawn = false;     // the picture was written
  bool complete = false;  // the chromatogram was read completely
  QString message;        // why nothing was drawn (a file that could not be written: the
                          // operator's message in Russian), or what is missing from the picture
};

// Reads the chromatogram at `path` and draws its plot (the same picture as the viewer's,
// with the file name and sample as its title, elided to the picture's width) into `out`. A damaged file is drawn with
// what could be read (complete false); a file with no chromatogram is not drawn. The picture
// is written whole or not at all: on a full disk or onto a read-only file the earlier file
// stays and drawn is false. Needs
// the application object of makeDrawingApplication (or any QApplication).
PlotOutcome drawPlotFile(const QString& path, const QString& out, PlotFormat format, QSize size = kDefaultPlotSize);

// How several chromatograms lie on one chart (the viewer's "Смещение" and "Нормировать").
struct OverlayOptions {
  bool offset = false;
  bool normalise = false;
};

// Several chromatograms on one chart, as the viewer lays them over each other: each its
// own colour, the legend naming file and sample, the first file's peak windows. The title
// names the files. A file with no chromatogram is left out (complete false, the message
// names it); when no file holds one, nothing is drawn. One file is drawn as drawPlotFile
// draws it (with the options applied).
PlotOutcome drawPlotFiles(const QStringList& paths, const QString& out, PlotFormat format,
                          QSize size = kDefaultPlotSize, OverlayOptions options = {});

// The application object for drawing without a display: a widget application on Qt's
// offscreen platform.
std::unique_ptr<QCoreApplication> makeDrawingApplication(int& argc, char** argv);

}  // namespace mirelka::viewer
