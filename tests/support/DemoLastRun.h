#pragma once

// The demo laboratory day with the settings of its last run (atmospheric air, the day's
// pressures, its three calibrations), for the tests of the windows that work on it. The
// component table is found through PUBLIC; the settings are in memory.

#include "demodata/DemoData.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace mirelka::test {

class DemoLastRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    publicDir = std::make_unique<ScopedEnv>("PUBLIC", dir.path().toUtf8());
    QString error;
    ASSERT_TRUE(demo::writeDemoDay(dir.path(), day, error)) << error.toStdString();
    store = SettingsStore::inMemory();
    storeScope = std::make_unique<ScopedSettingsStore>(*store);
    store->setNormalConditionsMode(1);
    store->setPressureGrad(748.5);
    store->setPressureAn(752.0);
    store->setCalibrationFiles(day.calibration);
  }
  void TearDown() override { setNumericConvention(NumericConvention::English); }

  TempDir dir;
  demo::DemoDay day;
  std::unique_ptr<ScopedEnv> publicDir;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<ScopedSettingsStore> storeScope;
};

}  // namespace mirelka::test
