// Dialog templates: dialog units, the controls a template makes, and the modal seam.
#include "TestDialogs.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <climits>

using namespace mirelka;

namespace {

// Checks what template dialogs rest on, from rounding and dialog units up to built controls, modal
// runs and notices. Expected rectangles of a built form are computed with DialogUnits taken from
// that form's own font, so they hold whatever metrics the installed font has. Tests that need
// fonts or widgets call test::uiApp() first; the two purely arithmetic ones do without it. In the
// modal tests a handler object must exist before DoModal is called, since it stands in for the
// user while the dialog is up.
TEST(MulDivRound, RoundsHalvesAwayFromZeroWithoutOverflow) {
  struct Case {
    std::int64_t a, b, c;
    int expected;
  } const cases[] = {
      {100, 40, 400, 10},     // the proportional move of a control at 40 in 400, 100 wider
      {100, 60, 400, 15},     // ...and its growth when 60 wide
      {7, 6, 4, 11},          // 10.5
      {-7, 6, 4, -11},        // -10.5
      {1, 1, 2, 1},           // 0.5
      {-1, 1, 2, -1},         // -0.5
      {5, 1, 4, 1},           // 1.25
      {-5, 1, 4, -1},         // -1.25
      {-50, 45, 400, -6},     // -5.625
      {7, 5, -2, -18},        // -17.5, a negative divisor
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the 64-bit product does not overflow
      {INT_MIN, INT_MAX, INT_MAX, INT_MIN},
      {123, 456, 0, 0},       // no initial size: no change
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the printed
  // operands tell which row failed, as the rows have no names.
  for (const Case& c : cases)
    EXPECT_EQ(mulDivRound(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

// Horizontal units are quarters of baseX and vertical ones eighths of baseY, each of the four
// numbers being rounded by itself.
TEST(DialogUnits, ConvertPositionAndSizeSeparately) {
  const DialogUnits units{6, 13};  // the classic 8-point dialog font
  // x = 7*6/4 = 10.5, so 11; y = 11*13/8 = 17.875, so 18; width = 25*6/4 = 37.5, so 38. Converting
  // the right edge instead would give 32*6/4 = 48 and a width of 48 - 11 = 37.
  EXPECT_EQ(units.toPixels(7, 11, 25, 8), QRect(11, 18, 38, 13));
  EXPECT_EQ(units.toPixels(542, 329, 0, 0).topLeft(), QPoint(813, 535));
  // Negative extents pass through with their sign: -4*6/4 = -6 and -8*13/8 = -13.
  EXPECT_EQ(units.toPixels(0, 0, -4, -8).size(), QSize(-6, -13));
}

// Pixel metrics differ between machines, so the test compares two sizes of one font family instead
// of naming numbers.
TEST(DialogUnits, FollowTheFont) {
  test::uiApp();
  QFont small = QApplication::font(), large = QApplication::font();
  small.setPointSize(8);
  large.setPointSize(16);
  const DialogUnits a = DialogUnits::ofFont(small), b = DialogUnits::ofFont(large);
  EXPECT_GT(a.baseX, 0);
  EXPECT_GT(a.baseY, 0);
  EXPECT_GT(b.baseX, a.baseX);
  EXPECT_GT(b.baseY, a.baseY);
}

TEST(DialogTemplateBuilder, MakesEveryControlAtItsPlace) {
  test::uiApp();
  test::BrowserForm form;
  // Taken after construction, when the form already carries the template's 8-point font; the
  // application font could give other base units.
  const DialogUnits units = DialogUnits::ofFont(form.font());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Открытие хроматограммы"));
  EXPECT_EQ(form.font().pointSize(), 8);
  // QWidget::size() leaves out the window frame, so the template's width and height describe the
  // client area.
  EXPECT_EQ(form.size(), QSize(units.toPixelsX(542), units.toPixelsY(329)));
  for (const ControlTemplate& t : test::browserFormTemplate().controls) {
    auto* control = form.control<QWidget>(t.id);
    // Stops the test here, because the lines below dereference the pointer.
    ASSERT_NE(control, nullptr) << t.id;
    EXPECT_EQ(controlId(control), t.id);
    QRect expected = units.toPixels(t.x, t.y, t.w, t.h);
    if (t.kind == ControlKind::ComboBox) {
      // Closed, a drop-down list is as tall as its text, whatever the template reserves.
      EXPECT_EQ(control->geometry().topLeft(), expected.topLeft()) << t.id;
      EXPECT_EQ(control->width(), expected.width()) << t.id;
      // Strictly less: the template's height for a combo box includes room for the opened list.
      EXPECT_LT(control->height(), expected.height()) << t.id;
    } else {
      EXPECT_EQ(control->geometry(), expected) << t.id;
    }
  }
  // Kinds and texts.
  EXPECT_EQ(form.control<QLabel>(2063)->text(), QStringLiteral("Пункт отбора:"));
  EXPECT_EQ(form.control<QCheckBox>(2081)->text(), QStringLiteral("Вся файловая система"));
  EXPECT_TRUE(form.control<QPlainTextEdit>(2060)->isReadOnly());
  EXPECT_NE(form.control<QTreeWidget>(2059), nullptr);
  EXPECT_TRUE(form.control<QPushButton>(1)->isDefault());
  EXPECT_FALSE(form.control<QPushButton>(2)->isDefault());
  // An unsorted list keeps the template's order.
  auto* types = form.control<QComboBox>(2070);
  // Must hold before itemText(1) says anything about order.
  ASSERT_EQ(types->count(), 3);
  EXPECT_EQ(types->itemText(1), QStringLiteral("Градуировочные"));
  // No control of another id or type.
  EXPECT_EQ(form.control<QWidget>(4242), nullptr);
  // 2061 is an id of this form, so the null comes from the type check: a control of another class
  // is not handed out as a button.
  EXPECT_EQ(form.control<QPushButton>(2061), nullptr);
}

TEST(DialogTemplateBuilder, StylesTabOrderAndFrames) {
  test::uiApp();
  DialogTemplate t;
  t.w = 200;
  t.h = 100;
  t.controls = {
      {10, ControlKind::Edit, QStringLiteral("12,5"), 60, 10, 40, 12, RightText},
      {11, ControlKind::Label, QStringLiteral("Давление:"), 10, 12, 45, 8, CenterText},
      {12, ControlKind::PushButton, QStringLiteral("Скрытая"), 10, 30, 50, 14, Hidden},
      {13, ControlKind::PushButton, QStringLiteral("Недоступная"), 70, 30, 50, 14, Disabled},
      {14, ControlKind::GroupBox, QStringLiteral("Режим"), 5, 2, 190, 50},
      {15, ControlKind::ListBox, QStringLiteral("б\nА\nв"), 10, 55, 80, 40, Sorted},
      {16, ControlKind::Edit, QString(), 100, 55, 80, 12, ReadOnly},
      {17, ControlKind::PushButton, QStringLiteral("Настройки отчета"), 130, 30, 40, 20, MultiLine},
      {18, ControlKind::PushButton, QStringLiteral("Настройки отчета"), 130, 30, 40, 20},
  };
  CTemplateDialog dialog(t, nullptr);
  // alignment() also carries vertical flags, which the mask removes before the comparison.
  EXPECT_EQ(dialog.control<QLineEdit>(10)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(dialog.control<QLabel>(11)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_TRUE(dialog.control<QLineEdit>(16)->isReadOnly());
  // A multi-line button too narrow for its text shows it on two lines; a plain one does not.
  EXPECT_EQ(dialog.control<QPushButton>(17)->text(), QStringLiteral("Настройки\nотчета"));
  EXPECT_EQ(dialog.control<QPushButton>(18)->text(), QStringLiteral("Настройки отчета"));
  // Before the dialog is shown isVisible() is false for every child, so the check on control 12
  // would pass even without the Hidden style.
  dialog.show();
  EXPECT_FALSE(dialog.control<QWidget>(12)->isVisible());
  EXPECT_FALSE(dialog.control<QWidget>(13)->isEnabled());
  // The frame lies behind the controls inside it.
  EXPECT_EQ(dialog.children().indexOf(dialog.control<QGroupBox>(14)), 0);
  // Tab order is template order: the controls that take the focus, as the chain meets them.
  std::vector<int> order;
  // The walk starts after control 10 and stops on reaching it again, which is why 10 is not in the
  // expected list.
  QWidget* first = dialog.control<QWidget>(10);
  // The focus chain is a ring that also holds inner widgets, such as a list's viewport, and
  // widgets that take no Tab. The parent test drops the former and the focus policy the latter.
  for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain())
    if (w->parentWidget() == &dialog && (w->focusPolicy() & Qt::TabFocus)) order.push_back(controlId(w));
  // Label 11 and group box 14 are missing because they take no Tab focus. Hidden 12 and disabled
  // 13 stay, since the chain and the policy ignore both states.
  EXPECT_EQ(order, (std::vector<int>{12, 13, 15, 16, 17, 18}));
  auto* list = dialog.control<QListWidget>(15);
  // The one template text is split at its line breaks into three items; Sorted then puts the
  // second of them first.
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("А"));
  EXPECT_EQ(list->item(1)->text(), QStringLiteral("б"));
  EXPECT_EQ(list->item(2)->text(), QStringLiteral("в"));
}

// addString returns the index at which the text landed, so each expected number depends on the
// insertions before it.
TEST(DialogTemplateBuilder, SortedListsTakeItemsInAlphabeticalOrder) {
  test::uiApp();
  test::BrowserForm form;
  auto* methods = form.control<QComboBox>(2062);
  auto* types = form.control<QComboBox>(2070);
  // Russian order, letter case ignored; an equal text goes after the ones already there.
  EXPECT_EQ(addString(methods, QStringLiteral("ПНД Ф 13.1")), 0);
  EXPECT_EQ(addString(methods, QStringLiteral("ГОСТ 12")), 0);
  EXPECT_EQ(addString(methods, QStringLiteral("метан")), 1);
  EXPECT_EQ(addString(methods, QStringLiteral("МЕТАН")), 2);
  // Goes between ГОСТ and метан, as ё sorts beside е. By character code ё comes after я, which
  // would put it last, at 4.
  EXPECT_EQ(addString(methods, QStringLiteral("ёмкость")), 1);
  EXPECT_EQ(methods->itemText(3), QStringLiteral("МЕТАН"));
  // An unsorted list appends.
  EXPECT_EQ(addString(types, QStringLiteral("Аа")), 3);
  // A missing control is tolerated and reported as -1, so it can't be mistaken for an index.
  EXPECT_EQ(addString(nullptr, QStringLiteral("x")), -1);
}

// DoModal hands the shown dialog to the handler in place of a user. Each block has its own
// handler, so the first is destroyed before the second is made.
TEST(ModalSeam, TheHandlerWorksTheShownDialogAndItsResultIsReturned) {
  test::uiApp();
  {
    test::GridOwner dialog;
    bool wasVisible = false;
    ScopedModalHandler handler([&](QDialog& shown) {
      // Recorded inside the handler because the dialog is hidden again by the time DoModal
      // returns.
      wasVisible = shown.isVisible() && shown.isModal();
      findControl<QPushButton>(&shown, 1)->click();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(dialog.isVisible());
  }
  {
    // A dialog the handler leaves open is cancelled.
    test::GridOwner dialog;
    // A new QDialog's result already equals Rejected. Setting Accepted first proves that DoModal
    // itself cancels, rather than returning an untouched default.
    dialog.setResult(QDialog::Accepted);
    ScopedModalHandler handler([](QDialog&) {});
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST(TemplateDialog, InitialisesOnceBeforeItsWindowIsFirstShown) {
  test::uiApp();
  struct Probe : test::GridOwner {
    void OnInitDialog() override {
      ++calls;
      visibleAtInit = isVisible();
    }
    int calls = 0;
    // Starts at the wrong value, so the last check fails unless OnInitDialog really ran and found
    // the window not yet visible.
    bool visibleAtInit = true;
  } dialog;
  EXPECT_EQ(dialog.calls, 0);
  dialog.show();
  dialog.hide();
  // A second show after a hide must not run OnInitDialog again, or whatever a dialog fills in
  // there would be filled twice.
  dialog.show();
  EXPECT_EQ(dialog.calls, 1);
  EXPECT_FALSE(dialog.visibleAtInit);
}

// Handlers are found by control id and notice code together; a notice that matches none yields 0.
TEST(TemplateDialog, AnswersNotificationsFromItsTable) {
  test::uiApp();
  DialogTemplate t;
  t.w = 100;
  t.h = 40;
  // Both grids lie at the same place, which does no harm: notices are matched by id, not by
  // position.
  t.controls = {{5, ControlKind::Grid, QString(), 0, 0, 90, 30}, {6, ControlKind::Grid, QString(), 0, 0, 90, 30}};
  CTemplateDialog dialog(t, nullptr);
  auto* grid = dialog.control<QWidget>(5);
  // Weighting a by ten exposes swapped arguments: 4 and 2 give 42, the other way round 24.
  dialog.onNotify(5, GRID_CAN_EDIT, [](const ControlNotice& n) { return n.a * 10 + n.b; });
  EXPECT_EQ(sendNotify(grid, GRID_CAN_EDIT, 4, 2), 42);
  dialog.onNotify(5, GRID_CAN_EDIT, [](const ControlNotice&) { return 7; });  // replaces
  EXPECT_EQ(sendNotify(grid, GRID_CAN_EDIT, 4, 2), 7);
  // Another code, another control, or no window that answers: 0.
  EXPECT_EQ(sendNotify(grid, GRID_CELL_CHANGED, 4, 2), 0);
  EXPECT_EQ(sendNotify(dialog.control<QWidget>(6), GRID_CAN_EDIT, 4, 2), 0);
  // Has no parent, so there is no dialog above it to ask.
  QWidget orphan;
  EXPECT_EQ(sendNotify(&orphan, GRID_CAN_EDIT, 1, 1), 0);
}

}  // namespace
