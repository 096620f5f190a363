#include "app/DlgMain.h"

#include "platform/SettingsStore.h"
#include "platform/StringTable.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirelka {

DlgMain::DlgMain(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DlgMain"));
  setWindowTitle(mainWindowTitle());
  set_.Initialize(settingsStore());

  auto* layout = new QVBoxLayout(this);
  convergence_ = new QLabel(this);
  convergence_->setObjectName(QStringLiteral("1007"));
  layout->addWidget(new QLabel(QStringLiteral("Расчетные значения"), this));
  results_ = new QTreeWidget(this);
  results_->setObjectName(QStringLiteral("1006"));
  results_->setColumnCount(2);
  results_->setHeaderLabels({QStringLiteral("Компонент"), QStringLiteral("Концентрация")});
  results_->setRootIsDecorated(false);
  results_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(results_);
  layout->addWidget(convergence_);
  resize(640, 420);
}

DlgMain::~DlgMain() { set_.StoreAtEnd(settingsStore()); }

void DlgMain::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
}

void DlgMain::OnInitDialog() {
  set_.RestoreAtWindowOpening(settingsStore());
  Recalculate();
}

void DlgMain::Recalculate() {
  set_.Recalculate();
  convergence_->setText(set_.outcome.convergenceText);
  results_->setUpdatesEnabled(false);
  results_->clear();
  for (const ResultLine& line : set_.outcome.lines) results_->addTopLevelItem(new QTreeWidgetItem({line.name, line.value}));
  results_->setUpdatesEnabled(true);
}

void DlgMain::done(int result) {
  // The window ends: the mode and the calibration list are stored now, the rest when the
  // object itself ends.
  if (!stored_) {
    stored_ = true;
    set_.StoreAtWindowClose(settingsStore());
  }
  QDialog::done(result);
}

}  // namespace mirelka
