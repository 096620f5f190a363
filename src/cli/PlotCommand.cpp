// mirelka-cli plot FILE... --png OUT | --svg OUT [--size WxH] [--offset] [--normalise]: a
// chromatogram's plot drawn without a window, as the viewer shows it; several files on one
// chart.

#include "cli/Cli.h"

#if MIRELKA_CLI_CAN_PLOT
#include "viewer/PlotExport.h"
#endif

#include <QStringList>

#include <optional>

namespace mirelka::cli {

namespace {

// The side limits are constants of the viewer's header, which is included only in builds that can
// plot. The other build therefore describes the option without a range.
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

// The arguments are checked in full before the build-dependent part, so a usage error gets the
// same message and status whether or not this build can draw.
int runPlot(const QStringList& args, Io& io) {
  CommandLine line(
      QStringLiteral("plot"),
      QStringLiteral("Draws a chromatogram as the viewer shows it, without a display, into a PNG or SVG file: for "
                     "reports, laboratory systems and web pages. Several files are laid over each other on one "
                     "chart, as the viewer lays them: each its own colour, a legend naming file and sample, the "
                     "first file's peak windows. Exit status: 0 on success, 1 when a file could not be read "
                     "completely (what was read is still drawn) or is no chromatogram (the others are still drawn), "
                     "2 for a usage error."));
  // --png and --svg share one rule: one of them, once.
  line.addOption({.name = QStringLiteral("png"),
                  .valueName = QStringLiteral("OUT"),
                  .description = QStringLiteral("Writes the picture as PNG."),
                  .repeatable = true,
                  .needs = QStringLiteral("needs a file name")});
  // Both output options are repeatable so that a second one reaches the loop over the occurrences
  // below, where one message covers every wrong combination.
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
  line.addOption({.name = QStringLiteral("offset"),
                  .description = QStringLiteral("Stacks the chromatograms, each raised by a tenth of the largest "
                                                "one's extent above the one before (the viewer's \"Смещение\").")});
  line.addOption({.name = QStringLiteral("normalise"),
                  .description = QStringLiteral("Scales each chromatogram so that the apex of its highest peak lies "
                                                "at 100 (the viewer's \"Нормировать\").")});
  line.addPositional(QStringLiteral("FILE"), QStringLiteral("The chromatogram files (.stg), one or more."));
  if (const std::optional<int> status = line.parse(args, io)) return *status;

  // `format` also serves as the sign that an output was already given. "--png a --svg b" and
  // "--png a --png b" both stop at the second occurrence, because `format` is no longer empty by
  // then.
  QString out, format;
  for (const CommandLine::Occurrence& given : line.occurrences()) {
    // The occurrences include the other options as well, and those must not touch `format` or
    // `out`.
    if (given.name != QStringLiteral("png") && given.name != QStringLiteral("svg")) continue;
    if (!format.isEmpty()) return line.usageError(io, QStringLiteral("give one of --png and --svg, once"));
    format = given.name;
    out = given.value;
  }
  const QStringList files = line.positional();
  if (files.isEmpty()) return line.usageError(io, QStringLiteral("no file given"));
  for (const QString& file : files)
    if (file.isEmpty()) return line.usageError(io, QStringLiteral("an empty file name"));
  // The files as the messages name them.
  QStringList quoted;
  for (const QString& file : files) quoted << u'\'' + printable(file) + u'\'';
  const QString path = quoted.join(QStringLiteral(", "));
  // This comes after the file checks, so a call with neither files nor an output is told about the
  // files first.
  if (format.isEmpty()) return line.usageError(io, QStringLiteral("give --png OUT or --svg OUT"));
  int width = 0, height = 0;
  // The call is made whether or not --size was given, so the default size comes from it too; the
  // zeros above are only starting values.
  if (const std::optional<int> status = line.readPictureSize(io, width, height)) return *status;
#if MIRELKA_CLI_CAN_PLOT
  using namespace mirelka::viewer;
  // The command line and the viewer each have their own limits. If only one pair is changed, the
  // build stops here, instead of a size passing the first check and failing the second.
  static_assert(kMinPlotSide == CommandLine::kMinPictureSide && kMaxPlotSide == CommandLine::kMaxPictureSide);
  const OverlayOptions options{.offset = line.isSet(QStringLiteral("offset")),
                               .normalise = line.isSet(QStringLiteral("normalise"))};
  // Png can stand for everything that is not "svg" because the loop above lets only the two names
  // into `format`, and an empty one has already returned. A third format would need its own case
  // here.
  const PlotOutcome outcome = drawPlotFiles(files, out, format == QStringLiteral("svg") ? PlotFormat::Svg : PlotFormat::Png,
                                            QSize(width, height), options);
  // This is tested before `complete`, since completeness matters only once there is a picture.
  if (!outcome.drawn) {
    // The three texts go into one arg() call, which replaces all markers in a single pass, so a
    // "%2" in a file name stays as it is. One file gives "'a.stg' was not drawn", two give
    // "'a.stg', 'b.stg' were not drawn".
    io.error(QStringLiteral("mirelka-cli: plot: %1 %2 not drawn: %3")
                 .arg(path, files.size() > 1 ? QStringLiteral("were") : QStringLiteral("was"), outcome.message));
    return kExitFailure;
  }
  if (!outcome.complete) {
    io.error(QStringLiteral("mirelka-cli: plot: %1 could not be read completely; drawn is what was read (%2)")
                 .arg(files.size() > 1 ? QStringLiteral("not every one of ") + path : path, outcome.message));
    // The picture exists at this point, yet the status is 1, so that a script notices that data is
    // lacking from it.
    return kExitFailure;
  }
  return kExitOk;
#else
  // Reached only with valid arguments, so the status is 1, a failure, and not 2, a usage error.
  io.error(QStringLiteral("mirelka-cli: plot: drawing is not available in this build (built without the desktop part)"));
  return kExitFailure;
#endif
}

}  // namespace mirelka::cli
