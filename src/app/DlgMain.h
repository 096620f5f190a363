#pragma once

#include <QDialog>

namespace mirelka {

// The main window: the calculation set with its lists, pressures, mode and results.
class DlgMain : public QDialog {
 public:
  explicit DlgMain(QWidget* parent = nullptr);
  ~DlgMain() override;
};

}  // namespace mirelka
