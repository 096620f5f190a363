// A picture of the browser on the demo day's folder, for the README. With
// MIRELKA_PICTURES set to a folder, the picture is kept there.
#include "browser/ui/COpenChrmDlg.h"
#include "demodata/DemoData.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "widgets/WidgetPictures.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace mirelka;

namespace {

TEST(BrowserPictures, TheBrowserOnTheDemoDay) {
  test::TempDir temp;
  test::ScopedEnv config("XDG_CONFIG_HOME", temp.file(QStringLiteral("config")).toUtf8());
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(temp.path(), day, error)) << error.toStdString();
  // The demo's own settings: the day's folder under the laboratory's root folder.
  const QString folder = temp.path() + QStringLiteral("/Chromatograms/2026-12-14");
  auto store = SettingsStore::openSystem(QStringLiteral("Norvane"), QStringLiteral("Rovozuvera"));
  EXPECT_EQ(store->openDirType(1), 0);
  EXPECT_EQ(store->lastOpenPath2(), folder);
  EXPECT_EQ(store->openPath(), temp.path() + QStringLiteral("/Chromatograms"));
  ScopedSettingsStore scope(*store);

  COpenChrmDlg dialog;
  const QString path = (qEnvironmentVariableIsSet("MIRELKA_PICTURES") ? qEnvironmentVariable("MIRELKA_PICTURES")
                                                                      : temp.path()) +
                       QStringLiteral("/browser.png");
  bool saved = false;
  ScopedModalHandler handler([&](QDialog&) {
    EXPECT_EQ(dialog.currentFolder, folder);
    auto* list = dialog.control<QTreeWidget>(COpenChrmDlg::kList);
    ASSERT_EQ(list->topLevelItemCount(), 7);
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_FALSE(dialog.control<QPlainTextEdit>(COpenChrmDlg::kPassport)->toPlainText().isEmpty());
    saved = saveWidgetPicture(dialog, path);
  });
  dialog.DoModal();
  EXPECT_TRUE(saved);
  EXPECT_EQ(QImage(path).size(), dialog.size());
}

}  // namespace
