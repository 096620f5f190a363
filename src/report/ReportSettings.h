#pragma once

namespace mirelka {

class SettingsStore;

// The three settings that shape the reports, as stored: the HTML report lists the
// calibration chromatograms when listGrad > 0 and the analysis chromatograms when
// listAn > 0; the ODT report is opened after saving when openOdt != 0.
struct ReportSettings {
  int listGrad = 1;
  int listAn = 1;
  int openOdt = 1;
};

// Reads the three values afresh (1 for each one absent).
ReportSettings loadReportSettings(const SettingsStore& store);
// Writes them in the order "ReportListGrad", "ReportListAn", "EnOpenOdt".
void storeReportSettings(SettingsStore& store, const ReportSettings& settings);

}  // namespace mirelka
