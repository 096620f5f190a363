// Writes the demo laboratory day into a folder: mirelka-demodata FOLDER
// or only the demo's component table: mirelka-demodata --table FILE
#include "demodata/DemoData.h"

#include <QCoreApplication>

#include <cstdio>

// Runs in one of two modes and tells the caller the outcome by its exit code: 0 when the files are
// written, 1 when writing fails, with the reason on standard error, and 2 when the arguments are
// wrong.
int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() == 3 && args[1] == QStringLiteral("--table")) {
    QString error;
    if (!mirelka::demo::writeDemoComponentTable(args[2], error)) {
      std::fprintf(stderr, "mirelka-demodata: %s\n", error.toUtf8().constData());
      return 1;
    }
    return 0;
  }
  // A "--table" without exactly one file after it ends up here as well, because the dash is
  // refused as the start of a folder name.
  if (args.size() != 2 || args[1].startsWith(u'-')) {
    std::fprintf(stderr, "usage: mirelka-demodata FOLDER\n       mirelka-demodata --table FILE\n");
    return 2;
  }
  mirelka::demo::DemoDay day;
  QString error;
  if (!mirelka::demo::writeDemoDay(args[1], day, error)) {
    std::fprintf(stderr, "mirelka-demodata: %s\n", error.toUtf8().constData());
    return 1;
  }
  std::printf("%s\n", day.componentTable.toUtf8().constData());
  for (const QStringList* list : {&day.calibration, &day.withoutCartridge, &day.withCartridge})
    for (const QString& path : *list) std::printf("%s\n", path.toUtf8().constData());
  return 0;
}
