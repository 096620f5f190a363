#include "cli/Cli.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(version.out, "mirelka-cli 1.13.0.0\n");
  CliRun help = runCli({QStringLiteral("--help")});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_NE(help.out.find("Usage:"), std::string::npos);
  EXPECT_TRUE(help.err.empty());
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
