#include "cli/Commands.h"

#include <vector>

namespace mirelka::cli {

int runCalc(const QStringList& args, Io& io);
int runDump(const QStringList& args, Io& io);  // DumpCommand.cpp
int runScan(const QStringList& args, Io& io);  // ScanCommand.cpp
int runPlot(const QStringList& args, Io& io);  // PlotCommand.cpp

std::span<const Command> commands() {
  static const std::vector<Command> list = {
      {"calc",
       "calc [--components CSV] [--calibration FILE]... [--without FILE]... [--with FILE]...\n"
       "                   [--pressure-grad P] [--pressure-an P] [--mode 0|1] [--json]\n"
       "                   [--html OUT] [--report-xml OUT] [--list-grad N] [--list-an N]\n"
       "                   [--odt OUT [--open]] [--odt-xml OUT]\n"
       "                   [--now YYYY-MM-DDTHH:MM:SS]",
       runCalc},
      {"dump", "dump FILE [--json]", runDump},
      {"plot", "plot FILE --png OUT | --svg OUT [--size WxH]", runPlot},
      {"scan", "scan DIR [--type 0|1|2] [--method M] [--place P] [--point T] [--json]", runScan},
  };
  return list;
}

}  // namespace mirelka::cli
