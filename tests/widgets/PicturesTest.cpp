// Pictures of dialogs, for the README and for review: the layout test form at its initial
// and at an enlarged size. With MIRELKA_PICTURES set to a folder, the pictures are kept
// there.
#include "TestDialogs.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "widgets/WidgetPictures.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QTest>
#include <QImage>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace mirelka;

namespace {

// Fills controls by their ids in browserFormTemplate; the labels and the type box keep the texts
// the template gave them.
void fillForm(CFormDialog& form) {
  for (const char16_t* method : {u"ПНД Ф 13.1:2:3.25-99", u"ГОСТ Р 51945"})
    addString(form.control<QComboBox>(2062), QString::fromUtf16(method));
  auto* tree = form.control<QTreeWidget>(2069);
  auto* root = new QTreeWidgetItem(tree, {QStringLiteral("/srv/lab/Chromatograms")});
  for (const char16_t* day : {u"2026-12-11", u"2026-12-14"}) new QTreeWidgetItem(root, {QString::fromUtf16(day)});
  // Comes after the items are added, since expandAll opens only what the tree holds at that
  // moment.
  tree->expandAll();
  auto* list = form.control<QTreeWidget>(2059);
  list->setColumnCount(3);
  list->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Проба"), QStringLiteral("Файл")});
  list->setColumnWidth(0, 70);
  list->setColumnWidth(1, 180);
  // Counts down so that sample 3 is created first, the same sample the details text below
  // describes.
  for (int i = 3; i >= 1; --i)
    new QTreeWidgetItem(list, {QStringLiteral("14.12.26"), QStringLiteral("Проба воздуха %1").arg(i),
                               QStringLiteral("sample%1").arg(i)});
  form.control<QPlainTextEdit>(2060)->setPlainText(
      QStringLiteral("Проба: Проба воздуха 3\nМетод: ПНД Ф 13.1:2:3.25-99\nДата анализа: 14.12.26 15:42"));
}

TEST(Pictures, TheLayoutFormAtItsInitialAndAnEnlargedSize) {
  test::uiApp();
  test::TempDir temp;
  const QString folder = qEnvironmentVariableIsSet("MIRELKA_PICTURES") ? qEnvironmentVariable("MIRELKA_PICTURES")
                                                                       : temp.path();
  QDir().mkpath(folder);
  test::BrowserForm form;
  fillForm(form);
  form.show();
  // A copy taken before the resize, so both size checks below count from the same base.
  const QSize initial = form.size();
  const QString small = folder + QStringLiteral("/layout-form.png");
  const QString large = folder + QStringLiteral("/layout-form-enlarged.png");
  ASSERT_TRUE(saveWidgetPicture(form, small));
  // Growing both ways exercises the rules on each axis: 2059 stretches in both, while 2060
  // stretches across and moves down.
  form.resize(initial + QSize(240, 120));
  ASSERT_TRUE(saveWidgetPicture(form, large));
  // An image that cannot be loaded has size 0 by 0, so this also proves that the file was written
  // and is readable.
  EXPECT_EQ(QImage(small).size(), initial);
  EXPECT_EQ(QImage(large).size(), initial + QSize(240, 120));
  // The parent folders do not exist, so saving must report failure; the path lies under temp even
  // when the pictures are kept elsewhere.
  EXPECT_FALSE(saveWidgetPicture(form, temp.file(QStringLiteral("no/such/folder/x.png"))));
}

TEST(Pictures, TheGridWithAnOpenEdit) {
  test::uiApp();
  test::TempDir temp;
  const QString folder = qEnvironmentVariableIsSet("MIRELKA_PICTURES") ? qEnvironmentVariable("MIRELKA_PICTURES")
                                                                       : temp.path();
  test::GridOwner owner;
  test::fillComponents(*owner.grid());
  owner.grid()->SetRowColors(2, QColor(Qt::darkRed), QColor(255, 240, 200));
  // OnNotify answers 0 to codes it was not told, so both answers must be in place before the
  // header click and BeginEdit.
  owner.answers[GRID_CAN_EDIT] = 1;
  owner.answers[GRID_SORT_REQUEST] = 1;
  ASSERT_TRUE(test::showActive(owner));
  // Sorted by name, A to Z: the header shows the ascending arrow.
  QHeaderView* header = owner.grid()->horizontalHeader();
  // The header takes its mouse events on the viewport, so the point is in viewport coordinates: 10
  // pixels into column 0, at half height.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
  // The rows were inserted with этан first, so finding Бензол here proves that the click sorted
  // them.
  ASSERT_EQ(owner.grid()->GetItemText(0, 0), QStringLiteral("Бензол"));
  owner.grid()->selectRow(0);
  // After the sort row 1 is пропилен, so the editor opens on its coefficient, 2,25, and stays open
  // while the picture is taken.
  owner.grid()->BeginEdit(1, 2);
  const QString path = folder + QStringLiteral("/grid.png");
  ASSERT_TRUE(saveWidgetPicture(owner, path));
  EXPECT_EQ(QImage(path).size(), owner.size());
}

}  // namespace
