// The components dialog: K edited in the grid and written back, components removed, the
// file left alone on Cancel or without edits, the size limits; and the main window's
// command around it.
#include "app/DlgMain.h"
#include "calc/CResultTable.h"
#include "components/ui/CDlgComponents.h"
#include "demodata/DemoData.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "widgets/CGridCtrl.h"
#include "widgets/WidgetPictures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirelka;

namespace {

using Dlg = CDlgComponents;

// The ids 1, 2, 5, 7 have gaps, so a row's position and its id differ from the third row on. The
// values 2,25 and 0,8 have fewer than six decimals, and a save writes them as 2,250000 and
// 0,800000, so comparing bytes with this text shows whether the file was rewritten.
const QByteArray kTable = test::cp1251(QStringLiteral(
    "№;Компонент;Примечание;K;Группа\r\n"
    "1;метан;---;1,000000;2\r\n"
    "2;этан;---;1,500000;0\r\n"
    "5;этилен;C2H4;2,25;1\r\n"
    "7;пропан;---;0,8;0\r\n"));

// Gives a test its own table file, an in-memory settings store and a recorder for messages, so
// that a dialog run touches nothing outside the temporary folder and what it tells can be checked
// afterwards.
class ComponentsDialogTest : public ::testing::Test {
 protected:
  // PUBLIC has to point at the temporary folder before a dialog is made, because the dialog finds
  // Documents/Spectrel/Mirelka/CompsTable.csv through it. The store is made before the scope that
  // refers to it.
  void SetUp() override {
    publicDir = std::make_unique<test::ScopedEnv>("PUBLIC", dir.path().toUtf8());
    path = dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.csv"), kTable);
    store = SettingsStore::inMemory();
    storeScope = std::make_unique<ScopedSettingsStore>(*store);
  }
  // The numeric convention is shared by the whole process, so it is put back to English for the
  // test that runs next.
  void TearDown() override { setNumericConvention(NumericConvention::English); }

  // Runs the dialog; `work` acts on it while it is open.
  int run(const std::function<void(Dlg&)>& work) {
    Dlg dialog;
    // The handler must exist before DoModal, which returns after the dialog has closed; `work`
    // gets its turn in between. The cast is unchecked, so no dialog of another class may come up
    // while this handler is in place.
    ScopedModalHandler handler([&](QDialog& d) { work(static_cast<Dlg&>(d)); });
    return dialog.DoModal();
  }
  // Types a text into a cell through the grid's edit box and presses Enter.
  static void typeInto(Dlg& d, int row, int column, const QString& text) {
    // Row and column count from 0. A failed ASSERT here leaves this helper and not the calling
    // test, which goes on with its next step.
    CGridCtrl* grid = d.grid();
    grid->setCurrentCell(row, column);
    grid->BeginEdit(row, column);
    ASSERT_NE(grid->editCell(), nullptr);
    grid->editCell()->setText(text);
    QTest::keyClick(grid->editCell(), Qt::Key_Return);
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // scopes go before the store and the recorder they refer to, and the folder goes last.
  test::TempDir dir;
  std::unique_ptr<test::ScopedEnv> publicDir;
  QString path;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<ScopedSettingsStore> storeScope;
  RecordingMessages messages;
  ScopedMessages messagesScope{messages};
};

TEST_F(ComponentsDialogTest, ShowsTheTableAndOnlyKCanBeEdited) {
  run([&](Dlg& d) {
    CGridCtrl* grid = d.grid();
    ASSERT_EQ(grid->GetItemCount(), 4);
    EXPECT_EQ(grid->columnWidth(0), 40);
    EXPECT_EQ(grid->columnWidth(1), 200);
    EXPECT_EQ(grid->columnWidth(2), 80);
    EXPECT_EQ(grid->GetItemText(2, 0), QStringLiteral("3"));  // the position, not the id 5
    EXPECT_EQ(grid->GetItemText(2, 1), QStringLiteral("этилен"));
    // The file's 2,25 is shown with a point and four decimals, whatever number of decimals the
    // file has.
    EXPECT_EQ(grid->GetItemText(2, 2), QStringLiteral("2.2500"));
    // The row value counts from 0: 2 here, beside the 3 shown in the first column and the id 5 in
    // the file.
    EXPECT_EQ(grid->GetRowValue(2), 2);
    // This has to be asked while the dialog is open: a child widget counts as invisible until its
    // window is shown, so outside `work` the check would pass for a visible button too.
    EXPECT_FALSE(d.control<QWidget>(Dlg::kAdd)->isVisible());
    EXPECT_FALSE(d.control<QWidget>(Dlg::kRemove)->isVisible());
    for (int column : {0, 1}) {
      grid->setCurrentCell(1, column);
      // The click goes to the viewport because an item view takes its mouse events there, and
      // visualRect gives coordinates in that same viewport.
      test::doubleClick(grid->viewport(), grid->visualRect(grid->model()->index(1, column)).center());
      EXPECT_EQ(grid->editCell(), nullptr) << column;
    }
    grid->setCurrentCell(1, 2);
    test::doubleClick(grid->viewport(), grid->visualRect(grid->model()->index(1, 2)).center());
    EXPECT_NE(grid->editCell(), nullptr);
    d.reject();
  });
  // Even a save without changes in value would fail this, since it would turn 2,25 into 2,250000.
  EXPECT_EQ(test::readAll(path), kTable);
}

TEST_F(ComponentsDialogTest, KTypedWithAPointOrACommaIsWrittenWithSixDecimals) {
  for (const QString& typed : {QStringLiteral("1.25"), QStringLiteral("1,25")}) {
    // The first round leaves 1,250000 in the file, so the table is written afresh for the second;
    // otherwise that round could pass on the first one's result.
    dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.csv"), kTable);
    EXPECT_EQ(run([&](Dlg& d) {
                typeInto(d, 2, Dlg::kCoefColumn, typed);
                EXPECT_EQ(d.grid()->GetItemText(2, 2), typed);  // as typed until the grid is filled again
                // Control 1 is the OK button and control 2 is Cancel, here and in the tests below.
                d.control<QPushButton>(1)->click();
              }),
              QDialog::Accepted);
    // One edit rewrites the whole table: пропан was not touched, yet its 0,8 becomes 0,800000. The
    // id 5 and the note C2H4 come through as they were.
    EXPECT_EQ(test::readAll(path), test::cp1251(QStringLiteral("№;Компонент;Примечание;K;Группа\r\n"
                                                                "1;метан;---;1,000000;2\r\n"
                                                                "2;этан;---;1,500000;0\r\n"
                                                                "5;этилен;C2H4;1,250000;1\r\n"
                                                                "7;пропан;---;0,800000;0\r\n")))
        << typed.toStdString();
  }
}

TEST_F(ComponentsDialogTest, DeleteRemovesTheSelectedComponentsAndTheFileEndsAfterItsLastLine) {
  run([&](Dlg& d) {
    CGridCtrl* grid = d.grid();
    grid->selectRow(0);
    // The Select flag adds the third row to the selection. With ClearAndSelect the first row would
    // drop out, and the test would cover a single deletion only.
    grid->selectionModel()->select(grid->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    ASSERT_EQ(grid->GetItemCount(), 2);
    EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("1"));  // renumbered
    EXPECT_EQ(grid->GetItemText(0, 1), QStringLiteral("этан"));
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("пропан"));
    d.control<QPushButton>(1)->click();
  });
  // The positions are renumbered in the grid but the ids are not: этан keeps 2 and пропан keeps 7.
  // The new table is shorter than the old one, so the exact comparison also shows that nothing of
  // the old text is left behind its last line.
  EXPECT_EQ(test::readAll(path), test::cp1251(QStringLiteral("№;Компонент;Примечание;K;Группа\r\n"
                                                              "2;этан;---;1,500000;0\r\n"
                                                              "7;пропан;---;0,800000;0\r\n")));
}

TEST_F(ComponentsDialogTest, CancelAfterEditsAndOkWithoutEditsLeaveTheFileAlone) {
  run([&](Dlg& d) {
    // An edited K, a removal and an added row are all pending when Cancel is clicked, so the three
    // kinds of change are dropped together.
    typeInto(d, 0, Dlg::kCoefColumn, QStringLiteral("9"));
    d.control<QPushButton>(Dlg::kRemove)->click();  // hidden, yet it works when clicked
    d.control<QPushButton>(Dlg::kAdd)->click();
    EXPECT_EQ(d.grid()->GetItemText(d.grid()->GetItemCount() - 1, 1), QStringLiteral("Задайте имя компонента!"));
    d.control<QPushButton>(2)->click();
  });
  EXPECT_EQ(test::readAll(path), kTable);
  // Comparing contents would miss a rewrite with the same bytes, so the modification time is
  // compared as well.
  const QDateTime before = QFileInfo(path).lastModified();
  // The pause gives a rewrite a modification time that differs from the one noted; without it the
  // two could fall into the same tick of the file system's clock.
  QThread::msleep(20);
  EXPECT_EQ(run([&](Dlg& d) { d.control<QPushButton>(1)->click(); }), QDialog::Accepted);
  EXPECT_EQ(QFileInfo(path).lastModified(), before);
  EXPECT_EQ(test::readAll(path), kTable);
}

TEST_F(ComponentsDialogTest, AKThatIsNoNumberAbove0IsRefusedAndTheOldValueComesBack) {
  // Such a K would take its component out of the results without a word.
  for (const char* typed : {"abc", "-1", "0", "-0", "", "1,5 мг", "1e999", "inf"}) {
    dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.csv"), kTable);
    // The count below is of this round's messages, so those of the round before have to go first.
    messages.entries.clear();
    EXPECT_EQ(run([&](Dlg& d) {
                // The texts fail in different ways: no number at all, a number with text after it,
                // a number not above 0 (-0 compares equal to 0), and infinity, which 1e999
                // overflows to and "inf" names.
                typeInto(d, 1, Dlg::kCoefColumn, QString::fromUtf8(typed));
                EXPECT_EQ(d.grid()->GetItemText(1, Dlg::kCoefColumn), QStringLiteral("1.5000")) << typed;
                EXPECT_EQ(d.table().records[1].coef, 1.5) << typed;
                // The refused text must not mark the table as changed. If it did, OK would write
                // the file, and 2,25 would come out as 2,250000 in the comparison below.
                EXPECT_FALSE(d.table().modified) << typed;
                ASSERT_EQ(messages.entries.size(), 1u) << typed;
                EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("больше 0"))) << typed;
                EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning) << typed;
                d.control<QPushButton>(1)->click();
              }),
              QDialog::Accepted)
        << typed;
    EXPECT_EQ(test::readAll(path), kTable) << typed;  // nothing to write
  }
  // A number with spaces around it is a number.
  run([&](Dlg& d) {
    // The spaces are dropped and the comma is read as the decimal separator, so the file gets
    // 2,500000.
    typeInto(d, 1, Dlg::kCoefColumn, QStringLiteral(" 2,5 "));
    d.control<QPushButton>(1)->click();
  });
  EXPECT_TRUE(test::readAll(path).contains(test::cp1251(QStringLiteral("2;этан;---;2,500000;0"))));
}

TEST_F(ComponentsDialogTest, ARefusedOrFailedSaveKeepsTheDialogOpenWithTheEdits) {
  // Two ways for OK to fail with the edit pending. In the first the table holds a line that cannot
  // be kept as a record, so the save is refused; in the second the table is good but there is no
  // folder left to write into.
  const struct {
    const char* name;
    QByteArray table;
    bool removeFolder;  // the table's folder vanishes while the dialog is open
  } cases[] = {
      {"a line that is no record (the save is refused)", kTable + test::cp1251(QStringLiteral("примечание\r\n")), false},
      {"the folder is gone (the save fails)", kTable, true},
  };
  for (const auto& c : cases) {
    const QString file = dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.csv"), c.table);
    messages.entries.clear();
    bool stillOpen = false;
    QString kept;
    EXPECT_EQ(run([&](Dlg& d) {
                typeInto(d, 2, Dlg::kCoefColumn, QStringLiteral("3.5"));
                // The folder goes after the dialog has read the table and before OK, so that
                // reading succeeds and the save is what fails. The next write of the table makes
                // the folder again.
                if (c.removeFolder) QDir(QFileInfo(file).absolutePath()).removeRecursively();
                d.control<QPushButton>(1)->click();
                // Both values are taken while the dialog is open, as the dialog is destroyed when
                // run returns. The edit shows as the typed "3.5", not as "3.5000", so the grid was
                // not filled again.
                stillOpen = d.isVisible();
                kept = d.grid()->GetItemText(2, Dlg::kCoefColumn);
                EXPECT_EQ(d.table().records[2].coef, 3.5) << c.name;
                // The refused OK leaves DoModal running, so Cancel is needed to end it, and the
                // answer is then Rejected.
                d.control<QPushButton>(2)->click();
              }),
              QDialog::Rejected)
        << c.name;
    EXPECT_TRUE(stillOpen) << c.name;
    EXPECT_EQ(kept, QStringLiteral("3.5")) << c.name;
    // Only the last message is checked, not the number of them.
    ASSERT_FALSE(messages.entries.empty()) << c.name;
    EXPECT_EQ(messages.entries.back().icon, MessageIcon::Error) << c.name;
    if (!c.removeFolder) EXPECT_EQ(test::readAll(path), c.table) << c.name;
  }
}

// Another operator (a second process) saves while this dialog is open.
QString otherOperatorSets(const QString& table, const QString& name, const QString& k) {
  QProcess p;
  // The change goes through the command line's `components set` in a process of its own, so it
  // shares neither memory nor a loaded table with the dialog under test.
  p.start(QStringLiteral(MIRELKA_CLI_PROGRAM),
          {QStringLiteral("components"), QStringLiteral("set"), name, k, QStringLiteral("--components"), table});
  // Callers compare the result with an empty string, so a command that failed shows its error
  // output in the failed expectation. The wait is limited to 60 seconds.
  if (!p.waitForFinished(60'000) || p.exitCode() != 0) return QString::fromUtf8(p.readAllStandardError());
  return {};
}

TEST_F(ComponentsDialogTest, AnotherOperatorsSaveOfAnotherRowIsKeptAndTold) {
  EXPECT_EQ(run([&](Dlg& d) {
              // The dialog has read the table by now, so its copy still has 1,5 for этан while the
              // file has 1,95. The edit that follows is on another row, which is why the save can
              // merge the two.
              EXPECT_EQ(otherOperatorSets(path, QStringLiteral("этан"), QStringLiteral("1,95")), QString());
              typeInto(d, 2, Dlg::kCoefColumn, QStringLiteral("1,80"));
              d.control<QPushButton>(1)->click();
              // While told, the grid shows the table as saved: the other's row with its new
              // value, marked.
              CGridCtrl* grid = d.grid();
              EXPECT_EQ(grid->GetItemText(1, Dlg::kCoefColumn), QStringLiteral("1.9500"));
              // The mark tells the operator which values came from somebody else; the row this
              // operator edited stays unmarked.
              EXPECT_TRUE(grid->GetRowData(1)->backColor.isValid());
              EXPECT_EQ(grid->GetItemText(2, Dlg::kCoefColumn), QStringLiteral("1.8000"));
              EXPECT_FALSE(grid->GetRowData(2)->backColor.isValid());
            }),
            QDialog::Accepted);
  const QByteArray now = test::readAll(path);
  EXPECT_TRUE(now.contains(test::cp1251(QStringLiteral("2;этан;---;1,950000;0\r\n")))) << now.constData();
  EXPECT_TRUE(now.contains(test::cp1251(QStringLiteral("5;этилен;C2H4;1,800000;1\r\n")))) << now.constData();
  // The merge is told in one message, and the save goes through without a second OK.
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, QStringLiteral("Таблицу компонентов изменил другой пользователь: строки 2 (этан); "
                                                     "ваши изменения внесены в новую таблицу."));
}

// Both changed этилен: this dialog's OK is refused and it stays open on the file's values,
// its own edit still in the grid and marked, the row both changed marked too; a second OK
// writes it knowingly.
TEST_F(ComponentsDialogTest, AnotherOperatorsSaveOfTheSameRowRefusesOkAndKeepsTheEdits) {
  EXPECT_EQ(run([&](Dlg& d) {
              // The other operator changes two rows: этилен, which this dialog edits too, and
              // пропан, which it does not. The first makes the conflict, the second shows that a
              // refused save still takes over the file's other values.
              EXPECT_EQ(otherOperatorSets(path, QStringLiteral("этилен"), QStringLiteral("1,95")), QString());
              EXPECT_EQ(otherOperatorSets(path, QStringLiteral("пропан"), QStringLiteral("0,9")), QString());
              typeInto(d, 2, Dlg::kCoefColumn, QStringLiteral("1,80"));
              d.control<QPushButton>(1)->click();
              EXPECT_TRUE(d.isVisible());
              CGridCtrl* grid = d.grid();
              // The file's value and the edit, and who wrote the file's.
              EXPECT_EQ(grid->GetItemText(2, Dlg::kCoefColumn), QStringLiteral("1.9500 → 1.8000"));
              // The tip belongs to the cell with both values and says who wrote the file's one.
              const QString tip = grid->item(2, Dlg::kCoefColumn)->toolTip();
              EXPECT_TRUE(tip.contains(QStringLiteral("Значение файла записал "))) << tip.toStdString();
              EXPECT_TRUE(tip.contains(QStringLiteral("строка журнала 2"))) << tip.toStdString();
              // Both values fit their cell.
              EXPECT_GE(grid->columnWidth(Dlg::kCoefColumn),
                        grid->fontMetrics().horizontalAdvance(QStringLiteral("1.9500 → 1.8000")));
              EXPECT_EQ(grid->GetItemText(3, Dlg::kCoefColumn), QStringLiteral("0.9000"));  // the file's now
              // The mark is for the row both operators changed. The пропан row also has a new
              // value from the file, but no edit to set against it, so it stays plain.
              const auto back = [&](int row) { return grid->GetRowData(row)->backColor; };
              EXPECT_TRUE(back(2).isValid());
              EXPECT_FALSE(back(3).isValid());
              // The refused OK wrote nothing: the file still has the other operator's value.
              EXPECT_TRUE(test::readAll(path).contains(test::cp1251(QStringLiteral("5;этилен;C2H4;1,950000;1"))));
              d.control<QPushButton>(1)->click();
            }),
            QDialog::Accepted);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
  // The message numbers the row by its position in the grid, 3, not by its id 5. It writes the
  // values with a comma, while the grid shows the same ones with a point.
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("3 (этилен): в файле 1,9500, у вас 1,8000")))
      << messages.entries[0].text.toStdString();
  const QByteArray now = test::readAll(path);
  EXPECT_TRUE(now.contains(test::cp1251(QStringLiteral("5;этилен;C2H4;1,800000;1\r\n"))));
  // The second OK writes the edit on top of the file as read at the refusal, so the other
  // operator's 0,9 for пропан survives it.
  EXPECT_TRUE(now.contains(test::cp1251(QStringLiteral("7;пропан;---;0,900000;0\r\n"))));
}

// After a conflict, the other operator changes the same row again before the second OK:
// the second OK reads the file again and tells the new value; only a third OK (the values
// seen) writes this operator's.
TEST_F(ComponentsDialogTest, ASecondOkAfterAConflictReadsTheFileAgainAndTellsAgain) {
  EXPECT_EQ(run([&](Dlg& d) {
              EXPECT_EQ(otherOperatorSets(path, QStringLiteral("этилен"), QStringLiteral("1,95")), QString());
              typeInto(d, 2, Dlg::kCoefColumn, QStringLiteral("1,80"));
              d.control<QPushButton>(1)->click();
              EXPECT_TRUE(d.isVisible());
              EXPECT_EQ(d.grid()->GetItemText(2, Dlg::kCoefColumn), QStringLiteral("1.9500 → 1.8000"));
              // This falls between the two OKs: the dialog has told 1,95, and the file no longer
              // holds it.
              EXPECT_EQ(otherOperatorSets(path, QStringLiteral("этилен"), QStringLiteral("2,05")), QString());
              d.control<QPushButton>(1)->click();
              EXPECT_TRUE(d.isVisible());  // told again, not written
              EXPECT_EQ(d.grid()->GetItemText(2, Dlg::kCoefColumn), QStringLiteral("2.0500 → 1.8000"));
              EXPECT_TRUE(test::readAll(path).contains(test::cp1251(QStringLiteral("5;этилен;C2H4;2,050000;1"))));
              // The file still holds the 2,05 told last, so this OK goes through. In short: 2,25
              // read and 1,95 found, told; 1,95 read and 2,05 found, told; 2,05 read and 2,05
              // found, written.
              d.control<QPushButton>(1)->click();
            }),
            QDialog::Accepted);
  ASSERT_EQ(messages.entries.size(), 2u);
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("в файле 1,9500, у вас 1,8000")));
  EXPECT_TRUE(messages.entries[1].text.contains(QStringLiteral("в файле 2,0500, у вас 1,8000")))
      << messages.entries[1].text.toStdString();
  EXPECT_TRUE(test::readAll(path).contains(test::cp1251(QStringLiteral("5;этилен;C2H4;1,800000;1\r\n"))));
}

// A table this user may not write (no write permission at all; or, run as root, a user
// outside the table's group): nothing can be edited, the line under the grid names the file,
// OK acts as Cancel; the main window's calculation still has every component.
TEST_F(ComponentsDialogTest, ATableThisUserMayNotWriteOpensReadOnly) {
  for (const bool asAnotherUser : {false, true}) {
    if (asAnotherUser && ::geteuid() != 0) continue;  // only root can become another user
    dir.write(QStringLiteral("Documents/Spectrel/Mirelka/CompsTable.csv"), kTable);
    messages.entries.clear();
    if (asAnotherUser) {
      // The table rw-rw-r-- of root's group, every folder on the way open to others; the
      // dialog runs with the rights of nobody.
      ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), dir.path()}), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
      // The group is changed before the user: once the effective user is no longer root, the
      // process may not take another group.
      ASSERT_EQ(::setegid(65534), 0);
      ASSERT_EQ(::seteuid(65534), 0);
    } else {
      // Root could write a file without write bits, yet the dialog is expected to open read-only
      // in that case too, so the test gives the same answer for root and for an ordinary user.
      QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    // The results are built while the process has the limited rights, so the count of 4 checked
    // below shows that reading alone is enough for them.
    CResultTable results;
    results.Build();
    const int answer = run([&](Dlg& d) {
      EXPECT_TRUE(d.readOnly());
      auto* note = d.control<QLabel>(Dlg::kReadOnlyNote);
      EXPECT_TRUE(note->isVisible());
      EXPECT_EQ(note->text(), QStringLiteral("Только чтение: нет прав на запись в ") + path);
      CGridCtrl* grid = d.grid();
      EXPECT_EQ(grid->GetItemCount(), 4);
      grid->setCurrentCell(1, 2);
      // The K column is the one that opens an edit box in a writable table, so a double click
      // there shows that editing is off.
      test::doubleClick(grid->viewport(), grid->visualRect(grid->model()->index(1, 2)).center());
      EXPECT_EQ(grid->editCell(), nullptr);
      grid->selectRow(1);
      QTest::keyClick(grid, Qt::Key_Delete);
      EXPECT_EQ(grid->GetItemCount(), 4);
      d.control<QPushButton>(1)->click();
    });
    if (asAnotherUser) {
      // The way back is in the opposite order: the user first, since root's rights are needed to
      // change the group. It is allowed because seteuid leaves the saved user id at root. It comes
      // before the checks so that the rest of the run is root's again.
      ASSERT_EQ(::seteuid(0), 0);
      ASSERT_EQ(::setegid(0), 0);
    }
    EXPECT_EQ(answer, QDialog::Rejected) << asAnotherUser;
    EXPECT_EQ(results.count(), 4) << asAnotherUser;
    // The line under the grid is the only notice; opening the dialog and clicking OK bring no
    // message.
    EXPECT_TRUE(messages.entries.empty()) << asAnotherUser;
    EXPECT_EQ(test::readAll(path), kTable);
  }
}

TEST_F(ComponentsDialogTest, DeleteWithNothingSelectedStillFillsTheGridAgain) {
  run([&](Dlg& d) {
    CGridCtrl* grid = d.grid();
    // This text is put into the grid and not into the table, so it can vanish only if the grid is
    // filled again from the table.
    grid->SetItemText(0, Dlg::kNameColumn, QStringLiteral("не из таблицы"));
    grid->clearSelection();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(grid->GetItemCount(), 4);
    EXPECT_EQ(grid->GetItemText(0, Dlg::kNameColumn), QStringLiteral("метан"));  // the table's again
    EXPECT_FALSE(d.table().modified);
    d.control<QPushButton>(2)->click();
  });
}

TEST_F(ComponentsDialogTest, AMissingTableIsToldAndNothingIsWritten) {
  // SetUp has written the table, so it is removed before the dialog is made.
  QFile::remove(path);
  run([&](Dlg& d) {
    EXPECT_EQ(d.grid()->GetItemCount(), 0);
    d.control<QPushButton>(1)->click();
  });
  // Told once, though the dialog reads the table when it is made, when it opens and on OK.
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_TRUE(messages.entries[0].text.endsWith(path)) << messages.entries[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ComponentsDialogTest, ResizingFollowsTheTemplateWithinItsLimits) {
  run([&](Dlg& d) {
    const QSize initial = d.size();
    // The positions are taken before the first resize, so they are those of the initial size the
    // later sizes are measured from.
    const QRect ok = d.control<QWidget>(1)->geometry(), cancel = d.control<QWidget>(2)->geometry(),
                grid = d.control<QWidget>(Dlg::kGrid)->geometry(), add = d.control<QWidget>(Dlg::kAdd)->geometry();
    d.resize(initial + QSize(100, 50));
    QApplication::processEvents();
    // With 100 by 50 more, OK and Cancel move with the bottom right corner, the grid takes up the
    // whole gain and Add moves down only.
    EXPECT_EQ(d.control<QWidget>(1)->geometry(), ok.translated(100, 50));
    EXPECT_EQ(d.control<QWidget>(2)->geometry(), cancel.translated(100, 50));
    EXPECT_EQ(d.control<QWidget>(Dlg::kGrid)->geometry(), grid.adjusted(0, 0, 100, 50));
    EXPECT_EQ(d.control<QWidget>(Dlg::kAdd)->geometry(), add.translated(0, 50));
    d.resize(initial + QSize(1000, 1000));
    QApplication::processEvents();
    // A request beyond the limit is cut to it: the dialog grows by kExtraWidth and kExtraHeight at
    // most, and the initial size is its smallest.
    EXPECT_EQ(d.size(), initial + QSize(Dlg::kExtraWidth, Dlg::kExtraHeight));
    d.resize(initial - QSize(50, 50));
    QApplication::processEvents();
    EXPECT_EQ(d.size(), initial);
    d.reject();
  });
}

// The main window's "Компоненты": OK rebuilds the rows from the table and recalculates,
// the chromatogram lists keep their rows; Cancel changes nothing.
TEST_F(ComponentsDialogTest, TheMainWindowsComponentsCommand) {
  DlgMain window;
  window.show();
  // The reference is good only until the rows are built again, so it is used to set the label and
  // the checks below fetch the row anew.
  CResultRow& before = window.calcSet().results.rows[1];
  before.label = QStringLiteral("метка");
  {
    // The inner block ends this handler before the next is set, so that the second opening of the
    // dialog is edited and not rejected.
    ScopedModalHandler cancel([](QDialog& d) { d.reject(); });
    window.control<QPushButton>(DlgMain::kComponents)->click();
  }
  // The label exists only in this row and not in the table, so its survival shows that Cancel did
  // not rebuild the rows.
  EXPECT_EQ(window.calcSet().results.rows[1].label, QStringLiteral("метка"));
  {
    ScopedModalHandler edit([&](QDialog& d) {
      typeInto(static_cast<Dlg&>(d), 1, Dlg::kCoefColumn, QStringLiteral("3"));
      findControl<QPushButton>(&d, 1)->click();
    });
    window.control<QPushButton>(DlgMain::kComponents)->click();
  }
  ASSERT_EQ(window.calcSet().results.rows.size(), 4u);
  EXPECT_EQ(window.calcSet().results.rows[1].coef, 3.0);
  EXPECT_EQ(window.calcSet().results.rows[1].label, QString());  // built afresh, without stored values
  // With nothing stored for it, a row built afresh has a percent of 5.
  EXPECT_EQ(window.calcSet().results.rows[1].percent, 5.0);
}

// A picture of the dialog on the demo day's table, for the README.
TEST_F(ComponentsDialogTest, Picture) {
  // Without MIRELKA_PICTURES the picture goes to the temporary folder, so an ordinary run still
  // goes through the saving but leaves nothing behind.
  const QString folder = qEnvironmentVariableIsSet("MIRELKA_PICTURES") ? qEnvironmentVariable("MIRELKA_PICTURES")
                                                                       : dir.path();
  demo::DemoDay day;
  QString error;
  ASSERT_TRUE(demo::writeDemoDay(dir.file(QStringLiteral("demo")), day, error)) << error.toStdString();
  // This takes the place of the fixture's PUBLIC until the test ends, and has to be set before run
  // makes the dialog.
  test::ScopedEnv demoPublic("PUBLIC", dir.file(QStringLiteral("demo")).toUtf8());
  bool saved = false;
  run([&](Dlg& d) {
    EXPECT_GT(d.grid()->GetItemCount(), 5);
    d.grid()->selectRow(1);
    saved = saveWidgetPicture(d, folder + QStringLiteral("/components.png"));
    d.reject();
  });
  EXPECT_TRUE(saved);
}

// ---- The installed table, changed through its service ---------------------------------

// The dialog on the installed table (here a folder of the test's, served by a service of its
// own): edits and deletions are sent to the service and written by it as this user; another
// operator's change of the same row refuses the save with who set it; a user outside the
// group, or no service at all, opens it read-only with the reason.
class InstalledTableDialogTest : public ComponentsDialogTest {
 protected:
  void SetUp() override {
    ComponentsDialogTest::SetUp();
    // The old scope has to end first. In a plain assignment the new one would be made before the
    // old one is destroyed, and the old one would then put back its earlier value over the new
    // setting.
    publicDir.reset();
    publicDir = std::make_unique<test::ScopedEnv>("PUBLIC", std::nullopt);
    installed = dir.write(QStringLiteral("installed/CompsTable.csv"), kTable);
    // The socket and folder variables lead the dialog and the other operator's commands to the
    // test's own service and folder instead of the installed ones.
    socketEnv = std::make_unique<test::ScopedEnv>("MIRELKA_TABLE_SOCKET", QFile::encodeName(socket()));
    folderEnv = std::make_unique<test::ScopedEnv>("MIRELKA_TABLE_FOLDER", QFile::encodeName(dir.file("installed")));
  }
  void TearDown() override {
    // A test may have started no service or have ended it already. Otherwise it is asked to end
    // and given 5 seconds, before the folder it serves is removed.
    if (service) {
      service->terminate();
      service->waitForFinished(5000);
    }
    ComponentsDialogTest::TearDown();
  }
  QString socket() const { return dir.file(QStringLiteral("table.socket")); }
  void start(const QString& group) {
    service = std::make_unique<QProcess>();
    service->start(QStringLiteral(MIRELKA_TABLED_PROGRAM),
                   {QStringLiteral("--socket"), socket(), QStringLiteral("--folder"), dir.file(QStringLiteral("installed")),
                    QStringLiteral("--group"), group});
    ASSERT_TRUE(service->waitForStarted());
    // A started process need not be listening yet, so the socket file is waited for, up to 500
    // times 10 ms, or 5 seconds. A socket left by an earlier service would end the wait too soon,
    // so it must be removed before another start.
    for (int i = 0; i < 500 && !QFile::exists(socket()); ++i) QThread::msleep(10);
    ASSERT_TRUE(QFile::exists(socket()));
  }
  static QString myGroup() {
    // The name is copied at once because getgrgid returns storage that a later call may overwrite.
    // A group without an entry gives an empty name.
    const group* g = ::getgrgid(::getgid());
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
  }

  QString installed;
  std::unique_ptr<QProcess> service;
  std::unique_ptr<test::ScopedEnv> socketEnv, folderEnv;
};

TEST_F(InstalledTableDialogTest, EditsAndDeletionsAreWrittenByTheService) {
  start(myGroup());
  EXPECT_EQ(run([&](Dlg& d) {
              EXPECT_FALSE(d.readOnly());
              typeInto(d, 1, Dlg::kCoefColumn, QStringLiteral("1,75"));
              CGridCtrl* grid = d.grid();
              grid->selectRow(3);
              grid->setFocus();
              QTest::keyClick(grid, Qt::Key_Delete);
              d.control<QPushButton>(1)->click();
            }),
            QDialog::Accepted);
  EXPECT_TRUE(messages.entries.empty()) << messages.entries[0].text.toStdString();
  // The service writes in the same form as the dialog does on its own: 2,25 becomes 2,250000, and
  // the ids stay.
  EXPECT_EQ(test::readAll(installed), test::cp1251(QStringLiteral("№;Компонент;Примечание;K;Группа\r\n"
                                                                   "1;метан;---;1,000000;2\r\n"
                                                                   "2;этан;---;1,750000;0\r\n"
                                                                   "5;этилен;C2H4;2,250000;1\r\n")));
  const QByteArray log = test::readAll(dir.file(QStringLiteral("installed/CompsTable.log")));
  // The program named in the log shows that the service wrote the table, not the dialog's process.
  EXPECT_TRUE(log.contains("\"program\":\"mirelka-tabled ")) << log.constData();
}

TEST_F(InstalledTableDialogTest, AnotherOperatorsChangeOfTheSameRowIsNamedWithWhoSetIt) {
  start(myGroup());
  EXPECT_EQ(run([&](Dlg& d) {
              EXPECT_EQ(otherOperatorSets(installed, QStringLiteral("этилен"), QStringLiteral("1,95")), QString());
              EXPECT_EQ(otherOperatorSets(installed, QStringLiteral("пропан"), QStringLiteral("0,9")), QString());
              typeInto(d, 2, Dlg::kCoefColumn, QStringLiteral("1,80"));
              d.control<QPushButton>(1)->click();
              EXPECT_TRUE(d.isVisible());
              CGridCtrl* grid = d.grid();
              EXPECT_EQ(grid->GetItemText(2, Dlg::kCoefColumn), QStringLiteral("1.9500 → 1.8000"));
              EXPECT_TRUE(grid->item(2, Dlg::kCoefColumn)->toolTip().contains(QStringLiteral("строка журнала 2")));
              EXPECT_EQ(grid->GetItemText(3, Dlg::kCoefColumn), QStringLiteral("0.9000"));
              EXPECT_TRUE(grid->GetRowData(2)->backColor.isValid());
              d.control<QPushButton>(1)->click();  // written knowingly
            }),
            QDialog::Accepted);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
  // The service's refusal sets the file's value against the one this dialog had read, 2,250000,
  // with six decimals. The refusal without a service names the operator's edit instead.
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("в файле 1,950000, прочитано 2,250000")))
      << messages.entries[0].text.toStdString();
  EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("строка журнала 2"))) << messages.entries[0].text.toStdString();
  EXPECT_TRUE(test::readAll(installed).contains(test::cp1251(QStringLiteral("5;этилен;C2H4;1,800000;1\r\n"))));
  EXPECT_TRUE(test::readAll(installed).contains(test::cp1251(QStringLiteral("7;пропан;---;0,900000;0\r\n"))));
}

TEST_F(InstalledTableDialogTest, ReadOnlyWhereTheServiceWouldRefuseOrCannotBeReached) {
  struct Case {
    const char* what;
    QString group;  // empty: no service
    QString note;
  };
  // The order counts: the first case starts a service and removes its socket at the end, so the
  // second finds nothing to connect to.
  const Case cases[] = {
      {"outside the group", QStringLiteral("nogroup"), QStringLiteral("не входит в группу nogroup")},
      {"no service", QString(), QStringLiteral("Служба таблицы компонентов (") + socket() + QStringLiteral(") недоступна")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A runner whose own group is 65534 would be let in by the service, so this case cannot show a
    // refusal there.
    if (c.group == u"nogroup" && ::getgid() == 65534) continue;
    if (!c.group.isEmpty()) start(c.group);
    const int answer = run([&](Dlg& d) {
      EXPECT_TRUE(d.readOnly());
      auto* note = d.control<QLabel>(Dlg::kReadOnlyNote);
      EXPECT_TRUE(note->isVisible());
      EXPECT_TRUE(note->text().startsWith(QStringLiteral("Только чтение: "))) << note->text().toStdString();
      EXPECT_TRUE(note->text().contains(c.note)) << note->text().toStdString();
      d.grid()->selectRow(1);
      QTest::keyClick(d.grid(), Qt::Key_Delete);
      EXPECT_EQ(d.grid()->GetItemCount(), 4);
      d.control<QPushButton>(1)->click();
    });
    EXPECT_EQ(answer, QDialog::Rejected);
    EXPECT_EQ(test::readAll(installed), kTable);
    if (service) {
      service->terminate();
      service->waitForFinished(5000);
      service.reset();
      // The socket file may outlast the service, and the next case needs it gone.
      QFile::remove(socket());
    }
  }
}

}  // namespace
