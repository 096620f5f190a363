// The resizable dialog layout: rules per control, the five modes, the minimum size, and
// layouts that always come from the initial placement.
#include "TestDialogs.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QResizeEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace mirelka;

namespace {

using Form = CFormDialog;

std::map<int, QRect> placesOf(const CFormDialog& dialog) {
  std::map<int, QRect> places;
  for (const ControlTemplate& t : test::browserFormTemplate().controls)
    places[t.id] = dialog.control<QWidget>(t.id)->geometry();
  return places;
}

// Resizes a shown dialog and lets the window system deliver the size change.
void resizeTo(QWidget& dialog, QSize size) {
  dialog.resize(size);
  QApplication::processEvents();
}

TEST(ResizeModes, ProportionalProductsFromTheBasePlacement) {
  struct Case {
    const char* what;
    int mode;
    int dx;
    QRect expected;
  } const cases[] = {
      // A control at 40 with width 60 (top 20, height 30) in a client area 400 × 300.
      {"Keep", Form::Keep, 100, QRect(40, 20, 60, 30)},
      {"Move", Form::Move, 100, QRect(140, 20, 60, 30)},
      {"Stretch", Form::Stretch, 100, QRect(40, 20, 160, 30)},
      {"MoveProportional", Form::MoveProportional, 100, QRect(50, 20, 60, 30)},
      {"Scale", Form::Scale, 100, QRect(50, 20, 75, 30)},
      {"Move, smaller", Form::Move, -30, QRect(10, 20, 60, 30)},
      {"Stretch, smaller", Form::Stretch, -30, QRect(40, 20, 30, 30)},
      {"Scale, smaller", Form::Scale, -50, QRect(35, 20, 52, 30)},  // -5 and -7.5 → -8
      {"no mode", 7, 100, QRect(40, 20, 60, 30)},
      {"negative mode", -1, 100, QRect(40, 20, 60, 30)},
  };
  for (const Case& c : cases) {
    const Form::CResizeAction horizontal{QRect(40, 20, 60, 30), c.mode, Form::Keep};
    EXPECT_EQ(Form::placeFor(horizontal, QSize(400, 300), c.dx, 0), c.expected) << c.what;
    // The same mode vertically, on the transposed control.
    const Form::CResizeAction vertical{QRect(20, 40, 30, 60), Form::Keep, c.mode};
    const QRect e = c.expected;
    EXPECT_EQ(Form::placeFor(vertical, QSize(300, 400), 0, c.dx), QRect(e.top(), e.left(), e.height(), e.width()))
        << c.what << " (vertical)";
  }
}

TEST(FormDialog, EnlargingTheBrowserFormMovesAndStretchesByItsRules) {
  test::uiApp();
  test::BrowserForm form;
  form.show();
  const std::map<int, QRect> before = placesOf(form);
  resizeTo(form, form.size() + QSize(100, 50));
  const std::map<int, QRect> after = placesOf(form);

  // Offset (dx, dy) and growth (dw, dh) of each control.
  struct Expect {
    int id, dx, dy, dw, dh;
  } const expected[] = {
      {2059, 0, 0, 100, 50},   // the list grows both ways
      {2060, 0, 50, 100, 0},   // the passport box grows wider and moves down
      {2063, 100, 0, 0, 0},    // place and point filters with their labels move right
      {2064, 100, 0, 0, 0},  {2065, 100, 0, 0, 0}, {2066, 100, 0, 0, 0},
      {1, 100, 0, 0, 0},       // both buttons move right
      {2, 100, 0, 0, 0},
      {2069, 0, 0, 0, 50},     // the tree grows taller
      {2067, 0, 0, 100, 0},    // the current-folder text grows wider
      {2061, 0, 0, 0, 0},      // method and type filters and the check box stay put
      {2062, 0, 0, 0, 0},    {2201, 0, 0, 0, 0},   {2070, 0, 0, 0, 0}, {2081, 0, 0, 0, 0},
  };
  for (const Expect& e : expected) {
    const QRect& b = before.at(e.id);
    EXPECT_EQ(after.at(e.id), QRect(b.x() + e.dx, b.y() + e.dy, b.width() + e.dw, b.height() + e.dh)) << e.id;
  }
}

TEST(FormDialog, BackAtTheInitialSizeTheLayoutIsExactlyTheInitialOne) {
  test::uiApp();
  test::BrowserForm form;
  // Proportional rules round at every size; they must never accumulate.
  form.AddResizeRule(2061, Form::Scale, Form::Scale);
  form.AddResizeRule(2081, Form::MoveProportional, Form::MoveProportional);
  form.show();
  const QSize initial = form.size();
  const std::map<int, QRect> before = placesOf(form);
  for (QSize step : {QSize(7, 3), QSize(13, 29), QSize(101, 57), QSize(3, 1), QSize(333, 111)})
    resizeTo(form, form.size() + step);
  EXPECT_NE(placesOf(form), before);
  resizeTo(form, initial);
  EXPECT_EQ(placesOf(form), before);
}

TEST(FormDialog, ShrinkingWithoutMinimumGivesNegativeOffsets) {
  test::uiApp();
  test::BrowserForm form(/*keepMinimumSize=*/false);
  EXPECT_EQ(form.minimumWidth(), 0);
  EXPECT_EQ(form.minimumHeight(), 0);
  form.show();
  const std::map<int, QRect> before = placesOf(form);
  const QSize smaller = form.size() - QSize(40, 30);
  resizeTo(form, smaller);
  ASSERT_EQ(form.size(), smaller);
  EXPECT_EQ(placesOf(form).at(1), before.at(1).translated(-40, 0));                         // Move
  EXPECT_EQ(placesOf(form).at(2059), before.at(2059).adjusted(0, 0, -40, -30));             // Stretch
  EXPECT_EQ(placesOf(form).at(2060), before.at(2060).adjusted(0, -30, -40, -30));           // Stretch, Move
}

TEST(FormDialog, TheMinimumSizeHoldsAndTheLayoutFollowsTheSizeKept) {
  test::uiApp();
  test::BrowserForm form;
  const QSize initial = form.size();
  EXPECT_EQ(form.initialClientRect(), QRect(QPoint(0, 0), initial));
  EXPECT_EQ(QSize(form.minimumWidth(), form.minimumHeight()), initial);
  form.show();
  const std::map<int, QRect> before = placesOf(form);
  // Dragged narrower than the initial width but taller than the initial height.
  resizeTo(form, QSize(initial.width() - 120, initial.height() + 40));
  EXPECT_EQ(form.size(), QSize(initial.width(), initial.height() + 40));
  EXPECT_EQ(placesOf(form).at(2059), before.at(2059).adjusted(0, 0, 0, 40));
  EXPECT_EQ(placesOf(form).at(1), before.at(1));
  // A size event below the minimum that reaches the dialog anyway brings the window back.
  QResizeEvent tooSmall(QSize(10, 10), form.size());
  QApplication::sendEvent(&form, &tooSmall);
  QApplication::processEvents();
  EXPECT_GE(form.width(), initial.width());
  EXPECT_GE(form.height(), initial.height());
}

TEST(FormDialog, RegisteringAnIdAgainReplacesItsRule) {
  test::uiApp();
  test::BrowserForm form;
  ASSERT_EQ(form.rules().size(), 10u);
  form.AddResizeRule(1, Form::Keep, Form::Move);
  EXPECT_EQ(form.rules().size(), 10u);
  form.AddResizeRule(4242, Form::Move, Form::Move);  // no such control: no rule
  EXPECT_EQ(form.rules().size(), 10u);
  form.show();
  const QRect before = form.control<QWidget>(1)->geometry();
  resizeTo(form, form.size() + QSize(100, 50));
  EXPECT_EQ(form.control<QWidget>(1)->geometry(), before.translated(0, 50));
}

TEST(FormDialog, MinimiseAndRestoreKeepEveryPlace) {
  test::uiApp();
  test::BrowserForm form;
  form.show();
  resizeTo(form, form.size() + QSize(60, 40));
  const QSize size = form.size();
  const std::map<int, QRect> before = placesOf(form);
  form.showMinimized();
  QApplication::processEvents();
  // A window system reports a minimised window's size as nothing at all.
  QResizeEvent minimised(QSize(0, 0), size);
  QApplication::sendEvent(&form, &minimised);
  EXPECT_EQ(placesOf(form), before);
  form.showNormal();
  QApplication::processEvents();
  EXPECT_EQ(form.size(), size);
  EXPECT_EQ(placesOf(form), before);
}

TEST(FormDialog, OneRepaintPerResize) {
  test::uiApp();
  test::BrowserForm form;
  form.show();
  QApplication::processEvents();
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  form.installEventFilter(&counter);
  resizeTo(form, form.size() + QSize(100, 50));
  EXPECT_EQ(counter.paints, 1);
  resizeTo(form, form.size() + QSize(-30, 10));
  EXPECT_EQ(counter.paints, 2);
}

}  // namespace
