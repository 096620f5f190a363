// mirelka-cli idcheck FILE... [--json] [--threshold P]: the identification check of a
// day's chromatograms (each component's retention time against its median over the files).

#include "calc/IdentificationCheck.h"
#include "chromatogram/CChmFile.h"
#include "cli/Cli.h"
#include "platform/Json.h"
#include "platform/NumericConventions.h"

#include <QStringList>

#include <cmath>
#include <optional>

namespace mirelka::cli {

namespace {

// A figure of the text output: `decimals` decimals with the decimal comma; "-" for none.
QString figure(double value, int decimals) {
  // The finite test comes first because NaN and infinity would otherwise be printed as words in a
  // column of numbers.
  if (!std::isfinite(value)) return QStringLiteral("-");
  // QString::number writes a decimal point in every locale, so replacing the point is enough to
  // get the comma: 5.1234 with 3 decimals becomes "5,123".
  return QString::number(value, 'f', decimals).replace(u'.', u',');
}

// A negative number already carries its minus, so only the plus is added here: 2.5 gives "+2,50",
// -2.5 gives "-2,50" and 0 gives "+0,00". Without the finite test a positive infinity would pass
// `value >= 0` and come out as "+-".
QString signedFigure(double value, int decimals) {
  const QString text = figure(value, decimals);
  return std::isfinite(value) && value >= 0 ? u'+' + text : text;
}

// The per-file arrays of a component are matched to "files" by position alone, so each loop over
// the entries must write exactly one item per entry. Names and paths go in as they are; only the
// text output passes them through printable().
std::string checkJson(const QStringList& paths, const IdentificationCheck& check) {
  JsonWriter w;
  w.beginObject();
  w.key("files").beginArray();
  for (const QString& path : paths) w.value(path);
  w.endArray();
  w.key("threshold").value(check.threshold);
  w.key("components").beginArray();
  for (const IdCheckComponent& c : check.components) {
    w.beginObject();
    w.key("name").value(c.name);
    w.key("rt").beginArray();
    // An absent name writes null instead of being skipped, which would move later times to the
    // wrong file. With three files and the name absent from the second, the array reads like [5.1,
    // null, 5.2].
    for (const IdCheckEntry& e : c.entries) e.present() ? w.value(e.retentionTime) : w.null();
    w.endArray();
    w.key("median").value(c.median);
    w.key("deviation").beginArray();
    for (const IdCheckEntry& e : c.entries) e.present() ? w.value(e.deviation) : w.null();
    w.endArray();
    w.key("deviationPercent").beginArray();
    for (const IdCheckEntry& e : c.entries) e.present() ? w.value(e.deviationPercent) : w.null();
    w.endArray();
    w.key("flagged").beginArray();
    // Unlike the figures, the flags are written for absent entries too, so this array and "twice"
    // hold booleans and no nulls.
    for (const IdCheckEntry& e : c.entries) w.value(e.flagged);
    w.endArray();
    w.key("missing").value(c.missing);
    w.key("twice").beginArray();
    // An entry can be flagged for its deviation or for a doubled name; this array lets a reader
    // tell the two apart.
    for (const IdCheckEntry& e : c.entries) w.value(e.twice());
    w.endArray();
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.str();
}

// Files are numbered from 1 in the opening lines, and those numbers head the columns, so long
// paths stay out of the table.
QString checkText(const QStringList& paths, const IdentificationCheck& check) {
  QString out;
  // The path is put in by the last arg() call. Were it inserted first, a "%2" inside a file name
  // would be taken for a place marker by the next call.
  for (int f = 0; f < paths.size(); ++f) out += QStringLiteral("%1\t%2\n").arg(f + 1).arg(printable(paths[f]));
  out += QStringLiteral("threshold\t%1 %\n").arg(figure(check.threshold, 2));
  QStringList header = {QStringLiteral("component"), QStringLiteral("median")};
  for (int f = 0; f < paths.size(); ++f) header << QString::number(f + 1);
  out += header.join(u'\t') + u'\n';
  for (const IdCheckComponent& c : check.components) {
    QStringList cells = {printable(c.name), figure(c.median, 3)};
    QStringList marks;
    // These two collect over all files of the component, so a mark appears once however many files
    // caused it.
    bool deviates = false, twice = false;
    for (const IdCheckEntry& e : c.entries) {
      if (!e.present()) {
        cells << QStringLiteral("-");
        continue;
      }
      QString cell = figure(e.retentionTime, 3);
      // A doubled name takes precedence: its cell gets the peak count and no percentage, and it
      // does not count towards the "deviation" mark. With a median of 5.000 and a threshold of 2,
      // a single peak at 5.150 is 3 per cent off and prints as "5,150 (+3,00%)".
      if (e.flagged && !e.twice()) cell += QStringLiteral(" (%1%)").arg(signedFigure(e.deviationPercent, 2));
      if (e.twice()) cell += QStringLiteral(" (%1 peaks)").arg(e.peaks);
      cells << cell;
      deviates = deviates || (e.flagged && !e.twice());
      twice = twice || e.twice();
    }
    if (deviates) marks << QStringLiteral("deviation");
    if (twice) marks << QStringLiteral("two peaks");
    if (c.missing) marks << QStringLiteral("missing");
    // The tab before the marks is written even when there are none, so the marks keep a column of
    // their own. The header line has no title for it.
    out += cells.join(u'\t') + u'\t' + marks.join(QStringLiteral(", ")) + u'\n';
  }
  return out;
}

}  // namespace

// All usage errors are found before the first file is opened, so a wrong argument costs no reading
// and leaves no partial result.
int runIdCheck(const QStringList& args, Io& io) {
  CommandLine line(
      QStringLiteral("idcheck"),
      QStringLiteral(
          "Checks the identification of the peaks of several chromatograms (a day's files): for every component "
          "name found in them (names compared as the calculation compares them, ignoring letter case), its "
          "retention time in each file, the median over the files (minutes), and each file's deviation from the "
          "median (in minutes, and in per cent of the median). A deviation above the threshold (in per cent of "
          "the median) is flagged, and so is a file with two peaks "
          "of one name (the calculation counts both; the first one's time is used); a name found in some files "
          "but not in others is marked missing. Components are listed in the order of their median retention "
          "time. The text output names the files by number, then one line per component: name, median, the time "
          "in each file ('-' where the name is absent, the deviation in per cent where it is flagged), and the "
          "marks ('deviation', 'two peaks', 'missing'), tab-separated, with decimal commas. Exit status: 0 when "
          "nothing is flagged or missing, 1 when something is or a file could not be read completely, 2 for a "
          "usage error."));
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral(
                      "Prints one JSON object: files, threshold (per cent of the median), components (name, rt and "
                      "median in minutes, deviation from the median in minutes, deviationPercent in per cent of the "
                      "median (the unit of threshold), flagged, missing, twice; one value per file, null where the "
                      "name is absent).")});
  line.addOption({.name = QStringLiteral("threshold"),
                  .valueName = QStringLiteral("P"),
                  .description = QStringLiteral("The deviation flagged, in per cent of the median (default 2; a "
                                                "decimal point or comma)."),
                  .needs = QStringLiteral("needs a percentage")});
  line.addPositional(QStringLiteral("FILE"), QStringLiteral("The chromatogram files (.stg)."));
  if (const std::optional<int> status = line.parse(args, io)) return *status;
  const QStringList paths = line.positional();
  if (paths.isEmpty()) return line.usageError(io, QStringLiteral("no file given"));
  for (const QString& path : paths)
    if (path.isEmpty()) return line.usageError(io, QStringLiteral("an empty file name"));
  double threshold = kDefaultIdentificationThreshold;
  if (line.isSet(QStringLiteral("threshold"))) {
    threshold = parseTypedNumber(line.value(QStringLiteral("threshold")));
    // Zero is accepted as a threshold; NaN, infinity and negative numbers end in a usage error.
    if (!std::isfinite(threshold) || threshold < 0)
      return line.usageError(io, QStringLiteral("--threshold must be a number of per cent at or above 0"));
  }

  // One file read at a time; only its peak table is kept.
  std::vector<std::vector<PeakRecord>> tables;
  tables.reserve(static_cast<std::size_t>(paths.size()));
  bool complete = true;
  for (const QString& path : paths) {
    CChmFile chm;
    // Only a result of 1 counts as a complete read. Any other result is reported and lowers the
    // exit status, but the loop goes on to the remaining files.
    if (chm.Open(path) != 1) {
      complete = false;
      io.error(QStringLiteral("mirelka-cli: idcheck: '%1' could not be read completely; its peaks are checked as "
                              "far as they were read")
                   .arg(printable(path)));
    }
    // The table is added after a failed read too, even if it is empty, so that table number i
    // still belongs to path number i. Moving is fine because `chm` ends with this pass of the
    // loop.
    tables.push_back(std::move(chm.peaks.peaks));
  }
  std::vector<const std::vector<PeakRecord>*> files;
  // The pointers are taken only after `tables` has stopped growing. Adding to it from here on
  // could move its elements and leave the pointers dangling.
  for (const std::vector<PeakRecord>& t : tables) files.push_back(&t);
  const IdentificationCheck check = checkIdentification(files, threshold);

  if (line.isSet(QStringLiteral("json"))) io.out += checkJson(paths, check);
  else io.print(checkText(paths, check));
  // A file read in part gives exit status 1 even if its peaks raise no flag, since the result then
  // rests on incomplete data.
  const bool clean = check.flaggedCount() == 0 && check.missingCount() == 0;
  return complete && clean ? kExitOk : kExitFailure;
}

}  // namespace mirelka::cli
