#pragma once

#include <QString>
#include <QStringList>

namespace mirelka::demo {

// What the generator wrote: the component table and the chromatograms of each group.
struct DemoDay {
  QString componentTable;
  QStringList calibration;
  QStringList withoutCartridge;
  QStringList withCartridge;
  // The calibration runs of the four weeks before the day (Chromatograms/<date>/), for the
  // calibration history.
  QStringList history;
};

// Writes a small laboratory day under `root` (and the calibrations of the weeks before it):
// the component table at
// root/Documents/Spectrel/Mirelka/CompsTable.csv (so that PUBLIC=root finds it) and the
// chromatograms under root/Chromatograms/<date>/, and the settings of the day's last
// session under root/config (XDG_CONFIG_HOME=root/config finds them), the browser's
// remembered folder among them, and the per-machine root folder of the browser under
// root/config-machine (XDG_CONFIG_DIRS=root/config-machine). The same root
// always gets the same bytes. Returns false (with a message in `error`) when something cannot be written.
bool writeDemoDay(const QString& root, DemoDay& day, QString& error);

// The demo's component table (the bytes of CompsTable.csv, in the code page in force), and
// the same written whole to a file; the installation ships it as the example table.
QByteArray demoComponentTable();
bool writeDemoComponentTable(const QString& path, QString& error);

}  // namespace mirelka::demo
