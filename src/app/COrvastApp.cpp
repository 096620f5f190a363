#include "app/COrvastApp.h"

#include "app/DlgMain.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"
#include "platform/ui/ModalDialogs.h"

namespace mirelka {

COrvastApp::COrvastApp() = default;

COrvastApp::~COrvastApp() {
  if (settings_) {
    settings_->flush();
    installSettingsStore(nullptr);
  }
}

int COrvastApp::InitInstance() {
  // All categories Russian, then numbers with a decimal point until a calculation runs.
  setStartupConventions();
  settings_ = SettingsStore::openProgram();
  installSettingsStore(settings_.get());
  {
    // Construction builds the result table; destruction stores what the run changed.
    DlgMain dialog;
    runModal(dialog);
  }
  settings_->flush();
  return 0;
}

}  // namespace mirelka
