/*
 * Supplies a dialog around a grid, and rows to put in it, so that a test can play the grid's
 * owner. The constructor hands the template to the base class, then wires the buttons to accept
 * and reject. A notice reaches OnNotify, which logs it before looking up the reply in the map the
 * test filled.
 */
#include "TestDialogs.h"

#include <QPushButton>

namespace mirelka::test {

namespace {
DialogTemplate gridTemplate() {
  DialogTemplate t;
  t.id = 9108;
  t.caption = QStringLiteral("Компоненты");
  t.w = 300;
  t.h = 160;
  t.controls = {
      {GridOwner::kGrid, ControlKind::Grid, QString(), 7, 7, 230, 146},
      {1, ControlKind::PushButton, QStringLiteral("OK"), 244, 7, 50, 14, DefaultButton},
      {2, ControlKind::PushButton, QStringLiteral("Отмена"), 244, 24, 50, 14},
  };
  return t;
}
}  // namespace

GridOwner::GridOwner() : CTemplateDialog(gridTemplate(), nullptr) {
  connect(control<QPushButton>(1), &QPushButton::clicked, this, &QDialog::accept);
  connect(control<QPushButton>(2), &QPushButton::clicked, this, &QDialog::reject);
}

int GridOwner::OnNotify(const ControlNotice& notice) {
  notices.push_back(notice);
  // Read at once, because a later change to the cell would hide the text of this moment; a is the
  // row, b the column.
  if (notice.code == GRID_CELL_CHANGED) textsAtCellChange.push_back(grid()->GetItemText(notice.a, notice.b));
  const auto it = answers.find(notice.code);
  return it == answers.end() ? 0 : it->second;
}

std::vector<ControlNotice> GridOwner::noticesOf(int code) const {
  std::vector<ControlNotice> found;
  for (const ControlNotice& n : notices)
    if (n.code == code) found.push_back(n);
  return found;
}

void fillComponents(CGridCtrl& grid) {
  grid.InsertColumn(0, QStringLiteral("Компонент"), GridAlignLeft, 120);
  grid.InsertColumn(1, QStringLiteral("Группа"), GridAlignCenter, 60);
  grid.InsertColumn(2, QStringLiteral("K"), GridAlignRight, 70);
  // Neither names nor coefficients come sorted, and the coefficients tell the two orders apart: as
  // text 1,5 then 10 then 2,25, as numbers 1,5 then 2,25 then 10.
  const struct {
    const char16_t* name;
    const char16_t* group;
    const char16_t* k;
  } rows[] = {{u"этан", u"0", u"1,5"}, {u"Бензол", u"2", u"10"}, {u"пропилен", u"1", u"2,25"}};
  for (const auto& r : rows) {
    const int row = grid.InsertRow(grid.GetItemCount(), QString::fromUtf16(r.name));
    grid.SetItemText(row, 1, QString::fromUtf16(r.group));
    grid.SetItemText(row, 2, QString::fromUtf16(r.k));
  }
}

}  // namespace mirelka::test
