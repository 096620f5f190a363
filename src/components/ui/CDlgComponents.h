#pragma once

#include <vector>

#include "components/ComponentTable.h"
#include "widgets/CFormDialog.h"

namespace mirelka {

class CGridCtrl;

// The components dialog: the component table in an editable grid, where the operator
// changes the coefficient K of each component and removes components. OK writes the table
// back when something changed; Cancel writes nothing. A table this user may not write
// opens read-only: nothing can be edited, a line under the grid says why, OK acts as
// Cancel. A save refused because another operator changed the same rows keeps the dialog
// open on the file's current values with this operator's edits marked.
class CDlgComponents : public CFormDialog {
 public:
  enum Control { kGrid = 1007, kAdd = 1080, kRemove = 1066, kReadOnlyNote = 1081 };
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
  // Shows the table in the grid; rows holding edits a refused save kept are marked.
  void FillGrid();
  bool readOnly() const { return table_.readOnly; }

  void accept() override;

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int OnCellChanged(const ControlNotice& notice);
  // Reads the table; a failure this dialog has told already is not told again.
  bool load();

  ComponentTable table_;
  QString told_;
  bool loaded_ = false;
  static constexpr int kCoefWidth = 80;  // the K column, in pixels
  // The rows another operator changed under a save, shown marked while the operator is told.
  std::vector<int> changedUnderShown_;
};

}  // namespace mirelka
