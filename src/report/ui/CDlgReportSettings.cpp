/*
 * Builds the report settings dialog from a template held in code and carries three values between
 * the settings store and its check boxes. LoadSettings refreshes settings_, from which
 * OnInitDialog sets the boxes; accept goes the other way, from the boxes through settings_ to the
 * store, then hands on to the base class. Settings reloads on each call, so it gives the stored
 * values and not boxes still being edited.
 */
#include "report/ui/CDlgReportSettings.h"

#include "platform/SettingsStore.h"

#include <QCheckBox>
#include <QPushButton>

namespace mirelka {

namespace {
// The order must match on[] in OnInitDialog, which pairs the two by index.
constexpr int kBoxes[] = {CDlgReportSettings::kListGrad, CDlgReportSettings::kListAn, CDlgReportSettings::kOpenOdt};
}

DialogTemplate CDlgReportSettings::dialogTemplate() {
  DialogTemplate t;
  t.id = 131;
  t.caption = QStringLiteral("Настройка отчета");
  t.w = 175;
  t.h = 120;
  t.fontPointSize = 8;
  t.controls = {
      {-1, ControlKind::Label, QStringLiteral("Содержимое .HTML отчета"), 38, 9, 92, 8},
      {kListGrad, ControlKind::CheckBox, QStringLiteral("Список градуировочных хроматограмм"), 7, 31, 149, 10},
      {kListAn, ControlKind::CheckBox, QStringLiteral("Список расчетных хроматограмм"), 7, 47, 128, 10},
      {kOpenOdt, ControlKind::CheckBox, QStringLiteral("Открывать .odt отчет после сохранения"), 7, 73, 155, 10},
      {1, ControlKind::PushButton, QStringLiteral("ОК"), 65, 99, 50, 14, DefaultButton},
      {2, ControlKind::PushButton, QStringLiteral("Отмена"), 118, 99, 50, 14},
  };
  return t;
}

CDlgReportSettings::CDlgReportSettings(QWidget* parent) : CTemplateDialog(dialogTemplate(), parent) {
  setFixedSize(size());  // a fixed frame
  connect(control<QPushButton>(1), &QPushButton::clicked, this, &CDlgReportSettings::accept);
  connect(control<QPushButton>(2), &QPushButton::clicked, this, &CDlgReportSettings::reject);
}

void CDlgReportSettings::LoadSettings() { settings_ = loadReportSettings(settingsStore()); }

const ReportSettings& CDlgReportSettings::Settings() {
  // The returned reference is to the member, so a later load changes what an earlier caller still
  // holds.
  LoadSettings();
  return settings_;
}

void CDlgReportSettings::OnInitDialog() {
  LoadSettings();
  // Each box shows what the reports will do with the stored value (a hand-written value
  // below 0 is off for the lists and on for opening the ODT report).
  const bool on[] = {settings_.listGrad > 0, settings_.listAn > 0, settings_.openOdt != 0};
  for (int i = 0; i < 3; ++i) control<QCheckBox>(kBoxes[i])->setChecked(on[i]);
  control<QWidget>(kListGrad)->setFocus(Qt::OtherFocusReason);
}

void CDlgReportSettings::accept() {
  // OK normalises hand-written values: a listGrad of -1 was shown unticked and is stored as 0, an
  // openOdt of -1 was shown ticked and is stored as 1.
  settings_.listGrad = control<QCheckBox>(kListGrad)->isChecked() ? 1 : 0;
  settings_.listAn = control<QCheckBox>(kListAn)->isChecked() ? 1 : 0;
  settings_.openOdt = control<QCheckBox>(kOpenOdt)->isChecked() ? 1 : 0;
  storeReportSettings(settingsStore(), settings_);
  CTemplateDialog::accept();
}

}  // namespace mirelka
