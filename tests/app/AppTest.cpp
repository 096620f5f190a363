/*
 * Runs application start-up and the message boxes with real dialogs. Where a dialog would wait for
 * the operator, a ScopedModalHandler receives it instead, notes its state in locals captured by
 * reference and may press a button or close it; the expectations on those locals follow once the
 * modal call has returned. Each test calls app() first, because widgets need a QApplication.
 */
#include "app/COrvastApp.h"
#include "app/DlgMain.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"
#include "platform/ui/DesktopSeams.h"
#include "platform/ui/ModalDialogs.h"

#include "stgwrite/StgWrite.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QTreeWidget>
#include <QMessageBox>
#include <gtest/gtest.h>

using namespace mirelka;

namespace {

QApplication& app() { return test::uiApp(); }

TEST(App, MainWindowCaptionCarriesTheVersion) {
  app();
  DlgMain dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("T"));  // the template's, until the window opens
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(),
            QStringLiteral("Ровела    ver1.17       Анализ атмосферного воздуха по ПНД Ф 13.1:2:3.25-99"));
  EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST(App, StartUpFixesConventionsAndNamesTheStore) {
  app();
  test::TempDir dir;
  // Comes before any store is opened, so that the test reads and writes its settings under the
  // temporary folder.
  setSettingsFolders(dir.file("user"), dir.file("system"));
  // The pressure of the last run, restored as text when the window opens: formatted with
  // the numeric convention start-up fixed (a decimal point).
  {
    // Company and profile must match those the application opens, or 745.5 would not be found
    // again. The store is flushed and its scope ended before the application starts.
    auto previous = SettingsStore::openSystem(QStringLiteral("Norvane"), QStringLiteral("Rovozuvera"));
    previous->setPressureGrad(745.5);
    previous->flush();
  }
  // Called ahead of InitInstance, so the decimal point expected in the pressure text has to hold
  // in spite of this call.
  setAllCategoriesRussian();
  QString pressureText;
  bool storeWasSystem = false;
  QString title;
  // The modal main window, as it runs: note what start-up had set by then, and close it.
  ScopedModalHandler handler([&](QDialog& shown) {
    // Looked at while the window is up, because the question is what start-up had ready by then,
    // not what remains after it.
    storeWasSystem = settingsStore().profileKey() != nullptr && settingsStore().profileKey()->isOpen();
    auto* window = dynamic_cast<DlgMain*>(&shown);
    // A failed ASSERT leaves only this lambda, not the test; the locals then keep their initial
    // values and the expectations further down fail as well.
    ASSERT_NE(window, nullptr);
    title = window->windowTitle();
    pressureText = window->calcSet().pressureGradText;
    findControl<QComboBox>(window, DlgMain::kMode)->setCurrentIndex(1);  // atmospheric air
    window->close();
  });
  COrvastApp application;
  // The handler above runs inside this call, which returns after the window has been closed.
  EXPECT_EQ(application.InitInstance(), 0);
  EXPECT_EQ(pressureText, QStringLiteral("745.5"));
  EXPECT_TRUE(storeWasSystem);
  EXPECT_TRUE(title.startsWith(QStringLiteral("Ровела")));
  // The store was the one of company Norvane, profile Rovozuvera, and was written out.
  const QByteArray written = test::readAll(dir.file("user/Norvane/Rovozuvera.ini"));
  EXPECT_TRUE(written.contains("\"cb\"=dword:00000001"));
  // Only pressureGrad was stored beforehand, so this pressure is written with its unset value.
  EXPECT_TRUE(written.contains("\"PressureAn\"=hex:00,00,00,00,00,00,f0,bf"));  // -1: not set
}

TEST(App, MessageBoxesShowTextCaptionIconAndButtons) {
  app();
  // One row per icon: shown is the Qt icon expected for it, press the button the handler clicks,
  // and answer what show() must return for that click. Each row uses a different button set, and
  // YesNoDefaultNo has a test of its own.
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
    // Declared afresh for each case, so a value from the previous box cannot satisfy the checks if
    // the handler is not reached.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    ScopedModalHandler handler([&](QDialog& shown) {
      auto* box = qobject_cast<QMessageBox*>(&shown);
      ASSERT_NE(box, nullptr);
      text = box->text();
      caption = box->windowTitle();
      icon = box->icon();
      buttons = box->standardButtons();
      // Ends the box, so everything to be checked is copied out before this.
      box->button(c.press)->click();
    });
    DialogMessages messages;
    EXPECT_EQ(messages.show(QStringLiteral("Не удалось открыть файл базы компонентов"), QStringLiteral("mirelka"),
                            c.icon, c.buttons),
              c.answer);
    EXPECT_EQ(text, QStringLiteral("Не удалось открыть файл базы компонентов"));
    EXPECT_EQ(caption, QStringLiteral("mirelka"));
    EXPECT_EQ(icon, c.shown);
    // The box may offer other buttons too; here only the pressed one has to be among them.
    EXPECT_TRUE(buttons.testFlag(c.press));
  }
}

// A question whose careless answer must be the safe one: Yes and No, No the default.
TEST(App, AYesNoDefaultNoQuestionHasNoAsItsDefaultButton) {
  app();
  QMessageBox::StandardButtons buttons;
  bool defaultIsNo = false;
  ScopedModalHandler handler([&](QDialog& shown) {
    auto* box = qobject_cast<QMessageBox*>(&shown);
    ASSERT_NE(box, nullptr);
    buttons = box->standardButtons();
    // The null check matters: in a box with neither a No button nor a default one, both sides of
    // the comparison would be null and so equal.
    defaultIsNo = box->button(QMessageBox::No) != nullptr && box->defaultButton() == box->button(QMessageBox::No);
    // Presses the button that is not the default, so the Yes expected below can come only from the
    // click.
    box->button(QMessageBox::Yes)->click();
  });
  DialogMessages messages;
  EXPECT_EQ(messages.show(QStringLiteral("Составить отчёт?"), QStringLiteral("mirelka"), MessageIcon::Warning,
                          MessageButtons::YesNoDefaultNo),
            MessageAnswer::Yes);
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(defaultIsNo);
}

// A box closed without a button answers as its cancelling button would.
TEST(App, AMessageBoxClosedWithoutAButtonAnswersAsItsCancellingButton) {
  app();
  // Does nothing with the box, so it ends with no button pressed. This one handler stays in force
  // for all the cases.
  ScopedModalHandler leaveOpen([](QDialog&) {});
  DialogMessages messages;
  // The answer depends on which buttons there are: Cancel where it is offered, even beside No;
  // otherwise No; and Ok when that is the only button.
  const struct {
    MessageButtons buttons;
    MessageAnswer answer;
  } cases[] = {{MessageButtons::Ok, MessageAnswer::Ok},
               {MessageButtons::OkCancel, MessageAnswer::Cancel},
               {MessageButtons::YesNo, MessageAnswer::No},
               {MessageButtons::YesNoDefaultNo, MessageAnswer::No},
               {MessageButtons::YesNoCancel, MessageAnswer::Cancel}};
  for (const auto& c : cases)
    EXPECT_EQ(messages.show(QStringLiteral("?"), QStringLiteral("mirelka"), MessageIcon::Question, c.buttons), c.answer);
}

}  // namespace
