// mirelka-cli plot FILE --png OUT | --svg OUT [--size WxH]: a chromatogram's plot drawn
// without a window, as the viewer shows it.

#include "cli/Cli.h"

#if MIRELKA_CLI_CAN_PLOT
#include "viewer/PlotExport.h"
#endif

#include <QStringList>

#include <optional>

namespace mirelka::cli {

namespace {

QString sizeDescription() {
#if MIRELKA_CLI_CAN_PLOT
  return QStringLiteral("The picture's size in pixels (default 1200x600, each side %1 to %2).")
      .arg(viewer::kMinPlotSide)
      .arg(viewer::kMaxPlotSide);
#else
  return QStringLiteral("The picture's size in pixels (default 1200x600).");
#endif
}

}  // namespace

int runPlot(const QStringList& args, Io& io) {
  CommandLine line(
      QStringLiteral("plot"),
      QStringLiteral("Draws a chromatogram as the viewer shows it, without a display, into a PNG or SVG file: for "
                     "reports, laboratory systems and web pages. Exit status: 0 on success, 1 when the file could "
                     "not be read completely (what was read is still drawn) or is no chromatogram, 2 for a usage "
                     "error."));
  // --png and --svg share one rule: one of them, once.
  line.addOption({.name = QStringLiteral("png"),
                  .valueName = QStringLiteral("OUT"),
                  .description = QStringLiteral("Writes the picture as PNG."),
                  .repeatable = true,
                  .needs = QStringLiteral("needs a file name")});
  line.addOption({.name = QStringLiteral("svg"),
                  .valueName = QStringLiteral("OUT"),
                  .description = QStringLiteral("Writes the picture as SVG."),
                  .repeatable = true,
                  .needs = QStringLiteral("needs a file name")});
  line.addOption({.name = QStringLiteral("size"),
                  .valueName = QStringLiteral("WxH"),
                  .description = sizeDescription(),
                  .emptyAllowed = true,
                  .needs = QStringLiteral("needs WxH")});
  line.addPositional(QStringLiteral("FILE"), QStringLiteral("The chromatogram file (.stg)."));
  if (const std::optional<int> status = line.parse(args, io)) return *status;

  QString out, format;
  for (const CommandLine::Occurrence& given : line.occurrences()) {
    if (given.name != QStringLiteral("png") && given.name != QStringLiteral("svg")) continue;
    if (!format.isEmpty()) return line.usageError(io, QStringLiteral("give one of --png and --svg, once"));
    format = given.name;
    out = given.value;
  }
  const QStringList files = line.positional();
  if (files.size() > 1) return line.usageError(io, QStringLiteral("only one file can be drawn"));
  const QString path = files.value(0);
  if (path.isEmpty()) return line.usageError(io, QStringLiteral("no file given"));
  if (format.isEmpty()) return line.usageError(io, QStringLiteral("give --png OUT or --svg OUT"));
  int width = 0, height = 0;
  if (const std::optional<int> status = line.readPictureSize(io, width, height)) return *status;
#if MIRELKA_CLI_CAN_PLOT
  using namespace mirelka::viewer;
  static_assert(kMinPlotSide == CommandLine::kMinPictureSide && kMaxPlotSide == CommandLine::kMaxPictureSide);
  const PlotOutcome outcome =
      drawPlotFile(path, out, format == QStringLiteral("svg") ? PlotFormat::Svg : PlotFormat::Png, QSize(width, height));
  if (!outcome.drawn) {
    io.error(QStringLiteral("mirelka-cli: plot: '%1' was not drawn: %2").arg(path, outcome.message));
    return kExitFailure;
  }
  if (!outcome.complete) {
    io.error(QStringLiteral("mirelka-cli: plot: '%1' could not be read completely; drawn is what was read (%2)")
                 .arg(path, outcome.message));
    return kExitFailure;
  }
  return kExitOk;
#else
  io.error(QStringLiteral("mirelka-cli: plot: drawing is not available in this build (built without the desktop part)"));
  return kExitFailure;
#endif
}

}  // namespace mirelka::cli
