#pragma once

#include "components/ComponentTable.h"
#include "widgets/CFormDialog.h"

namespace mirelka {

class CGridCtrl;

// The components dialog: the component table in an editable grid, where the operator
// changes the coefficient K of each component and removes components. OK writes the table
// back when something changed; Cancel writes nothing.
class CDlgComponents : public CFormDialog {
 public:
  enum Control { kGrid = 1007, kAdd = 1080, kRemove = 1066 };
  enum Column { kNumberColumn = 0, kNameColumn = 1, kCoefColumn = 2 };
  static constexpr int kExtraWidth = 400;
  static constexpr int kExtraHeight = 800;

  explicit CDlgComponents(QWidget* parent = nullptr);

  static DialogTemplate dialogTemplate();

  ComponentTable& table() { return table_; }
  CGridCtrl* grid() const;

  // Removes the components of the selected rows and fills the grid again.
  void RemoveSelected();
  // Appends a new component (a name to be replaced, no K, no group).
  void AddComponent();
  // Shows the table in the grid.
  void FillGrid();

  void accept() override;

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int OnCellChanged(const ControlNotice& notice);

  ComponentTable table_;
  bool loaded_ = false;
};

}  // namespace mirelka
