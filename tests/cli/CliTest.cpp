#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mirelka::cli;

namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun runCli(const QStringList& args) {
  Io io;
  const int status = run(args, io);
  return {status, io.out, io.err};
}

TEST(Cli, VersionAndHelp) {
  CliRun version = runCli({QStringLiteral("--version")});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_EQ(version.out, "mirelka-cli 1.17.0.0\n");
  CliRun help = runCli({QStringLiteral("--help")});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_NE(help.out.find("Usage:"), std::string::npos);
  EXPECT_TRUE(help.err.empty());
}

TEST(Cli, TopLevelHelpListsEveryCommandAndWhereItsOptionsAre) {
  const CliRun help = runCli({QStringLiteral("--help")});
  ASSERT_EQ(help.status, kExitOk);
  // The synopsis in the form manual-page tools read: "Usage:" and "or:" lines first.
  EXPECT_EQ(help.out.rfind("Usage: mirelka-cli COMMAND [OPTION]...\n  or:  mirelka-cli --help\n"
                           "  or:  mirelka-cli --version\n",
                           0),
            0u)
      << help.out;
  // Every command on a line of its own under "Commands:", with what it does.
  const std::size_t list = help.out.find("\nCommands:\n");
  ASSERT_NE(list, std::string::npos) << help.out;
  for (const char* command : {"calc", "components", "dump", "history", "idcheck", "plot", "scan", "verify"}) {
    const std::size_t at = help.out.find("\n  " + std::string(command) + "  ", list);
    ASSERT_NE(at, std::string::npos) << command << "\n" << help.out;
    const std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
    EXPECT_GT(line.size(), std::string(command).size() + 20) << "no summary: " << line;
    // The summaries start in one column, after the longest name ("components").
    EXPECT_EQ(line.find_first_not_of(' ', 2 + std::string(command).size()), 2 + std::string("components").size() + 2)
        << line;
  }
  EXPECT_NE(help.out.find("mirelka-cli COMMAND --help"), std::string::npos) << help.out;
  EXPECT_EQ(runCli({QStringLiteral("-h")}).out, help.out);
  EXPECT_EQ(runCli({QStringLiteral("help")}).out, help.out);
}

// Every subcommand's own help: the usage line names the tool (never the executable's
// path), then the description, then every option the README documents, each in the
// parser's layout with its value name and a description.
TEST(Cli, EachCommandPrintsItsOwnHelp) {
  const struct {
    const char* command;
    const char* usage;  // the synopsis' first lines
    std::vector<const char*> options;
  } commands[] = {
      {"calc",
       "Usage: mirelka-cli calc [--components CSV] [--calibration FILE]... [--without FILE]... [--with FILE]...\n"
       "                        [--pressure-grad P] [--pressure-an P] [--mode 0|1] [--json]\n",
       {"--components <CSV>", "--calibration <FILE>", "--without <FILE>", "--with <FILE>", "--pressure-grad <P>",
        "--pressure-an <P>", "--mode <0|1>", "--json", "--html <OUT>", "--report-xml <OUT>", "--list-grad <N>",
        "--list-an <N>", "--odt <OUT>", "--open", "--odt-xml <OUT>", "--now <YYYY-MM-DDTHH:MM:SS>"}},
      {"dump", "Usage: mirelka-cli dump FILE [--json]\n", {"--json"}},
      {"scan",
       "Usage: mirelka-cli scan DIR [--type 0|1|2] [--method M] [--place P] [--point T] [--json]\n",
       {"--type <0|1|2>", "--method <M>", "--place <P>", "--point <T>", "--json"}},
      {"plot", "Usage: mirelka-cli plot FILE... --png OUT | --svg OUT [--size WxH] [--offset] [--normalise]\n",
       {"--png <OUT>", "--svg <OUT>", "--size <WxH>", "--offset", "--normalise"}},
      {"idcheck", "Usage: mirelka-cli idcheck FILE... [--threshold P] [--json]\n", {"--threshold <P>", "--json"}},
      {"history",
       "Usage: mirelka-cli history ROOT [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--reference FROM..TO]\n"
       "                           [--json | --csv] [--png OUT | --svg OUT] [--size WxH]\n",
       {"--from <YYYY-MM-DD>", "--to <YYYY-MM-DD>", "--reference <FROM..TO>", "--json", "--csv", "--png <OUT>",
        "--svg <OUT>", "--size <WxH>"}},
      {"verify", "Usage: mirelka-cli verify REPORT [--json]\n", {"--json"}},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    const QString name = QString::fromLatin1(c.command);
    const CliRun help = runCli({name, QStringLiteral("--help")});
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_TRUE(help.err.empty()) << help.err;
    ASSERT_EQ(help.out.rfind(c.usage, 0), 0u) << help.out;
    // A paragraph of description between the usage line and the options.
    const std::size_t options = help.out.find("\nOptions:\n");
    ASSERT_NE(options, std::string::npos) << help.out;
    EXPECT_GT(options, std::string(c.usage).size() + 40) << help.out;
    std::vector<std::string> spelled(c.options.begin(), c.options.end());
    spelled.push_back("-h, --help");
    for (const std::string& option : spelled) {
      const std::size_t at = help.out.find("\n  " + option + " ", options);
      ASSERT_NE(at, std::string::npos) << option << "\n" << help.out;
      const std::size_t end = help.out.find('\n', at + 1);
      const std::string described = help.out.substr(at + 3 + option.size(), end - at - 3 - option.size());
      EXPECT_NE(described.find_first_not_of(' '), std::string::npos) << option << " has no description";
    }
    // -h, help COMMAND and a help asked for after other arguments print the same.
    EXPECT_EQ(runCli({name, QStringLiteral("-h")}).out, help.out);
    EXPECT_EQ(runCli({QStringLiteral("help"), name}).out, help.out);
    const CliRun late = runCli({name, QStringLiteral("--frobnicate"), QStringLiteral("-h")});
    EXPECT_EQ(late.status, kExitOk);
    EXPECT_EQ(late.out, help.out);
    EXPECT_TRUE(late.err.empty());
  }
}

// Usage errors of the subcommands' command lines: exit status 2, nothing on standard
// output, and exactly the one line that names the option as it was typed.
TEST(Cli, CommandLineErrorsNameTheOptionInOneLine) {
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      // Unknown options, with one dash or two, with a value or not.
      {{QStringLiteral("calc"), QStringLiteral("--x")}, "calc: unknown option '--x'"},
      {{QStringLiteral("calc"), QStringLiteral("--x=1")}, "calc: unknown option '--x'"},
      {{QStringLiteral("calc"), QStringLiteral("-abc")}, "calc: unknown option '-abc'"},
      {{QStringLiteral("dump"), QStringLiteral("f.stg"), QStringLiteral("--bogus")}, "dump: unknown option '--bogus'"},
      {{QStringLiteral("dump"), QStringLiteral("-j"), QStringLiteral("f.stg")}, "dump: unknown option '-j'"},
      {{QStringLiteral("scan"), QStringLiteral("d"), QStringLiteral("--sort")}, "scan: unknown option '--sort'"},
      {{QStringLiteral("plot"), QStringLiteral("f.stg"), QStringLiteral("--png"), QStringLiteral("a.png"),
        QStringLiteral("--dpi"), QStringLiteral("300")},
       "plot: unknown option '--dpi'"},
      // The first problem on the line is the one told.
      {{QStringLiteral("calc"), QStringLiteral("--x"), QStringLiteral("--calibration")}, "calc: unknown option '--x'"},
      {{QStringLiteral("calc"), QStringLiteral("--components"), QStringLiteral("--y"), QStringLiteral("--z")},
       "calc: unknown option '--z'"},  // --y is the value of --components
      // A value missing at the end of the line, or empty where it may not be.
      {{QStringLiteral("calc"), QStringLiteral("--calibration")}, "calc: --calibration needs a value"},
      {{QStringLiteral("calc"), QStringLiteral("--html=")}, "calc: --html needs a value"},
      {{QStringLiteral("calc"), QStringLiteral("--now"), QString()}, "calc: --now needs a value"},
      {{QStringLiteral("scan"), QStringLiteral("d"), QStringLiteral("--type")}, "scan: --type needs 0, 1 or 2"},
      {{QStringLiteral("scan"), QStringLiteral("d"), QStringLiteral("--point")}, "scan: --point needs a value"},
      {{QStringLiteral("plot"), QStringLiteral("f.stg"), QStringLiteral("--svg")}, "plot: --svg needs a file name"},
      {{QStringLiteral("plot"), QStringLiteral("f.stg"), QStringLiteral("--png"), QString()},
       "plot: --png needs a file name"},
      {{QStringLiteral("plot"), QStringLiteral("f.stg"), QStringLiteral("--png"), QStringLiteral("a.png"),
        QStringLiteral("--size")},
       "plot: --size needs WxH"},
      // A switch given a value.
      {{QStringLiteral("calc"), QStringLiteral("--json=yes")}, "calc: --json takes no value"},
      {{QStringLiteral("dump"), QStringLiteral("f.stg"), QStringLiteral("--json=1")}, "dump: --json takes no value"},
      // Options that may be given once.
      {{QStringLiteral("calc"), QStringLiteral("--components"), QStringLiteral("a.csv"), QStringLiteral("--components=b.csv")},
       "calc: --components given twice"},
      {{QStringLiteral("calc"), QStringLiteral("--mode"), QStringLiteral("1"), QStringLiteral("--mode"), QStringLiteral("1")},
       "calc: --mode given twice"},
      {{QStringLiteral("calc"), QStringLiteral("--now"), QStringLiteral("2026-12-14T16:30:00"), QStringLiteral("--now"),
        QStringLiteral("2026-12-14T16:30:00")},
       "calc: --now given twice"},
      {{QStringLiteral("calc"), QStringLiteral("--pressure-grad"), QStringLiteral("760"), QStringLiteral("-pressure-grad"),
        QStringLiteral("750")},
       "calc: --pressure-grad given twice"},
      {{QStringLiteral("calc"), QStringLiteral("--odt-xml"), QStringLiteral("a"), QStringLiteral("--odt-xml"), QStringLiteral("b")},
       "calc: --odt-xml given twice"},
      {{QStringLiteral("scan"), QStringLiteral("d"), QStringLiteral("--method"), QStringLiteral("a"), QStringLiteral("--method"),
        QStringLiteral("b")},
       "scan: --method given twice"},
      {{QStringLiteral("plot"), QStringLiteral("f.stg"), QStringLiteral("--png"), QStringLiteral("a.png"), QStringLiteral("--png"),
        QStringLiteral("b.png")},
       "plot: give one of --png and --svg, once"},
      {{QStringLiteral("plot"), QStringLiteral("f.stg"), QStringLiteral("--png"), QStringLiteral("a.png"), QStringLiteral("--size"),
        QStringLiteral("800x600"), QStringLiteral("--size=800x600")},
       "plot: --size given twice"},
      // Arguments a command does not take, and help for a command that does not exist.
      {{QStringLiteral("calc"), QStringLiteral("--"), QStringLiteral("--x")},
       "calc: unexpected argument '--x' (files are given with --calibration, --without or --with)"},
      {{QStringLiteral("help"), QStringLiteral("frobnicate")}, "help: unknown command 'frobnicate'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const CliRun r = runCli(c.args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err, "mirelka-cli: " + std::string(c.message) + " (see mirelka-cli --help)\n");
  }
}

TEST(Cli, UsageErrorsExitTwoWithOneLine) {
  const QStringList cases[] = {{}, {QStringLiteral("frobnicate")}, {QStringLiteral("--version"), QStringLiteral("x")}};
  for (const QStringList& args : cases) {
    CliRun r = runCli(args);
    EXPECT_EQ(r.status, kExitUsage) << args.join(u' ').toStdString();
    EXPECT_TRUE(r.out.empty());
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
  }
}

}  // namespace
