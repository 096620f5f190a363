#include "app/AppIcon.h"
#include "app/COrvastApp.h"
#include "components/ComponentTable.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/Shell.h"
#include "platform/ui/DesktopSeams.h"
#include "platform/ui/QtTranslations.h"

#include <QApplication>

int main(int argc, char* argv[]) {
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
  // reported here. The table itself is not used afterwards.
  static mirelka::ComponentTable processTable;
  processTable.Load();

  mirelka::COrvastApp app;
  return app.InitInstance();
}
