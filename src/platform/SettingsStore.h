#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace mirelka {

// A stored value keeps its type: a 32-bit integer, a text or a block of bytes.
using SettingValue = std::variant<qint32, QString, QByteArray>;

// One key of the settings store (the registry key of a Windows installation): values
// grouped in named sections; the empty section name holds the values of the key itself.
class SettingsKey {
 public:
  virtual ~SettingsKey() = default;
  // False when the key cannot be opened (for instance a damaged file): every read then
  // gives its default and every write is skipped, so nothing is overwritten.
  virtual bool isOpen() const = 0;
  virtual std::optional<SettingValue> value(const QString& section, const QString& name) const = 0;
  virtual void setValue(const QString& section, const QString& name, const SettingValue& value) = 0;
  virtual void removeSection(const QString& section) = 0;
  // Writes pending changes to their storage.
  virtual void flush() {}
};

// A key held in memory (tests, and the command line, which keeps no settings).
class MemorySettingsKey : public SettingsKey {
 public:
  bool isOpen() const override { return open; }
  std::optional<SettingValue> value(const QString& section, const QString& name) const override;
  void setValue(const QString& section, const QString& name, const SettingValue& value) override;
  void removeSection(const QString& section) override;

  std::map<std::pair<QString, QString>, SettingValue> values;
  bool open = true;
};

// A key kept by QSettings (the registry on Windows; on other systems a typed INI file under
// the XDG configuration folders, Norvane/<application>.ini).
std::unique_ptr<SettingsKey> openQSettingsKey(const QString& organization, const QString& application,
                                              bool systemScope);

// The program's settings: the profile (Software\Norvane\Rovozuvera, sections "Rovozuvera"
// and "GradFiles") and the browser's key Software\Norvane\Spectrel, per user and per
// machine. Every value is reached through one accessor that knows its section, name, type
// and default; callers never spell a value name.
class SettingsStore {
 public:
  // A store over three keys; a null key counts as one that cannot be opened.
  SettingsStore(std::unique_ptr<SettingsKey> profile, std::unique_ptr<SettingsKey> browserUser,
                std::unique_ptr<SettingsKey> browserMachine);
  ~SettingsStore();

  // An empty store in memory.
  static std::unique_ptr<SettingsStore> inMemory();
  // The store of this user and machine, named as the program names it at start-up: the
  // company word and the profile name.
  static std::unique_ptr<SettingsStore> openSystem(const QString& company, const QString& profileName);
  // The program's own store: company Norvane, profile "Rovozuvera".
  static std::unique_ptr<SettingsStore> openProgram();

  // --- the profile's typed operations (absent or of another type: the default) ---------
  int profileInt(const QString& section, const QString& name, int defaultValue) const;
  void writeProfileInt(const QString& section, const QString& name, int value);
  QString profileString(const QString& section, const QString& name, const QString& defaultValue) const;
  void writeProfileString(const QString& section, const QString& name, const QString& value);
  // A binary value of at least 8 bytes, its first 8 bytes taken as a little-endian double;
  // a shorter block counts as absent.
  std::optional<double> profileDouble(const QString& section, const QString& name) const;
  void writeProfileDouble(const QString& section, const QString& name, double value);
  void deleteProfileSection(const QString& section);

  // --- section "Rovozuvera" -----------------------------------------------------------
  int normalConditionsMode() const;  // "cb", 0 when absent
  void setNormalConditionsMode(int mode);
  std::optional<double> pressureGrad() const;  // "PressureGrad"; absent: not set
  void setPressureGrad(double value);
  std::optional<double> pressureAn() const;  // "PressureAn"
  void setPressureAn(double value);
  QString paramLabel(int position, const QString& componentName) const;  // "Param%d"
  void setParamLabel(int position, const QString& label);
  std::optional<double> paramPercent(int position) const;  // "Param%d_proc"
  void setParamPercent(int position, double value);
  int paramGroup(int position, int tableGroup) const;  // "Param%d_gr"
  void setParamGroup(int position, int group);
  // The report settings as stored (any number; the reports decide what it means).
  int reportListGrad() const;  // "ReportListGrad", 1 when absent
  void setReportListGrad(int value);
  int reportListAn() const;  // "ReportListAn", 1 when absent
  void setReportListAn(int value);
  int openOdtAfterSave() const;  // "EnOpenOdt", 1 when absent
  void setOpenOdtAfterSave(int value);

  // The viewer's identification check: the deviation flagged, in per cent ("IdCheckThreshold");
  // absent, or no finite number at or above 0: not set.
  std::optional<double> identificationThreshold() const;
  void setIdentificationThreshold(double percent);
  // The days the calibration may lie apart from the samples before a calculation warns
  // ("CalibrationAgeDays", an integer): 1 when absent, not an integer, or outside 0–36500.
  int calibrationAgeDays() const;
  void setCalibrationAgeDays(int days);

  // --- section "SessionFiles" ---------------------------------------------------------
  // The main window's three lists as it last showed them (the viewer's "Сравнить" reads
  // them; the main window itself restores only the calibration files of "GradFiles").
  struct SessionFiles {
    QStringList calibration, withoutCartridge, withCartridge;
    bool operator==(const SessionFiles&) const = default;
  };
  SessionFiles sessionFiles() const;
  void setSessionFiles(const SessionFiles& files);

  // --- section "GradFiles" ------------------------------------------------------------
  // The non-empty values File0 to File255, in name order (gaps allowed).
  QStringList calibrationFiles() const;
  // Deletes the section and writes File0, File1, … in the order given, with no limit.
  void setCalibrationFiles(const QStringList& paths);

  // --- the browser's key -------------------------------------------------------------
  int openDirType(int initialValue) const;  // per user, "OpenDirType"
  void setOpenDirType(int value);
  QString lastOpenPath1() const;  // per user, "LastOpenPath1"
  void setLastOpenPath1(const QString& path);
  QString lastOpenPath2() const;  // per user, "LastOpenPath2"
  void setLastOpenPath2(const QString& path);
  QString openPath() const;  // per machine, "OpenPath"; read only

  // Writes pending changes of every key.
  void flush();

  // Direct reads of the browser's key: a number only when stored as a number, a text
  // only when stored as a non-empty text, otherwise the default.
  static int readKeyInt(const SettingsKey* key, const QString& name, int defaultValue);
  static QString readKeyString(const SettingsKey* key, const QString& name, const QString& defaultValue);

  SettingsKey* profileKey() const { return profile_.get(); }
  SettingsKey* browserUserKey() const { return browserUser_.get(); }
  SettingsKey* browserMachineKey() const { return browserMachine_.get(); }

 private:
  void writeBrowserValue(const QString& name, const SettingValue& value);

  std::unique_ptr<SettingsKey> profile_;
  std::unique_ptr<SettingsKey> browserUser_;
  std::unique_ptr<SettingsKey> browserMachine_;
};

// Points the per-user and per-machine settings files at other folders (tests and the demo
// keep their settings apart this way); an empty folder leaves that scope as it is.
void setSettingsFolders(const QString& userFolder, const QString& systemFolder);

// The default folder of the per-machine "OpenPath": the root of the file system.
QString defaultOpenPath();

// The process-wide store. Until the program installs its own, an empty in-memory store.
SettingsStore& settingsStore();
SettingsStore* installSettingsStore(SettingsStore* store);

class ScopedSettingsStore {
 public:
  explicit ScopedSettingsStore(SettingsStore& store) : previous_(installSettingsStore(&store)) {}
  ~ScopedSettingsStore() { installSettingsStore(previous_); }
  ScopedSettingsStore(const ScopedSettingsStore&) = delete;
  ScopedSettingsStore& operator=(const ScopedSettingsStore&) = delete;

 private:
  SettingsStore* previous_;
};

}  // namespace mirelka
