#include "app/AppIcon.h"
#include "app/COrvastApp.h"
#include "components/ComponentTable.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/Shell.h"
#include "platform/ui/DesktopSeams.h"
#include "platform/ui/FatalWindow.h"
#include "platform/ui/QtTranslations.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  // Started again only to tell how the run ended (memory that ran out where a library
  // cannot go on); otherwise such an end is prepared before anything else.
  if (const int told = mirelka::tellFatalIfAsked(argc, argv); told >= 0) return told;
  mirelka::prepareFatalEnds("mirelka");
  QApplication application(argc, argv);
  mirelka::installQtTranslations(application);
  QApplication::setWindowIcon(mirelka::applicationIcon());
  mirelka::DialogMessages messages;
  mirelka::DesktopShell shell;
  mirelka::ScopedMessages messagesScope(messages);
  mirelka::ScopedShell shellScope(shell);

  if (!mirelka::applyAnsiCodePageFromEnvironment())
    mirelka::showMessage(QStringLiteral("Кодовая страница %1 не подходит (%2); используется %3.")
                             .arg(qEnvironmentVariable(mirelka::kAnsiCodePageVariable),
                                  mirelka::ansiCodePageProblem(qgetenv(mirelka::kAnsiCodePageVariable)),
                                  QString::fromLatin1(mirelka::kDefaultAnsiCodePage)),
                         QStringLiteral("Ошибка"), mirelka::MessageIcon::Warning);

  // The process-wide component table is read first; a missing or unreadable file is
  // reported here. The table itself is not used afterwards. The main window reads the
  // table again as it is made: what was just told is not told a second time then.
  static mirelka::ComponentTable processTable;
  mirelka::RecordingMessages heard;
  {
    mirelka::ScopedMessages scope(heard);
    processTable.Load();
  }
  for (const auto& e : heard.entries) mirelka::messages().show(e.text, e.caption, e.icon, e.buttons);
  mirelka::OnceMessages once(messages);
  for (const auto& e : heard.entries) once.skip(e.text);
  mirelka::ScopedMessages onceScope(once);

  mirelka::COrvastApp app;
  return app.InitInstance();
}
