// Writes the demo laboratory day into a folder: mirelka-demodata FOLDER
#include "demodata/DemoData.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: mirelka-demodata FOLDER\n");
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
