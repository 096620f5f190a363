// mirelka-view FILE...: the chromatograms' own viewer; several files lie on one chart.
#include "app/AppIcon.h"
#include "browser/ui/COpenChrmDlg.h"
#include "platform/SettingsStore.h"
#include "platform/ui/DesktopSeams.h"
#include "platform/ui/FatalWindow.h"
#include "platform/ui/QtTranslations.h"
#include "viewer/ViewerInstance.h"
#include "viewer/ViewerWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QUrl>

int main(int argc, char* argv[]) {
  // Started again only to tell how the run ended (memory that ran out where a library
  // cannot go on); otherwise such an end is prepared before anything else.
  if (const int told = mirelka::tellFatalIfAsked(argc, argv); told >= 0) return told;
  mirelka::prepareFatalEnds("mirelka-view");
  QApplication application(argc, argv);
  mirelka::installQtTranslations(application);
  QApplication::setApplicationName(QStringLiteral("mirelka-view"));
  QApplication::setApplicationDisplayName(QStringLiteral("Mirelka"));
  QApplication::setDesktopFileName(QStringLiteral("mirelka-view"));
  QApplication::setWindowIcon(mirelka::applicationIcon());
  mirelka::DialogMessages messages;
  mirelka::ScopedMessages messagesScope(messages);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Просмотр хроматограмм (.stg); несколько файлов — на одном графике"));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Файлы хроматограмм"), QStringLiteral("FILE..."));
  parser.process(application);

  QStringList files;
  for (const QString& argument : parser.positionalArguments()) {
    // The desktop may hand over a file:// address instead of a path.
    const QUrl url(argument);
    files << (url.isLocalFile() ? url.toLocalFile() : argument);
  }
  // A viewer already runs in this session: it shows the files.
  if (mirelka::viewer::ViewerInstance::handOver(files)) return 0;

  // The program's settings, read as the main program reads them (the viewer writes only
  // the threshold of its identification check).
  const std::unique_ptr<mirelka::SettingsStore> settings = mirelka::SettingsStore::openProgram();
  mirelka::installSettingsStore(settings.get());
  mirelka::viewer::ViewerWindow window;
  // "Добавить на график…" chooses with the program's browser, several files at once.
  window.setFileChooser([](QWidget* parent) {
    mirelka::COpenChrmDlg browser(parent);
    browser.singleSelection = false;
    return browser.DoModal() == mirelka::COpenChrmDlg::kOpen ? browser.chosenFiles : QStringList();
  });
  window.openFiles(files);
  // Files handed over by a viewer started later open here, in a tab of their own (several
  // given together on one chart), and the window comes to the front.
  mirelka::viewer::ViewerInstance instance;
  instance.listen();
  QObject::connect(&instance, &mirelka::viewer::ViewerInstance::filesReceived, &window, [&window](const QStringList& paths) {
    window.openFiles(paths);
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
  });
  window.show();
  // Started without a file (from the desktop's menu): ask for one.
  if (window.fileCount() == 0) QTimer::singleShot(0, &window, &mirelka::viewer::ViewerWindow::chooseFiles);
  return application.exec();
}
