#pragma once

#include "widgets/CFormDialog.h"
#include "widgets/CGridCtrl.h"
#include "widgets/CTemplateDialog.h"

#include <map>
#include <vector>

namespace mirelka::test {

// The controls of the chromatogram browser's window, with their ids, kinds and places in
// dialog units: a realistic form for the layout rules.
inline DialogTemplate browserFormTemplate() {
  DialogTemplate t;
  t.id = 9103;
  t.caption = QStringLiteral("Открытие хроматограммы");
  t.w = 542;
  t.h = 329;
  t.controls = {
      {2061, ControlKind::Label, QStringLiteral("Метод:"), 7, 11, 25, 8},
      {2062, ControlKind::ComboBox, QString(), 39, 9, 106, 100, Sorted},
      {2201, ControlKind::Label, QStringLiteral("Тип:"), 161, 12, 17, 8},
      {2070, ControlKind::ComboBox, QStringLiteral("Любые\nГрадуировочные\nАнализы"), 183, 9, 75, 100},
      {2063, ControlKind::Label, QStringLiteral("Пункт отбора:"), 273, 11, 49, 8},
      {2064, ControlKind::ComboBox, QString(), 327, 9, 70, 100, Sorted},
      {2065, ControlKind::Label, QStringLiteral("Точка отбора:"), 406, 12, 49, 8},
      {2066, ControlKind::ComboBox, QString(), 461, 9, 69, 100, Sorted},
      {2081, ControlKind::CheckBox, QStringLiteral("Вся файловая система"), 8, 30, 101, 8},
      {2067, ControlKind::Label, QStringLiteral("/srv/lab/Chromatograms/2026-12-14"), 115, 31, 420, 8},
      {2069, ControlKind::TreeView, QString(), 7, 43, 174, 280},
      {2059, ControlKind::ListView, QString(), 187, 43, 282, 192, NoSortHeader},
      {2060, ControlKind::Edit, QString(), 187, 241, 282, 82, MultiLine | ReadOnly},
      {1, ControlKind::PushButton, QStringLiteral("Открыть"), 477, 43, 59, 14, DefaultButton},
      {2, ControlKind::PushButton, QStringLiteral("&Отмена"), 477, 60, 59, 14},
  };
  return t;
}

// The browser form with its ten resize rules, registered in the browser's order.
class BrowserForm : public CFormDialog {
 public:
  explicit BrowserForm(bool keepMinimumSize = true) : CFormDialog(browserFormTemplate(), nullptr, keepMinimumSize) {
    AddResizeRule(2059, Stretch, Stretch);
    AddResizeRule(2060, Stretch, Move);
    AddResizeRule(2063, Move, Keep);
    AddResizeRule(2065, Move, Keep);
    AddResizeRule(2064, Move, Keep);
    AddResizeRule(2066, Move, Keep);
    AddResizeRule(1, Move, Keep);
    AddResizeRule(2, Move, Keep);
    AddResizeRule(2069, Keep, Stretch);
    AddResizeRule(2067, Stretch, Keep);
  }
};

// A dialog holding an editable grid (id 1007) with a default button "OK" and "Отмена":
// it records every notice of the grid and answers each code as told (0 when not told).
class GridOwner : public CTemplateDialog {
 public:
  static constexpr int kGrid = 1007;

  GridOwner();

  CGridCtrl* grid() const { return control<CGridCtrl>(kGrid); }
  int OnNotify(const ControlNotice& notice) override;
  // The notices of one code, in the order they came.
  std::vector<ControlNotice> noticesOf(int code) const;

  std::vector<ControlNotice> notices;
  // For every GRID_CELL_CHANGED, the cell's text as the owner saw it then.
  std::vector<QString> textsAtCellChange;
  std::map<int, int> answers;
};

// Three rows of a component table: name, group, coefficient (right-aligned).
void fillComponents(CGridCtrl& grid);

}  // namespace mirelka::test
