#pragma once

#include <memory>

namespace mirelka {

class SettingsStore;

// The application object: fixes the numeric conventions, names the settings store and
// runs the main window as a modal dialog; the program ends when the main window closes.
class COrvastApp {
 public:
  COrvastApp();
  virtual ~COrvastApp();

  // Runs the program; returns the exit code.
  int InitInstance();

 private:
  std::unique_ptr<SettingsStore> settings_;
};

}  // namespace mirelka
