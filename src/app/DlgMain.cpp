#include "app/DlgMain.h"

#include "platform/StringTable.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mirelka {

DlgMain::DlgMain(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DlgMain"));
  setWindowTitle(mainWindowTitle());
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Расчёт углеводородов по ПНД Ф 13.1:2:3.25-99"), this);
  layout->addWidget(label);
  resize(640, 420);
}

DlgMain::~DlgMain() = default;

}  // namespace mirelka
