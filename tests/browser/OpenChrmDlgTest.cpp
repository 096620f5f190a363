// The chromatogram browser's window: its settings, the folder modes, the filters, the
// passport of the focused row, the chosen files and the layout.
#include "BrowserFixtures.h"
#include "browser/ui/CDirTreeCtrl.h"
#include "browser/ui/COpenChrmDlg.h"
#include "platform/Messages.h"
#include "platform/SystemError.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdio>

#include <functional>
#include <memory>

using namespace mirelka;

namespace {

using Dlg = COpenChrmDlg;

// Each test gets its own temporary folder tree, an in-memory settings store and helpers that drive
// a real dialog. The usual path is to fill the settings keys, construct the dialog, act on it
// inside the runDialog callback, then check the result, the chosen files and the user key
// afterwards. The files written in SetUp fix the row numbers the tests use: the day folder lists
// b, a, cal, broken as rows 0 to 3.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto userKey = std::make_unique<MemorySettingsKey>();
    auto machineKey = std::make_unique<MemorySettingsKey>();
    // The raw pointers are taken before the keys are moved into the store, which owns them from
    // then on. They let a test fill and inspect the keys directly, and stay valid only as long as
    // the store lives.
    user = userKey.get();
    machine = machineKey.get();
    store = std::make_unique<SettingsStore>(std::make_unique<MemorySettingsKey>(), std::move(userKey),
                                            std::move(machineKey));
    storeScope = std::make_unique<ScopedSettingsStore>(*store);
    root = dir.file(QStringLiteral("Chromatograms"));
    day = root + QStringLiteral("/2026-12-14");
    other = root + QStringLiteral("/2026-12-11");
    using test::moscowTime;
    test::writeChrmFile(day, {QStringLiteral("a.stg"), QStringLiteral("Проба А"), QStringLiteral("ПНД Ф"),
                              QStringLiteral("Цех 3"), QStringLiteral("Т1"), moscowTime(2026, 12, 14, 9)});
    // This entry differs from a.stg on purpose: the method is the same but in lower case, the
    // extension is in upper case, and there is no point. At ten o'clock it is the newest in the
    // folder, so it takes row 0 and its spelling of the method is the one the filter offers.
    test::writeChrmFile(day, {QStringLiteral("b.STG"), QStringLiteral("Проба Б"), QStringLiteral("пнд ф"),
                              QStringLiteral("Склад"), QString(), moscowTime(2026, 12, 14, 10)});
    // The trailing 1 makes this file a calibration, the only one in the folder, so the first type
    // filter leaves just this row.
    test::writeChrmFile(day, {QStringLiteral("cal.stg"), QStringLiteral("ПГС метан"), QStringLiteral("ГОСТ"),
                              QStringLiteral("Цех 3"), QStringLiteral("Т2"), moscowTime(2026, 12, 14, 8), 1});
    // The contents cannot be read as a chromatogram, so the date given here is the only one the
    // list can show for it. It is the oldest in the folder, which puts the file in the last row.
    test::writeNotACompoundFile(day, QStringLiteral("broken.stg"), moscowTime(2026, 12, 1));
    test::writeChrmFile(other, {QStringLiteral("old.stg"), QStringLiteral("Старая проба"), QStringLiteral("ГОСТ"),
                                QString(), QString(), moscowTime(2026, 12, 11)});
  }

  // The root of the tree comes from the machine key, while the remembered folders and the mode
  // come from the user key. Without this value the tree starts at "/".
  void setMachineOpenPath(const QString& path) { machine->setValue(QString(), QStringLiteral("OpenPath"), path); }
  void setUser(const char* name, const SettingValue& value) { user->setValue(QString(), QString::fromLatin1(name), value); }
  std::optional<SettingValue> userValue(const char* name) const {
    return user->value(QString(), QString::fromLatin1(name));
  }

  // Runs the dialog modally; `work` acts on it while it is open.
  int runDialog(Dlg& dialog, const std::function<void(Dlg&)>& work) {
    // The cast is unchecked, so the handler must meet no dialog of another class while it is
    // installed. An ASSERT that fails inside the callback leaves only the callback: the test goes
    // on after runDialog, and the checks there still run.
    ScopedModalHandler handler([&](QDialog& shown) { work(static_cast<Dlg&>(shown)); });
    return dialog.DoModal();
  }

  // Column 0 is the date, 1 the sample and 2 the file name without its extension. Hidden items
  // would be counted too, so a shorter result means that the filtered rows are really gone from
  // the list.
  static QStringList column(const Dlg& d, int c) {
    QStringList texts;
    auto* list = d.control<QTreeWidget>(Dlg::kList);
    for (int r = 0; r < list->topLevelItemCount(); ++r) texts << list->topLevelItem(r)->text(c);
    return texts;
  }
  static QStringList items(const Dlg& d, int id) {
    QStringList texts;
    auto* combo = d.control<QComboBox>(id);
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
  }
  static void choose(Dlg& d, int id, const QString& text) {
    auto* combo = d.control<QComboBox>(id);
    // findText matches the exact spelling, case included, so the text must be the form the combo
    // box shows. A text that is not there gives index -1, which clears the choice instead of
    // selecting an item.
    combo->setCurrentIndex(combo->findText(text));
  }
  // Rows are looked up by their current position, which a filter changes: cal is row 2 in the full
  // list but row 1 once b is filtered out. Qt returns null for a position outside the list.
  static QTreeWidgetItem* row(const Dlg& d, int r) { return d.control<QTreeWidget>(Dlg::kList)->topLevelItem(r); }

  test::TempDir dir;
  QString root, day, other;
  MemorySettingsKey* user = nullptr;
  MemorySettingsKey* machine = nullptr;
  // The scope is built on the store and declared after it, so it is destroyed first, while the
  // store still exists.
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<ScopedSettingsStore> storeScope;
};

TEST_F(BrowserTest, OpensOnTheRememberedFolderUnderTheRootFolder) {
  setMachineOpenPath(root);
  // LastOpenPath2 is the folder remembered for the mode limited to the root folder; LastOpenPath1
  // belongs to the whole file system mode.
  setUser("LastOpenPath2", day);
  Dlg dialog;
  runDialog(dialog, [&](Dlg& d) {
    EXPECT_FALSE(d.control<QCheckBox>(Dlg::kWholeFileSystem)->isChecked());
    EXPECT_EQ(d.currentFolder, day);
    EXPECT_EQ(d.control<QLabel>(Dlg::kFolderText)->text(), day);
    auto* tree = d.control<CDirTreeCtrl>(Dlg::kTree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), root);
    ASSERT_EQ(tree->selectedItems().size(), 1);
    EXPECT_EQ(tree->ItemPath(tree->selectedItems().front()), day);
    // Newest first: date, sample, file name.
    EXPECT_EQ(column(d, 2), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("cal"),
                                         QStringLiteral("broken")}));
    // The unreadable file keeps its row: question marks stand for the sample, and the date column
    // falls back on the date the file was written with.
    EXPECT_EQ(column(d, 1), (QStringList{QStringLiteral("Проба Б"), QStringLiteral("Проба А"),
                                         QStringLiteral("ПГС метан"), QStringLiteral("????")}));
    EXPECT_EQ(column(d, 0), (QStringList{QStringLiteral("14.12.26"), QStringLiteral("14.12.26"),
                                         QStringLiteral("14.12.26"), QStringLiteral("01.12.26")}));
    // The value filters: each value once (the newest form), the any item selected.
    EXPECT_EQ(items(d, Dlg::kMethod).size(), 3);
    // The three items are the any item, ГОСТ and one form of ПНД Ф. Entries are taken newest
    // first, so the spelling from b at ten o'clock wins over the one from a at nine.
    EXPECT_TRUE(items(d, Dlg::kMethod).contains(QStringLiteral("пнд ф")));
    EXPECT_FALSE(items(d, Dlg::kMethod).contains(QStringLiteral("ПНД Ф")));
    for (const auto& [id, any] : {std::pair{Dlg::kMethod, QStringLiteral("* (любой)")},
                                  std::pair{Dlg::kPlace, QStringLiteral("* (любой)")},
                                  std::pair{Dlg::kPoint, QStringLiteral("* (любая)")}})
      EXPECT_EQ(d.control<QComboBox>(id)->currentText(), any);
    // Index 0 shows every type, which is why the calibration and the unreadable file both appear
    // in the list above.
    EXPECT_EQ(d.control<QComboBox>(Dlg::kType)->currentIndex(), 0);
    // Opening the folder focuses no row, so there is no passport to show yet.
    EXPECT_TRUE(d.control<QPlainTextEdit>(Dlg::kPassport)->toPlainText().isEmpty());
  });
}

TEST_F(BrowserTest, TheFirstOpeningWithoutSettingsShowsTheFileSystemRoot) {
  Dlg dialog;
  EXPECT_EQ(runDialog(dialog, [&](Dlg& d) {
              EXPECT_FALSE(d.control<QCheckBox>(Dlg::kWholeFileSystem)->isChecked());
              // The tree shows "/" but no folder counts as chosen, so the current folder stays
              // empty.
              EXPECT_TRUE(d.currentFolder.isEmpty());
              auto* tree = d.control<CDirTreeCtrl>(Dlg::kTree);
              ASSERT_EQ(tree->topLevelItemCount(), 1);
              EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("/"));
              // Button 2 cancels and button 1 confirms; the other tests click them by the same
              // numbers.
              d.control<QPushButton>(2)->click();
            }),
            Dlg::kCancel);
  EXPECT_TRUE(dialog.chosenFiles.isEmpty());
  EXPECT_TRUE(user->values.empty());  // cancelling writes nothing
}

TEST_F(BrowserTest, FiltersNarrowTheListAndTheTypeStartsThemAfresh) {
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  Dlg dialog;
  runDialog(dialog, [&](Dlg& d) {
    // Both spellings of a method are one value, and it shows both files.
    choose(d, Dlg::kMethod, QStringLiteral("пнд ф"));
    EXPECT_EQ(column(d, 2), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // A second filter keeps the first; b has no point and goes as soon as a point is chosen.
    choose(d, Dlg::kPoint, QStringLiteral("Т1"));
    // Both filters must hold together: b matches the method but has an empty point, and cal has a
    // point but another method.
    EXPECT_EQ(column(d, 2), (QStringList{QStringLiteral("a")}));
    EXPECT_EQ(d.control<QComboBox>(Dlg::kMethod)->currentText(), QStringLiteral("пнд ф"));
    choose(d, Dlg::kPoint, QStringLiteral("* (любая)"));
    EXPECT_EQ(column(d, 2), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // The type filter rescans: calibrations only, no unreadable file; the filters start over.
    d.control<QComboBox>(Dlg::kType)->setCurrentIndex(1);
    EXPECT_EQ(column(d, 2), (QStringList{QStringLiteral("cal")}));
    EXPECT_EQ(d.control<QComboBox>(Dlg::kMethod)->currentText(), QStringLiteral("* (любой)"));
    // The choices are built again from the rescanned entries. Only cal is left, so ПНД Ф
    // disappears from the box along with the files that used it.
    EXPECT_EQ(items(d, Dlg::kMethod), (QStringList{QStringLiteral("* (любой)"), QStringLiteral("ГОСТ")}));
    // Index 2 is everything that is not a calibration. The unreadable file, whose type cannot be
    // told, is counted here.
    d.control<QComboBox>(Dlg::kType)->setCurrentIndex(2);
    EXPECT_EQ(column(d, 2), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("broken")}));
  });
}

TEST_F(BrowserTest, TheFocusedRowShowsItsOwnPassport) {
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  Dlg dialog;
  runDialog(dialog, [&](Dlg& d) {
    auto* list = d.control<QTreeWidget>(Dlg::kList);
    auto* passport = d.control<QPlainTextEdit>(Dlg::kPassport);
    choose(d, Dlg::kPlace, QStringLiteral("Цех 3"));  // hides b, the first entry
    ASSERT_EQ(column(d, 2), (QStringList{QStringLiteral("a"), QStringLiteral("cal")}));
    // Row 1 is cal here, though the second entry of the folder is a. Taking the row number as an
    // index into the unfiltered entries would show the passport of Проба А instead.
    list->setCurrentItem(row(d, 1));
    EXPECT_TRUE(passport->toPlainText().startsWith(QStringLiteral("ПРОБА: \tПГС метан\n")));
    list->setCurrentItem(row(d, 0));
    EXPECT_TRUE(passport->toPlainText().contains(QStringLiteral("Проба А")));
    // Read afresh from the file: a file replaced meanwhile shows its new passport.
    test::writeChrmFile(day, {QStringLiteral("cal.stg"), QStringLiteral("ПГС этан"), QStringLiteral("ГОСТ"),
                              QStringLiteral("Цех 3"), QStringLiteral("Т2"), test::moscowTime(2026, 12, 14, 8), 1});
    // Focus was on row 0 while the file was rewritten, so this is a real change of the current
    // row. Setting the row that is already current would give no signal, and the passport would
    // not be read again.
    list->setCurrentItem(row(d, 1));
    EXPECT_TRUE(passport->toPlainText().contains(QStringLiteral("ПГС этан")));
    choose(d, Dlg::kPlace, QStringLiteral("* (любой)"));
    EXPECT_TRUE(passport->toPlainText().isEmpty());  // a new list starts with an empty box
    // With the filter lifted row 3 is the broken file, whose passport is replaced by the error
    // text.
    list->setCurrentItem(row(d, 3));
    EXPECT_EQ(passport->toPlainText(), QStringLiteral("Ошибка чтения !!!"));
  });
}

TEST_F(BrowserTest, ConfirmingReturnsTheFocusedAndSelectedRowsAndStoresTheFolders) {
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  setUser("LastOpenPath1", QStringLiteral("/nowhere"));
  // The focused row counts as chosen even when it is not selected. In the second case rows 0 and 3
  // are selected and row 2 is focused, and the files come back in row order 0, 2, 3, not with the
  // focused one first or last.
  const struct {
    const char* what;
    std::vector<int> selected;
    int focused;
    QStringList files;
  } cases[] = {
      {"focused only", {}, 1, {QStringLiteral("a.stg")}},
      {"two selected and a third focused", {0, 3}, 2, {QStringLiteral("b.STG"), QStringLiteral("cal.stg"),
                                                        QStringLiteral("broken.stg")}},
      {"nothing", {}, -1, {}},
  };
  for (const auto& c : cases) {
    Dlg dialog;
    const int result = runDialog(dialog, [&](Dlg& d) {
      auto* list = d.control<QTreeWidget>(Dlg::kList);
      // NoUpdate moves the focus without selecting the row. With the default behaviour the row
      // would be selected as well, and the cases could not tell focus from selection.
      if (c.focused >= 0) list->setCurrentItem(row(d, c.focused), 0, QItemSelectionModel::NoUpdate);
      for (int r : c.selected) row(d, r)->setSelected(true);
      d.control<QPushButton>(1)->click();
    });
    // Confirming with nothing focused or selected still returns kOpen; the caller sees an empty
    // list of files, not a cancel.
    EXPECT_EQ(result, Dlg::kOpen) << c.what;
    QStringList expected;
    for (const QString& f : c.files) expected << day + u'/' + f;
    EXPECT_EQ(dialog.chosenFiles, expected) << c.what;
  }
  EXPECT_EQ(userValue("OpenDirType"), SettingValue(qint32(0)));
  EXPECT_EQ(userValue("LastOpenPath2"), SettingValue(day));
  // Only the folder of the mode in use changes on confirming. The path of the other mode keeps its
  // value, even though the dialog never went there.
  EXPECT_EQ(userValue("LastOpenPath1"), SettingValue(QStringLiteral("/nowhere")));
}

TEST_F(BrowserTest, ADoubleClickOnARowConfirms) {
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  Dlg dialog;
  const int result = runDialog(dialog, [&](Dlg& d) {
    auto* list = d.control<QTreeWidget>(Dlg::kList);
    const QPoint at = list->visualItemRect(row(d, 2)).center();
    test::doubleClick(list->viewport(), at);
    EXPECT_TRUE(d.isVisible());  // not inside the click itself
    // The dialog closes from a later event, so the event loop has to run before it disappears. The
    // wait ends as soon as that happens and gives up after two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&d] { return !d.isVisible(); }, 2000));
  });
  EXPECT_EQ(result, Dlg::kOpen);
  EXPECT_EQ(dialog.chosenFiles, QStringList{day + QStringLiteral("/cal.stg")});
}

TEST_F(BrowserTest, ADoubleClickBelowTheRowsConfirmsWhileARowIsFocused) {
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  for (const bool focused : {true, false}) {
    Dlg dialog;
    QString focusedName;
    // Starts as true so that a callback which leaves early through an ASSERT also fails the check
    // after the dialog.
    bool closedAtOnce = true;
    const int result = runDialog(dialog, [&](Dlg& d) {
      auto* list = d.control<QTreeWidget>(Dlg::kList);
      ASSERT_GE(list->topLevelItemCount(), 2);
      // A null item clears the focus, which is the case where a click on the empty area must do
      // nothing.
      list->setCurrentItem(focused ? row(d, 1) : nullptr);
      focusedName = row(d, 1)->text(2);
      const QRect last = list->visualItemRect(row(d, list->topLevelItemCount() - 1));
      const QPoint below(last.left() + 10, list->viewport()->height() - 4);
      ASSERT_GT(below.y(), last.bottom());  // below the rows
      test::doubleClick(list->viewport(), below);
      closedAtOnce = !d.isVisible();
      // Without a focused row the dialog is expected to stay, so the wait runs its full length and
      // is kept short. The dialog is then rejected by hand, and kCancel shows that the double
      // click had not confirmed it.
      QTest::qWaitFor([&d] { return !d.isVisible(); }, focused ? 2000 : 200);
      if (d.isVisible()) d.reject();
    });
    EXPECT_FALSE(closedAtOnce) << focused;  // not inside the click itself
    EXPECT_EQ(result, focused ? Dlg::kOpen : Dlg::kCancel) << focused;
    if (focused) {  // the focused row's file
      ASSERT_EQ(dialog.chosenFiles.size(), 1) << dialog.chosenFiles.join(u',').toStdString();
      EXPECT_EQ(QFileInfo(dialog.chosenFiles[0]).dir().path(), day);
      EXPECT_EQ(QFileInfo(dialog.chosenFiles[0]).completeBaseName(), focusedName);
    }
  }
}

// The date column: 50 pixels at 96 dpi, scaled, but never so narrow that the list's font
// cuts a date.
int dateColumnWidth(const QWidget& d, const QTreeWidget& list) {
  // Integer arithmetic rounds down: 96 dpi gives 50 pixels and 120 dpi gives 62. The font may need
  // more than that, in which case the text width decides.
  const int scaled = 50 * d.logicalDpiX() / 96;
  const int needed = list.fontMetrics().horizontalAdvance(QStringLiteral("00.00.00"));
  return std::max(scaled, needed);
}

TEST_F(BrowserTest, TheDateColumnIs50PixelsAt96DpiAndSampleNamesTakeTheExtraWidth) {
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  Dlg dialog;
  runDialog(dialog, [&](Dlg& d) {
    auto* list = d.control<QTreeWidget>(Dlg::kList);
    const int dates = list->columnWidth(0);
    EXPECT_GE(dates, 50 * d.logicalDpiX() / 96);
    EXPECT_GE(dates, dateColumnWidth(d, *list));
    // No wider than the date needs with its margins.
    EXPECT_LE(dates, std::max(50 * d.logicalDpiX() / 96, dateColumnWidth(d, *list) + 20));
    // Every date shown fits its cell.
    for (int r = 0; r < list->topLevelItemCount(); ++r)
      EXPECT_LE(list->fontMetrics().horizontalAdvance(list->topLevelItem(r)->text(0)), dates - 4)
          << list->topLevelItem(r)->text(0).toStdString();
    EXPECT_EQ(list->columnWidth(1), 180);
    EXPECT_EQ(list->columnWidth(2), 230);
    const int width = list->width();
    d.resize(d.size() + QSize(300, 100));
    QApplication::processEvents();
    // The growth is measured on the list itself, so the check does not depend on how much of the
    // 300 pixels the layout passes on to it.
    const int extra = list->width() - width;
    ASSERT_GT(extra, 0);
    EXPECT_EQ(list->columnWidth(1), 180 + extra);  // the whole of it
    EXPECT_EQ(list->columnWidth(0), dates);
    EXPECT_EQ(list->columnWidth(2), 230);
    d.resize(d.size() - QSize(300, 100));
    QApplication::processEvents();
    // Shrinking the window takes the width back from the sample column alone and returns it to
    // exactly 180, so repeated resizing does not drift.
    EXPECT_EQ(list->columnWidth(1), 180);
    d.reject();
  });
}

TEST_F(BrowserTest, AnotherFolderThenCancelLeavesTheSettingsAsTheyWere) {
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  setUser("OpenDirType", qint32(0));
  // A copy of the values, compared as a whole at the end, so an added or removed value would be
  // noticed as well as a changed one.
  const auto before = user->values;
  Dlg dialog;
  const int result = runDialog(dialog, [&](Dlg& d) {
    // A filter is set first so that its return to the any item shows that the change of folder
    // reset it.
    choose(d, Dlg::kMethod, QStringLiteral("ГОСТ"));
    ASSERT_EQ(d.control<QComboBox>(Dlg::kMethod)->currentText(), QStringLiteral("ГОСТ"));
    auto* tree = d.control<CDirTreeCtrl>(Dlg::kTree);
    ASSERT_TRUE(tree->SelectFolderPath(other));
    EXPECT_EQ(d.currentFolder, other);
    EXPECT_EQ(d.control<QComboBox>(Dlg::kMethod)->currentText(), QStringLiteral("* (любой)"));  // filters start over
    EXPECT_EQ(column(d, 2), QStringList{QStringLiteral("old")});
    // The dialog remembers the new folder in its own field at once. The user key is written only
    // on confirming, which is why cancelling can leave it untouched.
    EXPECT_EQ(d.lastOpenPath2, other);
    d.reject();
  });
  EXPECT_EQ(result, Dlg::kCancel);
  EXPECT_EQ(user->values, before);
}

TEST_F(BrowserTest, TheWholeFileSystemModeSelectsTheRememberedFolder) {
  setMachineOpenPath(root);
  setUser("LastOpenPath1", other);
  setUser("LastOpenPath2", day);
  Dlg dialog;
  runDialog(dialog, [&](Dlg& d) {
    EXPECT_EQ(d.currentFolder, day);
    // Switching the mode loads the folder remembered for the new mode, so the list goes from the
    // day folder to the one holding old.stg without a click in the tree.
    d.control<QCheckBox>(Dlg::kWholeFileSystem)->click();
    EXPECT_EQ(d.openDirType, 1);
    EXPECT_EQ(d.currentFolder, other);
    EXPECT_EQ(column(d, 2), QStringList{QStringLiteral("old")});
    auto* tree = d.control<CDirTreeCtrl>(Dlg::kTree);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("/"));
    d.control<QPushButton>(1)->click();
  });
  EXPECT_EQ(userValue("OpenDirType"), SettingValue(qint32(1)));
  EXPECT_EQ(userValue("LastOpenPath1"), SettingValue(other));
}

TEST_F(BrowserTest, ADateTheListCannotShowEndsTheListThereAndIsReported) {
  test::writeChrmFile(day, {QStringLiteral("future.stg"), QStringLiteral("Из будущего"), QString(), QString(),
                            QString(), 40000000000});  // in the year 3237
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  RecordingMessages messages;
  // The recorder has to be in place before the dialog runs, because the message comes while the
  // folder is being opened.
  ScopedMessages scope(messages);
  Dlg dialog;
  runDialog(dialog, [&](Dlg& d) {
    // The newest entry is the one with the bad date: no row before it.
    EXPECT_EQ(column(d, 2), QStringList());
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("future.stg")));
    EXPECT_EQ(messages.entries[0].icon, MessageIcon::Error);
    EXPECT_TRUE(d.isVisible());
    // A filter that leaves the entry out lists every other row.
    choose(d, Dlg::kMethod, QStringLiteral("ГОСТ"));
    // Only cal has this method in the folder. The future entry has none, so it is filtered out
    // before its date is needed, and the list is no longer cut short.
    EXPECT_EQ(column(d, 2), QStringList{QStringLiteral("cal")});
  });
}

// A folder that cannot be listed is no empty folder: the operator is told so in one
// message, with the system's reason, once per visit.
TEST_F(BrowserTest, AFolderThatCannotBeListedIsToldInOneMessage) {
  // The path exists but names an ordinary file, so listing it fails with ENOTDIR. That gives a
  // known reason to compare with, on a failure that needs no special access rights.
  const QString notAFolder = day + QStringLiteral("/a.stg");
  setMachineOpenPath(root);
  setUser("LastOpenPath2", notAFolder);
  RecordingMessages messages;
  ScopedMessages scope(messages);
  Dlg dialog;
  runDialog(dialog, [&](Dlg& d) {
    EXPECT_EQ(column(d, 2), QStringList());
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, QStringLiteral("Не удалось прочитать папку %1: %2.\r\nСписок хроматограмм не показан.")
                                            .arg(notAFolder, systemErrorText(ENOTDIR)));
    EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
    // Another type is the same visit: nothing said again.
    d.control<QComboBox>(Dlg::kType)->setCurrentIndex(1);
    EXPECT_EQ(messages.entries.size(), 1u);
    d.reject();
  });
}

// A chromatogram whose name is not UTF-8 (copied from a Windows computer in its code page)
// cannot be listed; the operator is told its name once, not on every filter change.
TEST_F(BrowserTest, ChromatogramsWithNamesThatAreNotTextAreNamedInAWarning) {
  const QByteArray name = test::cp1251(QStringLiteral("Проба 1.stg"));
  const QByteArray path = QFile::encodeName(day) + '/' + name;
  {
    // The file is created through the C library with the raw bytes of its name, since a QString
    // path would be encoded again and give a different name. It can stay empty: the test is about
    // the name alone.
    FILE* f = std::fopen(path.constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  setMachineOpenPath(root);
  setUser("LastOpenPath2", day);
  RecordingMessages messages;
  ScopedMessages scope(messages);
  Dlg dialog;
  runDialog(dialog, [&](Dlg& d) {
    ASSERT_EQ(messages.entries.size(), 1u);
    // The warning gives the name decoded into readable Cyrillic, although the bytes on disk are in
    // the Windows code page.
    EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("Проба 1.stg"))) << messages.entries[0].text.toStdString();
    EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
    // The other files are listed as ever; a filter change tells nothing again.
    EXPECT_TRUE(column(d, 2).contains(QStringLiteral("a")));
    choose(d, Dlg::kMethod, QStringLiteral("ГОСТ"));
    EXPECT_EQ(messages.entries.size(), 1u);
    d.reject();
  });
  std::remove(path.constData());
}

TEST_F(BrowserTest, SingleSelectionAndTheLayoutRules) {
  setMachineOpenPath(root);
  Dlg dialog;
  // Must be set before the dialog is run, as the list has its selection mode by the time the
  // callback sees it.
  dialog.singleSelection = true;
  runDialog(dialog, [&](Dlg& d) {
    EXPECT_EQ(d.control<QTreeWidget>(Dlg::kList)->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(d.rules().size(), 10u);
    const QRect list = d.control<QWidget>(Dlg::kList)->geometry();
    const QRect open = d.control<QWidget>(1)->geometry();
    const QRect tree = d.control<QWidget>(Dlg::kTree)->geometry();
    const QRect method = d.control<QWidget>(Dlg::kMethod)->geometry();
    d.resize(d.size() + QSize(100, 50));
    QApplication::processEvents();
    // The list takes the growth in both directions, the open button only moves right, the tree
    // only grows downwards and the method box stays put. Each rectangle is compared with the one
    // taken before the resize, so the template's own coordinates are not repeated here.
    EXPECT_EQ(d.control<QWidget>(Dlg::kList)->geometry(), list.adjusted(0, 0, 100, 50));
    EXPECT_EQ(d.control<QWidget>(1)->geometry(), open.translated(100, 0));
    EXPECT_EQ(d.control<QWidget>(Dlg::kTree)->geometry(), tree.adjusted(0, 0, 0, 50));
    EXPECT_EQ(d.control<QWidget>(Dlg::kMethod)->geometry(), method);
    // Never smaller than the template.
    d.resize(100, 100);
    QApplication::processEvents();
    EXPECT_GE(d.width(), d.initialClientRect().width());
  });
}

}  // namespace
