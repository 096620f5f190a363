/*
 * Copies three integer report settings between the store and a plain struct, unchecked both ways;
 * changes to the struct reach the store only through storeReportSettings.
 */
#include "report/ReportSettings.h"

#include "platform/SettingsStore.h"

namespace mirelka {

ReportSettings loadReportSettings(const SettingsStore& store) {
  ReportSettings s;
  s.listGrad = store.reportListGrad();
  s.listAn = store.reportListAn();
  s.openOdt = store.openOdtAfterSave();
  return s;
}

void storeReportSettings(SettingsStore& store, const ReportSettings& settings) {
  store.setReportListGrad(settings.listGrad);
  store.setReportListAn(settings.listAn);
  store.setOpenOdtAfterSave(settings.openOdt);
}

}  // namespace mirelka
