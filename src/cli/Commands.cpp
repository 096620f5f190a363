/*
 * Ties each subcommand word of the tool to its synopsis, its summary and the function that runs
 * it. The dispatcher in Cli.cpp looks the first argument up in this table and calls the entry's
 * function with the arguments that follow. The general help prints names and summaries in table
 * order, and a subcommand's own help finds its synopsis here by the first word of its name. One
 * entry therefore makes a command both callable and listed.
 */
#include "cli/Commands.h"

#include <vector>

namespace mirelka::cli {

// These share the signature of Command::run, because the table below stores their addresses.
int runCalc(const QStringList& args, Io& io);
int runComponents(const QStringList& args, Io& io);  // ComponentsCommand.cpp
int runDump(const QStringList& args, Io& io);  // DumpCommand.cpp
int runScan(const QStringList& args, Io& io);  // ScanCommand.cpp
int runPlot(const QStringList& args, Io& io);  // PlotCommand.cpp
int runHistory(const QStringList& args, Io& io);  // HistoryCommand.cpp
int runIdCheck(const QStringList& args, Io& io);  // IdCheckCommand.cpp
int runVerify(const QStringList& args, Io& io);   // VerifyCommand.cpp
int runForms(const QStringList& args, Io& io);    // FormsCommand.cpp

std::span<const Command> commands() {
  // Built on the first call and kept until the program ends, so the returned span and the Command
  // pointers taken from it stay valid; a plain local would leave both dangling. In a synopsis the
  // line breaks matter but the spaces after them do not, since CommandLine::helpText trims and
  // indents the continuation lines itself.
  static const std::vector<Command> list = {
      {"calc",
       "calc [--components CSV] [--calibration FILE]... [--without FILE]... [--with FILE]...\n"
       "                   [--pressure-grad P] [--pressure-an P] [--mode 0|1] [--json]\n"
       "                   [--html OUT] [--report-xml OUT] [--list-grad N] [--list-an N]\n"
       "                   [--odt OUT [--open]] [--odt-xml OUT]\n"
       "                   [--style-sheet XSL] [--template ODT] [--now YYYY-MM-DDTHH:MM:SS]",
       "one whole calculation: convergence, results, HTML and ODT reports", runCalc},
      {"components",
       "components [--components CSV] [--json]\n"
       "                   components set NAME K [--expect SHA256] [--components CSV]\n"
       "                   components log [--json] [--components CSV]\n"
       "                   components restore SHA256 [--components CSV]",
       "the component table, one coefficient changed, its log of changes", runComponents},
      {"dump", "dump FILE [--json]", "one chromatogram as the program reads it", runDump},
      {"forms",
       "forms [--json]\n"
       "                   forms add FILE",
       "the report forms verify can make reports again with; a laboratory's own registered", runForms},
      {"history",
       "history ROOT [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--reference FROM..TO]\n"
       "                   [--json | --csv] [--png OUT | --svg OUT] [--size WxH]",
       "the calibration days below a folder on a control chart of K", runHistory},
      {"idcheck", "idcheck FILE... [--threshold P] [--json]",
       "the identification check: each name's retention time against its median over the files", runIdCheck},
      {"plot", "plot FILE... --png OUT | --svg OUT [--size WxH] [--offset] [--normalise]",
       "chromatograms drawn as the viewer shows them, one or several on one chart", runPlot},
      {"scan", "scan DIR [--type 0|1|2] [--method M] [--place P] [--point T] [--json]",
       "the chromatograms of one folder, as the browser lists them", runScan},
      {"verify", "verify REPORT [--json]", "whether a report still matches its raw data", runVerify},
  };
  return list;
}

}  // namespace mirelka::cli
