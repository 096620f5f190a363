#pragma once

#include "calc/CCalcSet.h"

#include <QDialog>

class QLabel;
class QTreeWidget;

namespace mirelka {

// The main window: it owns the calculation set for the whole run. Construction builds the
// result rows from the component table and the stored per-component values; opening
// restores the mode, the pressures and the calibration files of the last run and
// recalculates; closing stores the mode and the calibration list; destruction stores the
// pressures and per-component values.
class DlgMain : public QDialog {
 public:
  explicit DlgMain(QWidget* parent = nullptr);
  ~DlgMain() override;

  CCalcSet& calcSet() { return set_; }
  // Recalculates and shows the convergence text and the results list.
  void Recalculate();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void OnInitDialog();

  CCalcSet set_;
  bool initialised_ = false;
  bool stored_ = false;
  QLabel* convergence_ = nullptr;
  QTreeWidget* results_ = nullptr;
};

}  // namespace mirelka
