// The editable grid: in-place editing with the owner's consent, the notifications to the
// owner, sorting, row records, painting and column resizing.
#include "TestDialogs.h"
#include "platform/NumericConventions.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

using namespace mirelka;

namespace {

// Drives the editable grid inside a shown dialog that records the grid's notices and answers them
// from a table. A test sets an entry of owner->answers, acts on the grid by mouse, keyboard or
// direct call, then compares noticesOf(code) and the cell texts. An answer left unset counts as 0,
// and notices add up through a test, so later counts include earlier ones. Every test gets a fresh
// owner with three rows and three columns. Derived fixtures add dragging of header borders and
// reading of painted pixels, while the sort arrow is checked on its own as an image.
class GridTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests may use grid without a
  // null check.
  void SetUp() override {
    test::uiApp();
    owner = std::make_unique<test::GridOwner>();
    grid = owner->grid();
    ASSERT_NE(grid, nullptr);
    test::fillComponents(*grid);
    // Focus only reaches a widget in an active window, and many of the tests depend on where the
    // focus is.
    ASSERT_TRUE(test::showActive(*owner));
  }

  // visualRect gives viewport coordinates, so mouse events at this point have to be sent to the
  // viewport and not to the grid.
  QPoint cellCenter(int row, int column) const { return grid->visualRect(grid->model()->index(row, column)).center(); }
  void doubleClickCell(int row, int column) { test::doubleClick(grid->viewport(), cellCenter(row, column)); }
  QPoint headerCenter(int column) const {
    QHeaderView* header = grid->horizontalHeader();
    // Half-way along the section, away from its borders, where a press would start a resize
    // instead of a sort.
    return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  }
  void clickHeader(int column) {
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, headerCenter(column));
  }
  QStringList column(int c) const {
    QStringList texts;
    for (int r = 0; r < grid->GetItemCount(); ++r) texts << grid->GetItemText(r, c);
    return texts;
  }
  // Begins editing a cell the owner lets edit, and types a new text into the edit box.
  CGridCtrlEditCell* editCell(int row, int col, const QString& text) {
    // Stays set for the rest of the test. BeginEdit is called directly and works with editEnabled
    // still off; that flag stops the double click.
    owner->answers[GRID_CAN_EDIT] = 1;
    grid->BeginEdit(row, col);
    CGridCtrlEditCell* editor = grid->editCell();
    // Null is passed on to the caller when no edit began, so tests that use the result check it or
    // rely on the edit having started.
    if (editor) editor->setText(text);
    return editor;
  }

  std::unique_ptr<test::GridOwner> owner;
  // Borrowed from owner, whose destruction ends its life too.
  CGridCtrl* grid = nullptr;
};

TEST_F(GridTest, TheFirstDoubleClickOnlyFocusesTheNextOneEdits) {
  grid->editEnabled = true;
  owner->answers[GRID_CAN_EDIT] = 1;
  // Puts the current row elsewhere, so that the double click on row 1 counts as the one that
  // merely moves the focus.
  grid->setCurrentCell(0, 0);
  doubleClickCell(1, 2);
  EXPECT_EQ(grid->editCell(), nullptr);
  EXPECT_EQ(grid->currentRow(), 1);
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(1, QModelIndex()));
  // The owner is not even asked: the focusing double click stops before the consent step.
  EXPECT_TRUE(owner->noticesOf(GRID_CAN_EDIT).empty());

  doubleClickCell(1, 2);
  // Exactly one question, with the row in a and the column in b.
  ASSERT_EQ(owner->noticesOf(GRID_CAN_EDIT).size(), 1u);
  EXPECT_EQ(owner->noticesOf(GRID_CAN_EDIT)[0].a, 1);
  EXPECT_EQ(owner->noticesOf(GRID_CAN_EDIT)[0].b, 2);
  EXPECT_EQ(owner->noticesOf(GRID_CAN_EDIT)[0].id, test::GridOwner::kGrid);
  CGridCtrlEditCell* editor = grid->editCell();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(controlId(editor), GRID_EDIT_ID);
  EXPECT_EQ(editor->text(), QStringLiteral("10"));
  EXPECT_EQ(editor->selectedText(), QStringLiteral("10"));  // all of it, ready to be typed over
  EXPECT_TRUE(editor->hasFocus());
  EXPECT_EQ(editor->initialText, QStringLiteral("10"));
  // Over its cell, 2 pixels taller at each end.
  const QRect cell = grid->visualRect(grid->model()->index(1, 2));
  EXPECT_EQ(editor->geometry(), cell.adjusted(0, -2, 0, 2));
}

TEST_F(GridTest, NoEditWhenEditingIsOffOrTheOwnerRefuses) {
  grid->setCurrentCell(1, 0);
  doubleClickCell(1, 2);  // the focused row, but editing is off
  EXPECT_EQ(grid->editCell(), nullptr);
  EXPECT_TRUE(owner->noticesOf(GRID_CAN_EDIT).empty());

  grid->editEnabled = true;
  owner->answers[GRID_CAN_EDIT] = 0;
  // Row 1 is already current, so this first double click goes straight on to ask the owner.
  doubleClickCell(1, 0);
  EXPECT_EQ(owner->noticesOf(GRID_CAN_EDIT).size(), 1u);
  EXPECT_EQ(grid->editCell(), nullptr);
  // Cells that do not exist are never offered.
  grid->BeginEdit(3, 0);
  // Valid indexes run from 0 to 2 both ways, so 3 is the first one past the end.
  grid->BeginEdit(0, 3);
  grid->BeginEdit(-1, 0);
  // Since the answer is 0 there would be no edit box either way; the unchanged count is what shows
  // that the cells were turned down before asking.
  EXPECT_EQ(owner->noticesOf(GRID_CAN_EDIT).size(), 1u);
}

TEST_F(GridTest, TheEditBoxTakesTheColumnsAlignment) {
  grid->InsertColumn(3, QStringLiteral("Прочее"), 7, 50);  // no known format: centred
  const struct {
    int column;
    Qt::Alignment alignment;
  } cases[] = {{0, Qt::AlignLeft}, {1, Qt::AlignHCenter}, {2, Qt::AlignRight}, {3, Qt::AlignHCenter}};
  for (const auto& c : cases) {
    // Writes the cell's own text back, as the alignment is all that matters here.
    CGridCtrlEditCell* editor = editCell(0, c.column, grid->GetItemText(0, c.column));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->alignment() & Qt::AlignHorizontal_Mask, c.alignment) << c.column;
    // Closes the box before the next cell is edited, leaving nothing to report.
    QTest::keyClick(editor, Qt::Key_Escape);
  }
}

TEST_F(GridTest, EscapeChangesNothingAndTheDialogStaysOpen) {
  // Escape normally rejects a QDialog, so a finished signal would mean that the key got past the
  // edit box.
  QSignalSpy finished(owner.get(), &QDialog::finished);
  // The cell's text is replaced by nothing, so the keys that follow make up the whole new text.
  CGridCtrlEditCell* editor = editCell(0, 2, QString());
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("99"));
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(grid->editCell(), nullptr);
  EXPECT_TRUE(owner->noticesOf(GRID_CELL_CHANGED).empty());
  EXPECT_EQ(grid->GetItemText(0, 2), QStringLiteral("1,5"));
  EXPECT_TRUE(owner->isVisible());
  EXPECT_EQ(finished.count(), 0);
  // The focus comes back to the grid, so the keyboard keeps working there after the edit.
  EXPECT_TRUE(grid->hasFocus());
}

TEST_F(GridTest, TheEditBoxsOwnMenuKeepsTheEdit) {
  owner->answers[GRID_CELL_CHANGED] = 1;
  CGridCtrlEditCell* editor = editCell(0, 2, QStringLiteral("7"));
  ASSERT_NE(editor, nullptr);
  // Without the focus there would be nothing for the menu to take, and the test would pass for no
  // reason.
  ASSERT_TRUE(editor->hasFocus());
  // The right button's menu (undo, cut, paste) opens as a popup, which takes the focus
  // from the edit box for as long as it is open.
  std::unique_ptr<QMenu> menu(editor->createStandardContextMenu());
  // popup() returns at once, unlike exec(), so the state can be examined while the menu is open.
  menu->popup(editor->mapToGlobal(QPoint(2, 2)));
  ASSERT_TRUE(QTest::qWaitFor([&menu] { return menu->isVisible(); }, 5000));
  EXPECT_EQ(grid->editCell(), editor);
  EXPECT_TRUE(owner->noticesOf(GRID_CELL_CHANGED).empty());
  menu->close();
  QApplication::processEvents();
  ASSERT_EQ(grid->editCell(), editor);  // the edit goes on, and ends as usual
  // Given back explicitly, so the rest does not depend on the window system returning the focus
  // when a popup closes.
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(grid->editCell(), nullptr);
  EXPECT_EQ(grid->GetItemText(0, 2), QStringLiteral("7"));
  // One notice in total: neither opening nor closing the menu committed the text on the way.
  EXPECT_EQ(owner->noticesOf(GRID_CELL_CHANGED).size(), 1u);
}

TEST_F(GridTest, EnterEndsTheEditWithoutPressingTheDefaultButton) {
  owner->answers[GRID_CELL_CHANGED] = 1;
  // Return in a dialog's line edit normally presses the default button, so the spy shows whether
  // the key leaked through to it.
  QSignalSpy clicked(owner->control<QPushButton>(1), &QPushButton::clicked);
  CGridCtrlEditCell* editor = editCell(0, 2, QString());
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, QStringLiteral("2,5"));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_TRUE(owner->isVisible());
  ASSERT_EQ(owner->noticesOf(GRID_CELL_CHANGED).size(), 1u);
  EXPECT_EQ(owner->noticesOf(GRID_CELL_CHANGED)[0].a, 0);
  EXPECT_EQ(owner->noticesOf(GRID_CELL_CHANGED)[0].b, 2);
  EXPECT_EQ(grid->GetItemText(0, 2), QStringLiteral("2,5"));
  EXPECT_EQ(grid->editCell(), nullptr);
  // The keypad's Enter too.
  editor = editCell(1, 2, QStringLiteral("11"));
  // Qt reports the keypad's key as Key_Enter and the main one as Key_Return, so the editor has to
  // handle two key codes.
  QTest::keyClick(editor, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(grid->GetItemText(1, 2), QStringLiteral("11"));
}

TEST_F(GridTest, OnlyAChangedTextIsReportedAndLetterCaseCounts) {
  owner->answers[GRID_CELL_CHANGED] = 1;
  // The text equals the cell's, so the edit ends without asking the owner.
  QTest::keyClick(editCell(0, 0, QStringLiteral("этан")), Qt::Key_Return);
  EXPECT_TRUE(owner->noticesOf(GRID_CELL_CHANGED).empty());
  // Differs from the cell in one capital letter; a comparison that ignores case would drop this
  // change.
  QTest::keyClick(editCell(0, 0, QStringLiteral("Этан")), Qt::Key_Return);
  ASSERT_EQ(owner->noticesOf(GRID_CELL_CHANGED).size(), 1u);
  // The text was captured while the notice was being handled, which shows that the cell is written
  // before the owner is asked.
  EXPECT_EQ(owner->textsAtCellChange[0], QStringLiteral("Этан"));  // the owner sees the new text
  EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("Этан"));
}

TEST_F(GridTest, ARefusedValueIsRestored) {
  owner->answers[GRID_CELL_CHANGED] = 0;
  // The new text goes into the cell first and the owner is asked next; the answer 0 then brings
  // 2,25 back.
  QTest::keyClick(editCell(2, 2, QStringLiteral("много")), Qt::Key_Return);
  ASSERT_EQ(owner->noticesOf(GRID_CELL_CHANGED).size(), 1u);
  EXPECT_EQ(owner->textsAtCellChange[0], QStringLiteral("много"));
  EXPECT_EQ(grid->GetItemText(2, 2), QStringLiteral("2,25"));
}

TEST_F(GridTest, ClickingAnotherRowEndsTheEditAsEnter) {
  owner->answers[GRID_CELL_CHANGED] = 1;
  ASSERT_NE(editCell(0, 2, QStringLiteral("4")), nullptr);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(2, 0));
  // The click both takes the focus away and changes the current row, yet the edit must be reported
  // once, not twice.
  EXPECT_EQ(owner->noticesOf(GRID_CELL_CHANGED).size(), 1u);
  EXPECT_EQ(grid->GetItemText(0, 2), QStringLiteral("4"));
  EXPECT_EQ(grid->editCell(), nullptr);
  EXPECT_EQ(grid->currentRow(), 2);
  // A button of the dialog taking the focus ends an edit the same way.
  ASSERT_NE(editCell(1, 2, QStringLiteral("12")), nullptr);
  // Moves the focus without pressing the button, so the loss of focus alone has to end the edit.
  owner->control<QPushButton>(2)->setFocus(Qt::MouseFocusReason);
  // One notice from each of the two edits.
  EXPECT_EQ(owner->noticesOf(GRID_CELL_CHANGED).size(), 2u);
  EXPECT_EQ(grid->GetItemText(1, 2), QStringLiteral("12"));
}

TEST_F(GridTest, ScrollingEndsTheEdit) {
  owner->answers[GRID_CELL_CHANGED] = 1;
  // With 63 rows the content is taller than the viewport; without a scroll range the step below
  // would move nothing.
  for (int i = 0; i < 60; ++i) grid->InsertRow(grid->GetItemCount(), QStringLiteral("компонент %1").arg(i));
  ASSERT_NE(editCell(0, 2, QStringLiteral("3")), nullptr);
  // Acts as a user's step on the scroll bar itself, unlike the scroll by call further down.
  grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(grid->editCell(), nullptr);
  EXPECT_EQ(grid->GetItemText(0, 2), QStringLiteral("3"));
  // A scroll from anywhere else (the wheel, the keyboard, the owner) as well.
  ASSERT_NE(editCell(1, 2, QStringLiteral("8")), nullptr);
  // Goes through the view rather than through an action of the scroll bar, so listening for those
  // actions alone would miss it.
  grid->scrollToBottom();
  EXPECT_EQ(grid->editCell(), nullptr);
  EXPECT_EQ(grid->GetItemText(1, 2), QStringLiteral("8"));
}

// The grid settles column and direction before it asks the owner, so a refusal leaves the new
// direction in place.
TEST_F(GridTest, HeaderClicksFlipTheDirectionEvenWhenTheOwnerPermitsNoSort) {
  const QStringList names = column(0);
  clickHeader(0);
  EXPECT_TRUE(grid->sortAscending);
  EXPECT_EQ(grid->sortColumn, 0);
  clickHeader(0);
  EXPECT_FALSE(grid->sortAscending);
  clickHeader(0);
  EXPECT_TRUE(grid->sortAscending);
  // In a request a is the column and b is 1 for ascending, 0 for descending.
  const auto requests = owner->noticesOf(GRID_SORT_REQUEST);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].a, 0);
  EXPECT_EQ(requests[0].b, 1);
  EXPECT_EQ(requests[1].b, 0);
  EXPECT_EQ(requests[2].b, 1);
  // The owner's answer is kept as the sort type; 0 means no sort, and so no arrow either.
  EXPECT_EQ(grid->sortType, 0);
  EXPECT_EQ(column(0), names);  // nothing sorted
  EXPECT_EQ(grid->sortArrowColumn(), -1);
  // Another column starts ascending.
  clickHeader(0);
  // Column 0 stood at descending after its fourth click, so ascending here is a fresh start and
  // not one more flip.
  clickHeader(2);
  EXPECT_TRUE(grid->sortAscending);
  EXPECT_EQ(grid->sortColumn, 2);
}

TEST_F(GridTest, NoSortRequestWithoutRowsOrWithoutSortButtons) {
  grid->setHeaderSortButtons(false);
  clickHeader(1);
  // Clicked twice on purpose: had the first click been accepted, this one would have turned the
  // direction to descending.
  clickHeader(1);
  EXPECT_TRUE(grid->sortAscending);  // the column never became the sort column
  grid->setHeaderSortButtons(true);
  grid->DeleteAllRows();
  clickHeader(1);
  EXPECT_TRUE(grid->sortAscending);
  clickHeader(2);
  EXPECT_TRUE(owner->noticesOf(GRID_SORT_REQUEST).empty());
  // Still the initial -1, as neither reason for ignoring a click lets the column be recorded.
  EXPECT_EQ(grid->sortColumn, -1);
}

TEST_F(GridTest, SortsTextFromAToZAndNumbersSmallestFirst) {
  NumericConventionGuard guard;
  setAllCategoriesRussian();  // the coefficients have a decimal comma
  // A different value per row makes it possible to tell after a sort which record travelled with
  // which row.
  grid->SetRowValue(0, 100);  // этан
  grid->SetRowValue(1, 200);  // Бензол
  grid->SetRowValue(2, 300);  // пропилен
  // This row holds этан, which the text sort moves to the end, so the selection should be found at
  // row 2 afterwards.
  grid->selectRow(0);

  owner->answers[GRID_SORT_REQUEST] = 1;  // as text
  clickHeader(0);
  EXPECT_EQ(column(0), (QStringList{QStringLiteral("Бензол"), QStringLiteral("пропилен"), QStringLiteral("этан")}));
  EXPECT_EQ(grid->GetRowValue(0), 200);  // records follow their rows
  EXPECT_EQ(grid->GetRowValue(2), 100);
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(2, QModelIndex()));  // so does the selection
  EXPECT_EQ(grid->sortArrowColumn(), 0);
  EXPECT_TRUE(grid->sortArrowAscending());
  clickHeader(0);
  EXPECT_EQ(column(0), (QStringList{QStringLiteral("этан"), QStringLiteral("пропилен"), QStringLiteral("Бензол")}));
  EXPECT_FALSE(grid->sortArrowAscending());

  // As text the coefficients would read 1,5 10 2,25; as numbers they do not.
  owner->answers[GRID_SORT_REQUEST] = 2;
  // Gives the numeric column a fourth row, whose text can't be read as a number.
  grid->InsertRow(3, QStringLiteral("метан"));
  grid->SetItemText(3, 2, QStringLiteral("нет"));  // unreadable: 0
  // A new sort column, so ascending: 0 for нет, then 1.5, 2.25 and 10.
  clickHeader(2);
  EXPECT_EQ(grid->sortType, 2);
  EXPECT_EQ(column(2), (QStringList{QStringLiteral("нет"), QStringLiteral("1,5"), QStringLiteral("2,25"),
                                    QStringLiteral("10")}));
  EXPECT_EQ(grid->sortArrowColumn(), 2);
  // The second click reverses the order, and the unreadable text goes last with its 0.
  clickHeader(2);
  EXPECT_EQ(column(2), (QStringList{QStringLiteral("10"), QStringLiteral("2,25"), QStringLiteral("1,5"),
                                    QStringLiteral("нет")}));
}

TEST_F(GridTest, RowRecordsLiveAndDieWithTheirRows) {
  CGridCtrl empty;
  EXPECT_EQ(empty.GetColumnCount(), 0);
  EXPECT_EQ(grid->GetColumnCount(), 3);

  // A negative index is refused and adds no row, whereas one beyond the end is brought back to the
  // row count.
  EXPECT_EQ(grid->InsertRow(-1, QStringLiteral("x")), -1);
  EXPECT_EQ(grid->GetItemCount(), 3);
  EXPECT_EQ(grid->InsertRow(99, QStringLiteral("гексан")), 3);  // past the end: appended
  EXPECT_EQ(grid->InsertRow(1, new QTableWidgetItem(QStringLiteral("бутан"))), 1);
  EXPECT_EQ(column(0), (QStringList{QStringLiteral("этан"), QStringLiteral("бутан"), QStringLiteral("Бензол"),
                                    QStringLiteral("пропилен"), QStringLiteral("гексан")}));
  for (int r = 0; r < grid->GetItemCount(); ++r) {
    const auto record = grid->GetRowData(r);
    ASSERT_TRUE(record.has_value()) << r;
    EXPECT_EQ(record->userValue, 0);
    EXPECT_FALSE(record->textColor.isValid());  // "default"
    EXPECT_FALSE(record->backColor.isValid());
    // Rows now hold 0, 10, 20, 30 and 40, so each value names the row it was given to.
    EXPECT_TRUE(grid->SetRowValue(r, 10 * r));
  }
  EXPECT_TRUE(grid->DeleteRow(1));
  // Deleting row 1 removed the 10 with it, leaving 0, 20, 30, 40: index 1 reads 20 and index 3
  // reads 40.
  EXPECT_EQ(grid->GetRowValue(1), 20);
  EXPECT_EQ(grid->GetRowValue(3), 40);
  // Four rows remain, so 4 is just past the end.
  EXPECT_FALSE(grid->DeleteRow(4));
  EXPECT_FALSE(grid->DeleteRow(-1));
  EXPECT_FALSE(grid->SetRowValue(4, 1));
  // A missing row reads as 0, the same as a new record; the two can be told apart by the false
  // from SetRowValue or by GetRowData.
  EXPECT_EQ(grid->GetRowValue(4), 0);
  EXPECT_FALSE(grid->SetItemText(0, 3, QStringLiteral("x")));
  grid->DeleteAllRows();
  EXPECT_EQ(grid->GetItemCount(), 0);
  // Clearing the rows leaves the columns alone, so the grid can be filled again.
  EXPECT_EQ(grid->GetColumnCount(), 3);
  // A row deleted while one of its cells is edited ends the edit unreported.
  test::fillComponents(*grid);
  ASSERT_NE(editCell(1, 2, QStringLiteral("5")), nullptr);
  // The edit box has to go before its row does: a commit afterwards would write into whichever row
  // had moved up to index 1.
  grid->DeleteRow(1);
  EXPECT_EQ(grid->editCell(), nullptr);
  EXPECT_TRUE(owner->noticesOf(GRID_CELL_CHANGED).empty());
}

TEST_F(GridTest, ANewlySelectedRowIsReported) {
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(1, 1));
  // Ctrl adds row 2 to the selection, and the next Ctrl click on it takes it out again.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCenter(2, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCenter(2, 0));  // deselects
  const auto selected = owner->noticesOf(GRID_ROW_SELECTED);
  // Three clicks but two notices, because a row leaving the selection is not reported.
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].a, 1);
  EXPECT_EQ(selected[0].b, 0);
  EXPECT_EQ(selected[1].a, 2);
}

TEST_F(GridTest, ContextMenuRequestsCarryTheMenuPoint) {
  QContextMenuEvent byKeyboard(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
  // A keyboard request goes to the focused grid itself, a mouse request to the viewport under the
  // pointer.
  QApplication::sendEvent(grid, &byKeyboard);
  const QPoint mouseAt = grid->viewport()->mapToGlobal(cellCenter(1, 1));
  QContextMenuEvent byMouse(QContextMenuEvent::Mouse, cellCenter(1, 1), mouseAt);
  QApplication::sendEvent(grid->viewport(), &byMouse);
  const auto requests = owner->noticesOf(GRID_CONTEXT_MENU);
  ASSERT_EQ(requests.size(), 2u);
  // The event's own point is not used for the keyboard. The menu point lies 5 pixels in from the
  // corner of the grid's contents, in screen coordinates like the mouse point.
  const QPoint keyboardPoint = grid->mapToGlobal(grid->contentsRect().topLeft()) + QPoint(5, 5);
  EXPECT_EQ(QPoint(requests[0].a, requests[0].b), keyboardPoint);
  EXPECT_EQ(QPoint(requests[1].a, requests[1].b), mouseAt);
}

TEST_F(GridTest, InfoTipsShowTheWholeTextOfANarrowCell) {
  const QString longName = QStringLiteral("1,2,4-триметилбензол (псевдокумол), технический");
  grid->SetItemText(0, 0, longName);
  const QPoint inside = cellCenter(0, 0);
  // Sent directly, so the test need not wait for the hover delay; the event carries the point both
  // in the viewport and on the screen.
  QHelpEvent narrow(QEvent::ToolTip, inside, grid->viewport()->mapToGlobal(inside));
  QApplication::sendEvent(grid->viewport(), &narrow);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), longName);
  // A text that fits shows no tip.
  const QPoint fits = cellCenter(1, 1);
  QHelpEvent wide(QEvent::ToolTip, fits, grid->viewport()->mapToGlobal(fits));
  QApplication::sendEvent(grid->viewport(), &wide);
  // The tip from the first cell is still up, and QToolTip hides with a short delay, so its
  // disappearance has to be waited for.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
}

// The arrow points up for an ascending sort: its widest row (the base) lies below its tip.
TEST(SortArrow, PointsUpWhenAscendingAndDownWhenDescending) {
  test::uiApp();
  QPalette palette;
  // Two strong, unlike colours let a single pixel tell which side of the arrow it belongs to.
  palette.setColor(QPalette::Dark, Qt::green);     // the lit side
  palette.setColor(QPalette::Shadow, Qt::black);   // the shaded side
  for (bool ascending : {true, false}) {
    const QImage image = sortArrowImage(ascending, palette);
    ASSERT_EQ(image.size(), QSize(16, 16));
    int top = -1, widest = -1, widestCount = 0;
    for (int y = 0; y < 16; ++y) {
      int count = 0;
      // Counts the drawn pixels of a row; the background is fully transparent.
      for (int x = 0; x < 16; ++x) count += image.pixelColor(x, y).alpha() != 0;
      if (count && top < 0) top = y;
      // The strict comparison keeps the uppermost of equally wide rows, which the descending case
      // needs for widest to equal top.
      if (count > widestCount) widest = y, widestCount = count;
    }
    // Also catches an empty image, where top and widest would both stay -1 and the descending
    // check would pass.
    EXPECT_GE(widestCount, 8) << ascending;
    if (ascending) {
      EXPECT_GT(widest, top);  // the tip above the base
      EXPECT_EQ(image.pixelColor(8, 4), QColor(Qt::green));  // the lit right-hand side
      EXPECT_EQ(image.pixelColor(4, 9), QColor(Qt::black));  // the shaded left-hand side
      EXPECT_EQ(image.pixelColor(2, 11).alpha(), 0);         // line ends are left out
    } else {
      EXPECT_EQ(widest, top);  // the base above the tip
      EXPECT_EQ(image.pixelColor(10, 6), QColor(Qt::green));
      EXPECT_EQ(image.pixelColor(7, 12).alpha(), 0);
    }
  }
}

// Adds border dragging, done with real press, move and release events so that the header's own hit
// test picks the column.
class GridResizeTest : public GridTest {
 protected:
  // Drags the border at x of the header by dx.
  void dragBorder(int x, int dx) {
    // The header's viewport receives its mouse events, and section positions are measured there.
    QWidget* header = grid->horizontalHeader()->viewport();
    const int y = grid->horizontalHeader()->height() / 2;
    QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    // An intermediate step, so the drag arrives as several moves, as with a real mouse.
    QTest::mouseMove(header, QPoint(x + dx / 2, y));
    QTest::mouseMove(header, QPoint(x + dx, y));
    QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, QPoint(x + dx, y));
  }
  int endOf(int column) const {
    // The last pixel inside the column: one that starts at 0 and is 100 wide ends at 99. It lies
    // within the header's grip for that border.
    return grid->horizontalHeader()->sectionViewportPosition(column) + grid->columnWidth(column) - 1;
  }
};

// GRID_BEGIN_RESIZE is a question asked before the width changes, GRID_END_RESIZE a report made
// afterwards.
TEST_F(GridResizeTest, DraggingABorderIsAskedForAndReported) {
  const int width = grid->columnWidth(0);
  dragBorder(endOf(0), 30);
  EXPECT_EQ(grid->columnWidth(0), width + 30);
  ASSERT_EQ(owner->noticesOf(GRID_BEGIN_RESIZE).size(), 1u);
  EXPECT_EQ(owner->noticesOf(GRID_BEGIN_RESIZE)[0].a, 0);
  EXPECT_EQ(owner->noticesOf(GRID_BEGIN_RESIZE)[0].b, 0);
  ASSERT_EQ(owner->noticesOf(GRID_END_RESIZE).size(), 1u);
  EXPECT_EQ(owner->noticesOf(GRID_END_RESIZE)[0].a, 0);
  // The end notice carries the final width in b, while the begin notice has 0 there.
  EXPECT_EQ(owner->noticesOf(GRID_END_RESIZE)[0].b, width + 30);
  // An owner that answers non-zero keeps the width.
  owner->answers[GRID_BEGIN_RESIZE] = 1;
  // The sense is the reverse of GRID_CAN_EDIT: there non-zero allows, here it forbids.
  dragBorder(endOf(0), 30);
  EXPECT_EQ(grid->columnWidth(0), width + 30);
  EXPECT_EQ(owner->noticesOf(GRID_BEGIN_RESIZE).size(), 2u);
  // Still the one from the first drag, since a refused resize has no end to report.
  EXPECT_EQ(owner->noticesOf(GRID_END_RESIZE).size(), 1u);
}

TEST_F(GridResizeTest, AColumnOfZeroWidthIsNeverResized) {
  grid->setColumnWidth(1, 0);
  // A column of no width ends where it starts, so its border coincides with the start of column 2,
  // and a drag to the right here would pull it open.
  const int group = grid->horizontalHeader()->sectionViewportPosition(2);  // where the hidden border lies
  dragBorder(group, 40);
  EXPECT_EQ(grid->columnWidth(1), 0);
  // A double click on a border is a second way to give a column a width, and it must not reopen
  // this one either.
  QTest::mouseDClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(group, grid->horizontalHeader()->height() / 2));
  EXPECT_EQ(grid->columnWidth(1), 0);
  EXPECT_TRUE(owner->noticesOf(GRID_BEGIN_RESIZE).empty());
  EXPECT_TRUE(owner->noticesOf(GRID_END_RESIZE).empty());
  // The point also lies on the header of column 2, yet pressing there must not pass for a click
  // that sorts.
  EXPECT_TRUE(owner->noticesOf(GRID_SORT_REQUEST).empty());
  // The column after it still can be.
  const int width = grid->columnWidth(2);
  dragBorder(endOf(2), -20);
  EXPECT_EQ(grid->columnWidth(2), width - 20);
}

TEST_F(GridResizeTest, AColumnMovedToAnotherPlaceIsReported) {
  grid->horizontalHeader()->setSectionsMovable(true);
  // moveSection takes places, not columns: the section at place 2 goes to place 0.
  grid->horizontalHeader()->moveSection(2, 0);
  grid->setColumnWidth(1, 0);
  grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(1), 2);  // zero width: not reported
  const auto dropped = owner->noticesOf(GRID_COLUMN_DROPPED);
  ASSERT_EQ(dropped.size(), 1u);
  // a names the column by its unchanging index and b the place where it now stands.
  EXPECT_EQ(dropped[0].a, 2);
  EXPECT_EQ(dropped[0].b, 0);
}

// Painting: the row's colours, and the highlight of a selected row whether or not the
// grid has the focus.
class GridPaintTest : public GridTest {
 protected:
  // Reads 4 pixels in from the left edge of column 1, whose text is centred, so the point shows
  // background and not a letter.
  QColor pixelOf(int row) {
    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    return image.pixelColor(cell.left() + 4, cell.center().y());
  }
};

TEST_F(GridPaintTest, ASelectedRowKeepsItsHighlightWhenAButtonTakesTheFocus) {
  QPalette palette = grid->palette();
  // Active and inactive highlights are made different, so a pixel shows which of the two the grid
  // painted with.
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 0, 200));
  palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(210, 210, 210));
  grid->setPalette(palette);
  // The second colour is the text's and the third the background's; the latter is what pixelOf
  // finds.
  grid->SetRowColors(0, QColor(Qt::darkRed), QColor(255, 255, 0));
  grid->selectRow(1);
  owner->control<QPushButton>(2)->setFocus(Qt::TabFocusReason);
  // The case under test needs the focus to be gone, so there is no point in going on without that.
  ASSERT_FALSE(grid->hasFocus());
  EXPECT_EQ(pixelOf(1), QColor(0, 0, 200));
  EXPECT_EQ(pixelOf(0), QColor(255, 255, 0));
  // A row without colours of its own falls back to the palette's base colour.
  EXPECT_EQ(pixelOf(2), grid->palette().color(QPalette::Base));
  // Another window active: still the same highlight.
  QWidget other;
  // Makes the owner's window inactive, the state in which Qt would by itself choose the inactive
  // palette group.
  ASSERT_TRUE(test::showActive(other));
  ASSERT_FALSE(owner->isActiveWindow());
  EXPECT_EQ(pixelOf(1), QColor(0, 0, 200));
  // A selected row shows the highlight rather than its own colours.
  grid->selectRow(0);
  // Row 0 still has its yellow background, so blue here means that the selection takes precedence
  // over it.
  EXPECT_EQ(pixelOf(0), QColor(0, 0, 200));
}

}  // namespace
