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
  // The analyses of the second day (Chromatograms/2026-12-15/): each sample without, then
  // with the cartridge; in `misnamed` (the first of them) пропан and пропилен carry each
  // other's names.
  QStringList secondDay;
  QString misnamed;
};

// Writes a small laboratory day under `root` (the calibrations of the weeks before it, and
// the analyses of the day after it, one of them with two peaks misnamed):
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
