/*
 * Prepares how the program ends on a fatal fault: prepareFatalEnds gives fatal::install the
 * message texts, the exit status and the option kTellOption, and tellFatalIfAsked answers a start
 * that carries this option by showing the text in a box.
 */
#include "platform/ui/FatalWindow.h"

#include "chromatogram/CompoundFile.h"
#include "platform/FatalFaults.h"

#include <QApplication>
#include <QMessageBox>

#include <cstring>

namespace mirelka {

namespace {
constexpr const char* kTellOption = "--tell-fatal";
}  // namespace

int tellFatalIfAsked(int argc, char* argv[]) {
  if (argc != 3 || std::strcmp(argv[1], kTellOption) != 0) return -1;
  QApplication application(argc, argv);
  const QString program = QString::fromUtf8(argv[0]).section(u'/', -1);
  QString text = QString::fromUtf8(argv[2]);
  // The line as standard error has it names the program; the window's caption does.
  if (text.startsWith(program + QStringLiteral(": "))) text = text.mid(program.size() + 2);
  // Here "name: text" has lost its first program.size() + 2 characters, the name, colon and space;
  // a text without that prefix is shown unchanged.
  QMessageBox box(QMessageBox::Critical, program, text, QMessageBox::Ok);
  box.exec();
  return 1;
}

void prepareFatalEnds(const char* program) {
  fatal::Ending ending;
  ending.outOfMemory = QByteArray(program) +
                       ": Недостаточно памяти: программа закрыта. Отчёты, записанные раньше, не изменены.\n";
  ending.internalError = QByteArray(program) + ": Внутренняя ошибка: программа закрыта (сигнал";
  ending.status = 1;
  ending.tellInWindow = {QString::fromLatin1(kTellOption)};
  fatal::install(ending);
  prepareCompoundFiles();
}

}  // namespace mirelka
