#include "app/COrvastApp.h"
#include "app/DlgMain.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mirelka;

namespace {

int argc = 1;
char arg0[] = "test_app";
char* argv[] = {arg0, nullptr};

QApplication& app() {
  static QApplication instance(argc, argv);
  return instance;
}

TEST(App, MainWindowCaptionCarriesTheVersion) {
  app();
  DlgMain dialog;
  EXPECT_EQ(dialog.windowTitle(),
            QStringLiteral("Ровела    ver1.13       Анализ атмосферного воздуха по ПНД Ф 13.1:2:3.25-99"));
}

TEST(App, StartUpFixesConventionsAndNamesTheStore) {
  app();
  test::TempDir dir;
  setSettingsFolders(dir.file("user"), dir.file("system"));
  setAllCategoriesRussian();
  NumericConvention during = NumericConvention::Russian;
  bool storeWasSystem = false;
  QString title;
  // Close the modal main window as soon as it runs, noting what start-up had set by then.
  QTimer::singleShot(0, [&] {
    during = numericConvention();
    storeWasSystem = settingsStore().profileKey() != nullptr && settingsStore().profileKey()->isOpen();
    settingsStore().setNormalConditionsMode(1);
    QWidget* window = QApplication::activeModalWidget();
    ASSERT_NE(window, nullptr);
    title = window->windowTitle();
    window->close();
  });
  COrvastApp application;
  EXPECT_EQ(application.InitInstance(), 0);
  EXPECT_EQ(during, NumericConvention::English);
  EXPECT_TRUE(storeWasSystem);
  EXPECT_TRUE(title.startsWith(QStringLiteral("Ровела")));
  // The store was the one of company Norvane, profile Rovozuvera, and was written out.
  EXPECT_TRUE(test::readAll(dir.file("user/Norvane/Rovozuvera.ini")).contains("\"cb\"=dword:00000001"));
}

}  // namespace
