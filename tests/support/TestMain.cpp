// The main of every test program: a fixed time zone and the offscreen window platform,
// whoever starts the program (ctest, a developer, a debugger).
#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <ctime>

int main(int argc, char** argv) {
  qputenv("TZ", "Europe/Moscow");
  tzset();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
