// mirelka-cli history ROOT: the calibration history of a folder tree, day by day, with
// the control limits of the methane factor K.

#include "browser/Catalogue.h"
#include "calc/CalibrationHistory.h"
#include "cli/Cli.h"
#include "platform/Json.h"
#include "platform/SystemError.h"

#if MIRELKA_CLI_CAN_PLOT
#include "viewer/HistoryChart.h"
#endif

#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <optional>

namespace mirelka::cli {

namespace {

// The order of the text columns given here is the one printText writes, so a change to one has to
// be made in the other.
const QString kDescription = QStringLiteral(
    "Shows the calibration history of a laboratory: every calibration chromatogram below ROOT (symbolic links "
    "followed once; unreadable folders, damaged and unusable files reported), grouped by the day of its analysis "
    "(local time). For each day: the number of files, K and its spread as the calculation computes them for those "
    "files, the convergence verdict, and a flag: \"action\" beyond the action limits, \"no convergence\", "
    "\"warning\" beyond the warning limits. The limits are those of a Shewhart chart of individual values over the "
    "days' K: the mean, ±2 s and ±3 s, s the mean moving range of consecutive days divided by 1.128, from the days "
    "of the reference period. Beside K, the retention time of the methane peak the calculation uses (minutes): each "
    "day's mean and spread (largest less smallest) over the same files, on a chart of its own with the same rules "
    "and its own flags, \"rt action\" and \"rt warning\". The text output is one line per day (date, files, K, "
    "spread in percent, verdict, flag, retention time, its spread, its flag, tab-separated), then the centre lines "
    "and the limits of K and of the retention time. A picture (--png, --svg) is all that is written: nothing is "
    "printed. Exit status: 0 on success, 1 when the folder cannot be read or a picture or file cannot be written, "
    "2 for a usage error.");

// Gives a day for a text in the form YYYY-MM-DD that is also a real date, and nullopt otherwise.
// An empty text gives nullopt too, which the --reference option relies on for a side left open.
std::optional<QDate> parseDay(const QString& text) {
  // Demands the full form with leading zeros before Qt parses it: "2024-2-3" fails here. Static,
  // so the expression is built once.
  static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
  if (!pattern.match(text).hasMatch()) return std::nullopt;
  const QDate date = QDate::fromString(text, Qt::ISODate);
  // The pattern checks digits, not the calendar: 2024-02-30 matches it and is turned down at this
  // point.
  if (!date.isValid()) return std::nullopt;
  return date;
}

// A number as a spreadsheet of the Russian convention reads it: shortest round-trip
// digits with a decimal comma; empty for a number that is not finite.
QString csvNumber(double value) {
  // NaN and infinity have no form a spreadsheet would take for a number, so the cell is left
  // empty.
  if (!std::isfinite(value)) return {};
  // The number is formatted with a point whatever the locale, then the point is replaced: 0.125
  // becomes "0,125". The comma needs no quoting, because the cells are separated by semicolons.
  return QString::number(value, 'g', QLocale::FloatingPointShortest).replace(u'.', u',');
}

// Quotes a cell only if it holds the separator, a quotation mark or a line end; other text is
// returned as it is.
QString csvField(const QString& text) {
  if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) return text;
  QString quoted = text;
  // The inner marks are doubled before the outer ones are added, otherwise those would be doubled
  // too. The text a;"b" becomes "a;""b""".
  quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}



// One header line and one line for each day, 19 columns: six for the day and K, five limits of K,
// three for the retention time and its five limits. The limits belong to the whole history and are
// repeated on each line. The header and the cells below are matched by position alone, so they
// must be changed together.
QByteArray csvDocument(const CalibrationHistory& h) {
  const ControlLimits& l = h.limits;
  const ControlLimits& rl = h.rtLimits;
  // The retention time's columns follow those of K, so that a sheet made for K keeps its
  // columns.
  QString text = QStringLiteral(
      "Дата;Файлов;K;Разброс, %;Сходимость;Отметка;Центральная линия;Нижняя граница предупреждения;"
      "Верхняя граница предупреждения;Нижняя граница действия;Верхняя граница действия;"
      "Время удерживания метана, мин;Разброс времени удерживания, мин;Отметка времени удерживания;"
      "Центральная линия времени удерживания;Нижняя граница предупреждения времени удерживания;"
      "Верхняя граница предупреждения времени удерживания;Нижняя граница действия времени удерживания;"
      "Верхняя граница действия времени удерживания\r\n");
  for (const HistoryDay& d : h.days) {
    // A day without K leaves both its cells empty instead of showing 0, which would read as a
    // measured value. The cells stay in place, so the columns after them do not move.
    QStringList cells = {d.date.toString(QStringLiteral("dd.MM.yyyy")), QString::number(d.files.size()),
                         d.hasK ? csvNumber(d.K) : QString(), d.hasK ? csvNumber(d.spread) : QString(),
                         csvField(d.convergence), csvField(historyFlagName(d.flag))};
    // Centre, lower and upper warning, lower and upper action: the order of the header. Limits
    // that are not valid give five empty cells.
    for (double v : {l.centre, l.warningLow, l.warningHigh, l.actionLow, l.actionHigh})
      cells << (l.valid ? csvNumber(v) : QString());
    cells << (d.hasRt ? csvNumber(d.rt) : QString()) << (d.hasRt ? csvNumber(d.rtSpread) : QString())
          << historyRtFlagName(d.rtFlag);
    for (double v : {rl.centre, rl.warningLow, rl.warningHigh, rl.actionLow, rl.actionHigh})
      cells << (rl.valid ? csvNumber(v) : QString());
    text += cells.join(u';') + QStringLiteral("\r\n");
  }
  // A byte order mark, so that a spreadsheet takes the file for UTF-8.
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// Writes the history with the same keys for each day, whether or not it has a K or a retention
// time; "convergence" and the flags are written as they are. Unlike the text and the CSV it names
// the files behind each day and the skipped ones with their reasons.
std::string jsonDocument(const CalibrationHistory& h) {
  JsonWriter w;
  w.beginObject();
  w.key("root").value(h.root);
  w.key("days").beginArray();
  for (const HistoryDay& d : h.days) {
    w.beginObject();
    w.key("date").value(d.date.toString(Qt::ISODate));
    w.key("files").beginArray();
    for (const HistoryFile& f : d.files)
      w.beginObject()
          .key("path")
          .value(f.path)
          .key("K")
          .value(f.K)
          .key("rt")
          .value(f.rt)
          .key("complete")
          .value(f.complete)
          .endObject();
    w.endArray();
    // Stands for a missing number. Without the test of hasK and hasRt, whatever the unused field
    // holds would be written as if it were a result.
    const double none = std::nan("");
    w.key("K").value(d.hasK ? d.K : none);
    w.key("spread").value(d.hasK ? d.spread : none);
    w.key("convergence").value(d.convergence);
    w.key("flag").value(historyFlagName(d.flag));
    w.key("rt").value(d.hasRt ? d.rt : none);
    w.key("rtSpread").value(d.hasRt ? d.rtSpread : none);
    w.key("rtFlag").value(historyRtFlagName(d.rtFlag));
    w.endObject();
  }
  w.endArray();
  const double none = std::nan("");
  // Writes one centre and two pairs, low before high. With limits that are not valid the pairs
  // keep their two elements, both NaN, so the shape of the document stays the same. Called once
  // for K and once for the retention time, which differ in the key names.
  const auto limits = [&](const char* centre, const char* warning, const char* action, const ControlLimits& l) {
    w.key(centre).value(l.valid ? l.centre : none);
    w.key(warning).beginArray().value(l.valid ? l.warningLow : none).value(l.valid ? l.warningHigh : none).endArray();
    w.key(action).beginArray().value(l.valid ? l.actionLow : none).value(l.valid ? l.actionHigh : none).endArray();
  };
  limits("centre", "warning", "action", h.limits);
  limits("rtCentre", "rtWarning", "rtAction", h.rtLimits);
  w.key("skipped").beginArray();
  for (const HistorySkip& s : h.skipped) w.beginObject().key("path").value(s.path).key("reason").value(s.reason).endObject();
  w.endArray();
  w.endObject();
  return w.str();
}

// Prints three lines for valid limits but a single "centre" line with a dash for others, so a
// reader should go by the label and not by the line number. The prefix tells the two sets apart:
// "warning" belongs to K, "rt warning" to the retention time.
void printLimits(Io& io, const QString& prefix, const ControlLimits& l) {
  if (!l.valid) {
    io.printLine(prefix + QStringLiteral("centre\t-"));
    return;
  }
  io.printLine(prefix + QStringLiteral("centre\t") + historyNumber(l.centre, 4));
  io.printLine(prefix + QStringLiteral("warning\t") + historyNumber(l.warningLow, 4) + u'\t' + historyNumber(l.warningHigh, 4));
  io.printLine(prefix + QStringLiteral("action\t") + historyNumber(l.actionLow, 4) + u'\t' + historyNumber(l.actionHigh, 4));
}

// One line per day, then the centre lines and the limits of K and of the retention time.
void printText(const CalibrationHistory& history, Io& io) {
  // Fills the place of a missing value, so a line keeps its nine tab-separated columns and can be
  // split by position.
  const QString none = QStringLiteral("-");
  for (const HistoryDay& d : history.days) {
    io.printLine(QStringList{d.date.toString(Qt::ISODate), QString::number(d.files.size()),
                             d.hasK ? historyNumber(d.K, 4) : none, d.hasK ? historyNumber(d.spread, 2) : none,
                             d.convergence.isEmpty() ? none : d.convergence, historyFlagName(d.flag),
                             d.hasRt ? historyNumber(d.rt, 4) : none, d.hasRt ? historyNumber(d.rtSpread, 4) : none,
                             historyRtFlagName(d.rtFlag)}
                     .join(u'\t'));
  }
  printLimits(io, QString(), history.limits);
  printLimits(io, QStringLiteral("rt "), history.rtLimits);
}

}  // namespace

// Checks all options before touching the folder, since reading the tree can take long. Then the
// history is computed once, written as JSON, CSV or text, and drawn if a picture was asked for.
int runHistory(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("history"), kDescription);
  line.addOption({.name = QStringLiteral("from"),
                  .valueName = QStringLiteral("YYYY-MM-DD"),
                  .description = QStringLiteral("The first day shown.")});
  line.addOption({.name = QStringLiteral("to"),
                  .valueName = QStringLiteral("YYYY-MM-DD"),
                  .description = QStringLiteral("The last day shown.")});
  line.addOption({.name = QStringLiteral("reference"),
                  .valueName = QStringLiteral("FROM..TO"),
                  .description = QStringLiteral("The days the limits are computed from (YYYY-MM-DD..YYYY-MM-DD; "
                                                "either side may be left open); all days shown by default.")});
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints one JSON object: the root, the days (date, files with "
                                                "path, K, rt and complete, K, spread, convergence, flag, rt, "
                                                "rtSpread, rtFlag), the centre, the warning and action limits of "
                                                "K and of the retention time (rtCentre, rtWarning, rtAction), and "
                                                "the skipped files and folders with the reason.")});
  line.addOption({.name = QStringLiteral("csv"),
                  .description = QStringLiteral("Prints the days for a spreadsheet: semicolon-separated, decimal "
                                                "comma, UTF-8 with a byte order mark.")});
  line.addOption({.name = QStringLiteral("png"),
                  .valueName = QStringLiteral("OUT"),
                  .description = QStringLiteral("Draws the control charts of K and of the retention time into "
                                                "a PNG picture (nothing is printed).")});
  line.addOption({.name = QStringLiteral("svg"),
                  .valueName = QStringLiteral("OUT"),
                  .description = QStringLiteral("Draws the control charts of K and of the retention time into "
                                                "an SVG picture (nothing is printed).")});
  line.addOption({.name = QStringLiteral("size"),
                  .valueName = QStringLiteral("WxH"),
                  .description = QStringLiteral("The picture's size (default 1200x900).")});
  line.addPositional(QStringLiteral("ROOT"), QStringLiteral("The laboratory's folder of chromatograms."));
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;

  const QStringList roots = line.positional();
  if (roots.size() > 1) return line.usageError(io, QStringLiteral("only one folder can be read"));
  if (roots.isEmpty() || roots.front().isEmpty()) return line.usageError(io, QStringLiteral("no folder given"));
  HistoryOptions options;
  // Both options go through the same check. One that is not given leaves its member of options
  // untouched.
  for (const char* name : {"from", "to"}) {
    const QString option = QString::fromLatin1(name);
    if (!line.isSet(option)) continue;
    const std::optional<QDate> day = parseDay(line.value(option));
    if (!day) return line.usageError(io, QStringLiteral("--%1 must be YYYY-MM-DD, not '%2'").arg(option, line.value(option)));
    (option == QStringLiteral("from") ? options.from : options.to) = day;
  }
  // Compared only when both are given. The same day twice is allowed and shows that one day.
  if (options.from && options.to && *options.from > *options.to)
    return line.usageError(io, QStringLiteral("--from is after --to"));
  // Splits at the first "..": in "2024-01-01..2024-03-31" it is found at 10, so from is the first
  // 10 characters and to starts at 12. For "..2024-03-31" from is empty and that side stays open.
  if (line.isSet(QStringLiteral("reference"))) {
    const QString text = line.value(QStringLiteral("reference"));
    const qsizetype dots = text.indexOf(QStringLiteral(".."));
    const QString from = dots < 0 ? QString() : text.left(dots);
    const QString to = dots < 0 ? QString() : text.mid(dots + 2);
    // Nullopt can mean an open side or a wrong date, so the condition below looks at the text as
    // well: an empty side passes, a side with text must have given a day. Three dots leave
    // ".2024-03-31" on the right, which is refused.
    const std::optional<QDate> f = parseDay(from), t = parseDay(to);
    if (dots < 0 || (!from.isEmpty() && !f) || (!to.isEmpty() && !t) || (f && t && *f > *t))
      return line.usageError(io, QStringLiteral("--reference must be FROM..TO (YYYY-MM-DD), not '%1'").arg(text));
    options.referenceFrom = f;
    options.referenceTo = t;
  }
  // Both would go to the same output, and two documents in a row are neither valid JSON nor a
  // usable table.
  if (line.isSet(QStringLiteral("json")) && line.isSet(QStringLiteral("csv")))
    return line.usageError(io, QStringLiteral("give one of --json and --csv"));
  if (line.isSet(QStringLiteral("png")) && line.isSet(QStringLiteral("svg")))
    return line.usageError(io, QStringLiteral("give one of --png and --svg"));
  int width = 0, height = 0;
  // Fills width and height, or gives the exit status to stop with. It has to run before the next
  // line, which replaces the height when --size was not given and keeps the width.
  if (const std::optional<int> status = line.readPictureSize(io, width, height)) return *status;
  if (!line.isSet(QStringLiteral("size"))) height = 900;  // two charts, one above the other

  // Makes the root absolute, and the loop below takes off trailing slashes: "/data/lab/" becomes
  // "/data/lab". The size test keeps "/" itself from becoming empty.
  QString root = QFileInfo(roots.front()).absoluteFilePath();
  while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
  // Asked before the tree is read, so a wrong folder is reported at once, with the system's
  // reason. 0 means no error. The message shows the folder as it was typed, not the absolute path.
  if (const int error = FolderListingError(root)) {
    io.error(QStringLiteral("mirelka-cli: history: the folder '%1' cannot be read: %2")
                 .arg(printable(roots.front()), systemErrorText(error)));
    return kExitFailure;
  }
  // A progress line while the tree is read, for a person at a terminal only.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (terminal)
    options.progress = [](int done, int total) {
      // The carriage return without a line feed makes each report overwrite the one before. As no
      // line ends here, the flush makes sure that the text appears.
      std::fprintf(stderr, "\rmirelka-cli: history: %d of %d files", done, total);
      std::fflush(stderr);
    };
  const CalibrationHistory history = computeCalibrationHistory(root, options);
  // Goes back to the start of the line and clears it, so that what follows does not begin behind
  // the last count. It comes before the error check because a failed run may have left a progress
  // line as well.
  if (terminal) std::fprintf(stderr, "\r\033[K");
  // The root that could not be opened or listed to its end gives no history at all; a
  // folder below it is skipped with its reason.
  if (!history.rootError.isEmpty()) {
    // The folder can pass the first check and still fail while it is read, for instance when it is
    // removed in between. Nothing has been printed yet at this point, so there is no partial
    // history in the output.
    io.error(QStringLiteral("mirelka-cli: history: the folder '%1' cannot be read: %2")
                 .arg(printable(roots.front()), history.rootError));
    return kExitFailure;
  }

  const bool png = line.isSet(QStringLiteral("png"));
  const bool picture = png || line.isSet(QStringLiteral("svg"));
  if (line.isSet(QStringLiteral("json"))) {
    io.out += jsonDocument(history);
  } else if (line.isSet(QStringLiteral("csv"))) {
    // The bytes are added as they are, so the byte order mark remains the first thing this command
    // adds to the output.
    io.out += csvDocument(history).toStdString();
  } else {
    // A picture is all that is written; the skipped files are told all the same.
    if (!picture) printText(history, io);
    // Skipped files do not change the exit status: a history with some damaged files still ends
    // with kExitOk.
    for (const HistorySkip& s : history.skipped)
      io.error(QStringLiteral("mirelka-cli: history: %1: %2").arg(printable(s.path), s.reason));
  }

  if (picture) {
    // The two options exclude each other, as checked above, so png alone is enough to choose both
    // the file name here and the format below.
    const QString out = line.value(png ? QStringLiteral("png") : QStringLiteral("svg"));
#if MIRELKA_CLI_CAN_PLOT
    QString problem;
    if (!viewer::drawHistoryChart(history, out, png ? viewer::PlotFormat::Png : viewer::PlotFormat::Svg,
                                  QSize(width, height), problem)) {
      io.error(QStringLiteral("mirelka-cli: history: the chart was not drawn: %1").arg(problem));
      return kExitFailure;
    }
#else
    (void)out;
    // The options are accepted in such a build too, so the user learns the reason here and a
    // script gets kExitFailure instead of a success without a picture.
    io.error(QStringLiteral("mirelka-cli: history: drawing is not available in this build (built without the desktop part)"));
    return kExitFailure;
#endif
  }
  return kExitOk;
}

}  // namespace mirelka::cli
