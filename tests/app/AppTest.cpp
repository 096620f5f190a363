#include "app/COrvastApp.h"
#include "app/DlgMain.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"
#include "platform/ui/DesktopSeams.h"

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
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

TEST(App, MessageBoxesShowTextCaptionIconAndButtons) {
  app();
  struct Case {
    MessageIcon icon;
    QMessageBox::Icon shown;
    MessageButtons buttons;
    QMessageBox::StandardButton press;
    MessageAnswer answer;
  };
  const Case cases[] = {
      {MessageIcon::Error, QMessageBox::Critical, MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
      {MessageIcon::Warning, QMessageBox::Warning, MessageButtons::OkCancel, QMessageBox::Cancel, MessageAnswer::Cancel},
      {MessageIcon::Question, QMessageBox::Question, MessageButtons::YesNo, QMessageBox::No, MessageAnswer::No},
      {MessageIcon::Information, QMessageBox::Information, MessageButtons::YesNoCancel, QMessageBox::Yes,
       MessageAnswer::Yes},
  };
  for (const Case& c : cases) {
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      text = box->text();
      caption = box->windowTitle();
      icon = box->icon();
      buttons = box->standardButtons();
      box->button(c.press)->click();
    });
    DialogMessages messages;
    EXPECT_EQ(messages.show(QStringLiteral("Не удалось открыть файл базы компонентов"), QStringLiteral("mirelka"),
                            c.icon, c.buttons),
              c.answer);
    EXPECT_EQ(text, QStringLiteral("Не удалось открыть файл базы компонентов"));
    EXPECT_EQ(caption, QStringLiteral("mirelka"));
    EXPECT_EQ(icon, c.shown);
    EXPECT_TRUE(buttons.testFlag(c.press));
  }
}

}  // namespace
