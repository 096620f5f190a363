// The main of the window test programs: like every test program's, plus the one
// application object, which ends with main (before the program's static objects do).
#include <QApplication>
#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <ctime>

int main(int argc, char** argv) {
  qputenv("TZ", "Europe/Moscow");
  tzset();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
