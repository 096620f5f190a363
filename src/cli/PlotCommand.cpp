// mirelka-cli plot FILE --png OUT | --svg OUT [--size WxH]: a chromatogram's plot drawn
// without a window, as the viewer shows it.

#include "cli/Cli.h"

#if MIRELKA_CLI_CAN_PLOT
#include "viewer/PlotExport.h"
#endif

#include <QRegularExpression>
#include <QStringList>

namespace mirelka::cli {

int runPlot(const QStringList& args, Io& io) {
  QString path, out, format;
  QString size;
  bool haveSize = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QStringLiteral("--png") || arg == QStringLiteral("--svg")) {
      if (!format.isEmpty()) return usageError(io, QStringLiteral("plot: give one of --png and --svg, once"));
      if (i + 1 >= args.size() || args[i + 1].isEmpty())
        return usageError(io, QStringLiteral("plot: %1 needs a file name").arg(arg));
      format = arg.mid(2);
      out = args[++i];
    } else if (arg == QStringLiteral("--size")) {
      if (haveSize) return usageError(io, QStringLiteral("plot: --size given twice"));
      if (i + 1 >= args.size()) return usageError(io, QStringLiteral("plot: --size needs WxH"));
      size = args[++i];
      haveSize = true;
    } else if (arg.startsWith(u'-') && arg.size() > 1) {
      return usageError(io, QStringLiteral("plot: unknown option '%1'").arg(arg));
    } else if (!path.isEmpty()) {
      return usageError(io, QStringLiteral("plot: only one file can be drawn"));
    } else {
      path = arg;
    }
  }
  if (path.isEmpty()) return usageError(io, QStringLiteral("plot: no file given"));
  if (format.isEmpty()) return usageError(io, QStringLiteral("plot: give --png OUT or --svg OUT"));
  int width = 1200, height = 600;
  if (haveSize) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})[xX]([0-9]{1,5})$"));
    const QRegularExpressionMatch m = pattern.match(size);
    if (!m.hasMatch()) return usageError(io, QStringLiteral("plot: --size must be WxH, such as 1200x600"));
    width = m.captured(1).toInt();
    height = m.captured(2).toInt();
  }
#if MIRELKA_CLI_CAN_PLOT
  using namespace mirelka::viewer;
  if (width < kMinPlotSide || height < kMinPlotSide || width > kMaxPlotSide || height > kMaxPlotSide)
    return usageError(io, QStringLiteral("plot: each side of --size must lie between %1 and %2 pixels")
                              .arg(kMinPlotSide)
                              .arg(kMaxPlotSide));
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
