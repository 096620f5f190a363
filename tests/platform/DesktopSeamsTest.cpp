// The desktop program's own seams, offscreen: the desktop's opener run as a process whose
// exit status is looked at, Qt's texts in Russian, message boxes that show text as text.
#include "platform/Messages.h"
#include "platform/ui/DesktopSeams.h"
#include "platform/ui/ModalDialogs.h"
#include "platform/ui/QtTranslations.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "widgets/WidgetPictures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace mirelka;

namespace {

// An opener standing in for xdg-open: a script that notes the file it was given, then
// runs `body`.
QString writeOpener(const test::TempDir& dir, const QString& name, const QByteArray& body) {
  return dir.writeScript(name, "printf '%s' \"$1\" > '" + QFile::encodeName(dir.file(name + ".arg")) + "'\n" + body);
}

TEST(DesktopShell, TheOpenersExitStatusDecidesWhetherTheOperatorIsTold) {
  test::TempDir dir;
  const QString file = dir.write(QStringLiteral("Проба <1> & 2.stg"), "x");
  const struct {
    const char* name;
    QString opener;
    bool told;
  } cases[] = {
      {"a program took the file", writeOpener(dir, "ok", "exit 0"), false},
      {"no program for the type (xdg-open: 3)", writeOpener(dir, "none", "exit 3"), true},
      {"the program failed to start (xdg-open: 4)", writeOpener(dir, "failed", "exit 4"), true},
      {"the opener was killed", writeOpener(dir, "killed", "kill -9 $$"), true},
      {"no opener on the machine", dir.file(QStringLiteral("no-such-opener")), true},
  };
  for (const auto& c : cases) {
    RecordingMessages messages;
    ScopedMessages scope(messages);
    DesktopShell shell(c.opener);
    EXPECT_TRUE(shell.open(file)) << c.name;  // on its way; the outcome comes later
    EXPECT_TRUE(messages.entries.empty()) << c.name;  // the window never waits for it
    ASSERT_TRUE(QTest::qWaitFor([&shell] { return shell.running() == 0; }, 20000)) << c.name;
    QApplication::processEvents();
    if (!c.told) {
      EXPECT_TRUE(messages.entries.empty()) << c.name;
    } else {
      ASSERT_EQ(messages.entries.size(), 1u) << c.name;
      EXPECT_EQ(messages.entries[0].text, QStringLiteral("Не удается открыть файл: \r\n") + file) << c.name;
      EXPECT_EQ(messages.entries[0].caption, QStringLiteral("Ошибка")) << c.name;
      EXPECT_EQ(messages.entries[0].icon, MessageIcon::Error) << c.name;
    }
  }
  // The file reaches the opener as one argument, whatever its name holds.
  EXPECT_EQ(QString::fromUtf8(test::readAll(dir.file(QStringLiteral("ok.arg")))), file);
}

TEST(DesktopShell, AnOpenerOutlivingItsShellStillTellsItsFailure) {
  test::TempDir dir;
  RecordingMessages messages;
  ScopedMessages scope(messages);
  const QString marker = dir.file(QStringLiteral("ended"));
  {
    DesktopShell shell(writeOpener(dir, "slow", "sleep 0.3; : > '" + QFile::encodeName(marker) + "'; exit 3"));
    shell.open(QStringLiteral("/tmp/report.html"));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.entries.empty(); }, 20000));
  EXPECT_EQ(messages.entries[0].text, QStringLiteral("Не удается открыть файл: \r\n/tmp/report.html"));
}

// Qt's own dialogs read Russian once the translations are installed, as the programs do
// at their start.
class QtTranslationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    translator = installQtTranslations(test::uiApp());
    ASSERT_NE(translator, nullptr) << "Qt's Russian translations (qt6-translations-l10n) are not installed";
  }
  void TearDown() override {
    if (translator) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
  QTranslator* translator = nullptr;
};

TEST_F(QtTranslationsTest, StandardButtonsAndTheSaveDialogReadRussian) {
  QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
  EXPECT_EQ(box.button(QDialogButtonBox::Save)->text().remove(u'&'), QStringLiteral("Сохранить"));
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Отмена"));
  EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove(u'&'), QStringLiteral("Да"));
  EXPECT_EQ(box.button(QDialogButtonBox::No)->text().remove(u'&'), QStringLiteral("Нет"));

  // The save dialog of the ODT report, as the operator sees it.
  QFileDialog dialog(nullptr, QString(), QString(), QStringLiteral("odt (*.odt)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  QStringList texts;
  for (QAbstractButton* b : buttons->buttons()) texts << b->text().remove(u'&');
  EXPECT_TRUE(texts.contains(QStringLiteral("Сохранить"))) << texts.join(u',').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Отмена"))) << texts.join(u',').toStdString();
  // As the operator sees it (MIRELKA_PICTURES: where to keep the picture).
  if (qEnvironmentVariableIsSet("MIRELKA_PICTURES")) {
    dialog.resize(700, 450);
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(saveWidgetPicture(dialog, qEnvironmentVariable("MIRELKA_PICTURES") + QStringLiteral("/save-dialog-ru.png")));
  }
}

TEST(DialogMessages, TextIsShownAsPlainTextNeverAsMarkup) {
  const QString text = QStringLiteral("Не удается открыть файл: \r\n/data/<b>Проба</b> &amp; 1.stg");
  Qt::TextFormat format = Qt::AutoText;
  QString shown;
  {
    ScopedModalHandler handler([&](QDialog& dialog) {
      auto& box = static_cast<QMessageBox&>(dialog);
      format = box.textFormat();
      // The label the operator reads holds the text as it stands.
      for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text() == text) {
          format = label->textFormat();
          shown = label->text();
        }
      box.accept();
    });
    DialogMessages messages;
    messages.show(text, QStringLiteral("Ошибка"), MessageIcon::Error, MessageButtons::Ok);
  }
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shown, text);
}

}  // namespace
