// mirelka-cli dump FILE [--json]: one chromatogram as CChmFile::Open reads it.

#include "chromatogram/CChmFile.h"
#include "cli/Cli.h"
#include "platform/Json.h"
#include "platform/NumericConventions.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdint>
#include <string>

namespace mirelka::cli {

namespace {

// ---- JSON ---------------------------------------------------------------------------

void writeParams(JsonWriter& w, const std::vector<TwinsDopParam>& params) {
  // An array of name/value objects rather than one object keyed by name, so the order of the
  // parameters is kept and two with the same name stay two entries. An empty list gives an empty
  // array. Used for the parameters of a peak and for those of the table.
  w.beginArray();
  for (const TwinsDopParam& p : params)
    w.beginObject().key("name").value(p.name).key("value").value(p.value).endObject();
  w.endArray();
}

// Writes the passport as one object, as the value of a key the caller has just written. The keys
// are the field names of CPassport spelled out by hand, so renaming a field there leaves the JSON
// as it was until the string here is changed too. Empty and zero fields are written like the
// others, so the set of keys does not depend on the file.
void writePassport(JsonWriter& w, const CPassport& p) {
  w.beginObject();
  w.key("sampleName").value(p.sampleName);
  w.key("extraText2").value(p.extraText2);
  w.key("detector").value(p.detector);
  w.key("method").value(p.method);
  w.key("eluent").value(p.eluent);
  w.key("reagent").value(p.reagent);
  w.key("operatorName").value(p.operatorName);
  w.key("filePath").value(p.filePath);
  w.key("samplingPoint").value(p.samplingPoint);
  w.key("column").value(p.column);
  w.key("seriesNumber").value(p.seriesNumber);
  w.key("isCalibration").value(p.isCalibration);
  w.key("channelCount").value(p.channelCount);
  w.key("columnNumber").value(p.columnNumber);
  w.key("databaseNumber").value(p.databaseNumber);
  w.key("volume").value(p.volume);
  w.key("dilution").value(p.dilution);
  w.key("norm").value(p.norm);
  w.key("duration").value(p.duration);
  w.key("columnDiameter").value(p.columnDiameter);
  w.key("columnLength").value(p.columnLength);
  w.key("grainSize").value(p.grainSize);
  w.key("columnTm").value(p.columnTm);
  w.key("eluentFlow").value(p.eluentFlow);
  w.key("eluentTemperature").value(p.eluentTemperature);
  w.key("eluentPressure").value(p.eluentPressure);
  w.key("reagentFlow").value(p.reagentFlow);
  w.key("reagentTemperature").value(p.reagentTemperature);
  w.key("reagentPressure").value(p.reagentPressure);
  w.key("samplingPlace").value(p.samplingPlace);
  w.key("extraText1").value(p.extraText1);
  w.key("extraValue1").value(p.extraValue1);
  w.key("extraValue2").value(p.extraValue2);
  w.key("samplingTime").value(p.samplingTime);
  w.key("analysisTime").value(p.analysisTime);
  w.key("comment").value(p.comment);
  w.endObject();
}

// Builds the whole document in memory and returns it. It is also called for a file that was read
// in part: "opened" is then false and the rest holds whatever CChmFile had been given by then, so
// a reader has to look at "opened" before using the numbers. The signal is described by its count
// and time scale; the sample values are not in the output.
std::string dumpJson(const QString& path, bool opened, const CChmFile& chm) {
  JsonWriter w;
  w.beginObject();
  w.key("path").value(path);
  w.key("opened").value(opened);
  w.key("signal").beginObject();
  // size() is a size_t, whose underlying type differs between platforms; the cast hands the writer
  // one fixed type.
  w.key("samples").value(static_cast<std::int64_t>(chm.signal.samples.size()));
  w.key("startTime").value(chm.signal.startTime);
  w.key("step").value(chm.signal.step);
  w.key("secondStep").value(chm.secondStep);
  w.endObject();
  w.key("peaks").beginArray();
  for (const PeakRecord& r : chm.peaks.peaks) {
    w.beginObject();
    w.key("ordinal").value(r.ordinal);
    w.key("name").value(r.name);
    w.key("startTime").value(r.startTime);
    w.key("endTime").value(r.endTime);
    w.key("concentration").value(r.concentration);
    w.key("nextPeak").value(r.nextPeak);
    w.key("previousPeak").value(r.previousPeak);
    w.key("flags").value(r.flags);
    w.key("retentionTime").value(r.retentionTime);
    w.key("area").value(r.area);
    w.key("height").value(r.height);
    w.key("baselineStart").value(r.baselineStart);
    w.key("baselineEnd").value(r.baselineEnd);
    // The key is left without a value here because writeParams supplies it; nothing may be written
    // between the two calls. The same holds for "tableParams" and "passport" below.
    w.key("params");
    writeParams(w, r.params);
    w.endObject();
  }
  w.endArray();
  w.key("tableParams");
  writeParams(w, chm.peaks.params);
  w.key("passport");
  writePassport(w, chm.passport);
  w.endObject();
  return w.str();
}

// ---- Text for people ----------------------------------------------------------------

QString num(double value) { return formatNumbers(u"%g", {value}); }

QString pad(const QString& text, int width) { return text.leftJustified(width); }
QString padLeft(const QString& text, int width) { return text.rightJustified(width); }

// Passport first, then the signal, the peak table and the table parameters. The last section is
// left out when it has nothing to show, while the peak count is printed even when it is 0. Works
// on a partly read file too, with a line at the top saying so.
QString dumpText(const QString& path, bool opened, const CChmFile& chm) {
  QString out;
  out += QStringLiteral("File: ") + path + u'\n';
  if (!opened) out += QStringLiteral("The file could not be read completely; shown is what was read.\n");
  out += u'\n';
  // The summary can hold CR LF line ends while the rest of this text uses LF alone. The
  // replacement is made in the returned text; the passport itself is const here.
  out += chm.passport.SummaryText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out += QStringLiteral("\n\n");

  const std::vector<float>& s = chm.signal.samples;
  // No line feed yet: the range of values may still be added to this line, and the one after the
  // if ends it in both cases.
  out += QStringLiteral("Signal: %1 samples, start time %2, step %3, second step %4")
             .arg(s.size())
             .arg(num(chm.signal.startTime), num(chm.signal.step), num(chm.secondStep));
  // For an empty range minmax_element returns the end iterators, which must not be dereferenced,
  // so a file without samples gets the line without the range.
  if (!s.empty()) {
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    out += QStringLiteral(", values from %1 to %2").arg(num(*lo), num(*hi));
  }
  out += u'\n';

  out += QStringLiteral("\nPeaks: %1\n").arg(chm.peaks.peaks.size());
  if (!chm.peaks.peaks.empty()) {
    // The header widths count the space that the rows write separately: 12 here is a space and 11
    // below, 14 is a space and 13, 6 is a space and 5. A change to one needs the same change in
    // the other, or the headings shift against the numbers.
    out += padLeft(QStringLiteral("#"), 4) + u' ' + pad(QStringLiteral("Name"), 20) +
           padLeft(QStringLiteral("Start"), 12) + padLeft(QStringLiteral("End"), 12) +
           padLeft(QStringLiteral("Retention"), 12) + padLeft(QStringLiteral("Height"), 12) +
           padLeft(QStringLiteral("Area"), 14) + padLeft(QStringLiteral("Conc."), 12) +
           padLeft(QStringLiteral("Prev"), 6) + padLeft(QStringLiteral("Next"), 6) + u'\n';
    for (const PeakRecord& r : chm.peaks.peaks) {
      // The spaces between the cells are explicit, so a number that fills or overruns its field
      // still does not run into its neighbour. The previous peak stands before the next one, as in
      // the header, though the JSON writes them the other way round.
      out += padLeft(QString::number(r.ordinal), 4) + u' ' + pad(r.name, 20) + u' ' +
             padLeft(num(r.startTime), 11) + u' ' + padLeft(num(r.endTime), 11) + u' ' +
             padLeft(num(r.retentionTime), 11) + u' ' + padLeft(num(r.height), 11) + u' ' +
             padLeft(num(r.area), 13) + u' ' + padLeft(num(r.concentration), 11) + u' ' +
             padLeft(QString::number(r.previousPeak), 5) + u' ' +
             padLeft(QString::number(r.nextPeak), 5) + u'\n';
    }
  }
  if (!chm.peaks.params.empty()) {
    out += QStringLiteral("\nTable parameters:\n");
    for (const TwinsDopParam& p : chm.peaks.params)
      out += QStringLiteral("  ") + p.name + QStringLiteral(" = ") + p.value + u'\n';
  }
  return out;
}

}  // namespace

// Checks the arguments, reads the file, writes what was read and then decides the exit status. A
// partly read file therefore gives output as well as an error message and kExitFailure.
int runDump(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("dump"),
                   QStringLiteral("Shows one chromatogram as the program reads it: passport, signal, peak table with "
                                  "the computed areas. Exit status: 0 on success, 1 when the file could not be read "
                                  "completely (what was read is still shown, the JSON too), 2 for a usage error."));
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints one JSON object instead of the text.")});
  line.addPositional(QStringLiteral("FILE"), QStringLiteral("The chromatogram file (.stg)."));
  // A value means the command is finished and carries its exit status; without one the run goes
  // on.
  if (const std::optional<int> status = line.parse(args, io)) return *status;
  const QStringList files = line.positional();
  if (files.size() > 1) return line.usageError(io, QStringLiteral("only one file can be dumped"));
  // An empty string as the argument counts as no file. isEmpty() has to be tested first, since
  // front() on an empty list is not allowed.
  if (files.isEmpty() || files.front().isEmpty()) return line.usageError(io, QStringLiteral("no file given"));
  const QString path = files.front();
  const bool json = line.isSet(QStringLiteral("json"));

  CChmFile chm;
  ReadProblem problem;
  // Open reports through two ways: the return value, where 1 alone counts as completely read, and
  // problem, which holds the reason and whether the system was its cause.
  const bool opened = chm.Open(path, &problem) == 1;
  // What the system could not read is not shown as the file's content.
  if (problem.system()) {
    // Returns before anything is added to the output, so with --json there is no object either in
    // this case. Both texts go into one arg call, which fills the places in a single pass: a "%2"
    // inside the file name is left as it is.
    io.error(QStringLiteral("mirelka-cli: dump: '%1' could not be read: %2").arg(path, problem.reason));
    return kExitFailure;
  }
  if (json) io.out += dumpJson(path, opened, chm);  // one object, ended by a line feed
  else io.print(dumpText(path, opened, chm));
  // Comes after the output on purpose of order: the content that could be read is already written
  // when the failure is reported, and the status tells a script that it is incomplete.
  if (!opened) {
    io.error(QStringLiteral("mirelka-cli: dump: '%1' could not be read as a chromatogram: %2").arg(path, problem.reason));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace mirelka::cli
