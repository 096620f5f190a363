#pragma once

#include "report/ReportSettings.h"
#include "widgets/CTemplateDialog.h"

namespace mirelka {

// The report settings dialog: whether the HTML report lists the calibration and the
// analysis chromatograms, and whether the ODT report is opened after saving. OK stores the
// three boxes as 0 or 1; Cancel stores nothing. The reports read the settings through
// Settings without showing the dialog.
class CDlgReportSettings : public CTemplateDialog {
 public:
  enum Control { kListGrad = 1008, kListAn = 1009, kOpenOdt = 1011 };

  explicit CDlgReportSettings(QWidget* parent = nullptr);

  static DialogTemplate dialogTemplate();

  // Reads the three values afresh from the settings store.
  void LoadSettings();
  // LoadSettings, then the record.
  const ReportSettings& Settings();

  void accept() override;

 protected:
  void OnInitDialog() override;

 private:
  ReportSettings settings_;
};

}  // namespace mirelka
