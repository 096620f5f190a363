/*
 * Keeps the program's settings in three keys: a per-user profile, and a per-user and a per-machine
 * browser key. The named getters and setters go through a few typed helpers to a SettingsKey,
 * which is either a map in memory or a QSettings file in the typed format read and written here. A
 * value that is missing or of another type gives the default, and a file that could not be read
 * acts as empty and takes no writes. setSettingsFolders() has to come before the stores are
 * opened; settingsStore() then hands out the installed store, or one in memory.
 */
#include "platform/SettingsStore.h"

#include "platform/Messages.h"
#include "platform/Program.h"

#include "platform/SystemError.h"

#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QSet>
#include <QSettings>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace mirelka {

namespace {

// ---- Section and value names: spelled here and nowhere else ---------------------------
const QString kProfileSection = QStringLiteral("Rovozuvera");
// These texts are the names in the stored files: after a change of one, values saved under the old
// name are no longer found and the defaults come back.
const QString kGradFilesSection = QStringLiteral("GradFiles");
const QString kSessionFilesSection = QStringLiteral("SessionFiles");
const QString kIdCheckThreshold = QStringLiteral("IdCheckThreshold");
const QString kCalibrationAgeDays = QStringLiteral("CalibrationAgeDays");
const QString kMode = QStringLiteral("cb");
const QString kPressureGrad = QStringLiteral("PressureGrad");
const QString kPressureAn = QStringLiteral("PressureAn");
const QString kReportListGrad = QStringLiteral("ReportListGrad");
const QString kReportListAn = QStringLiteral("ReportListAn");
const QString kEnOpenOdt = QStringLiteral("EnOpenOdt");
const QString kOpenDirType = QStringLiteral("OpenDirType");
const QString kLastOpenPath1 = QStringLiteral("LastOpenPath1");
const QString kLastOpenPath2 = QStringLiteral("LastOpenPath2");
const QString kOpenPath = QStringLiteral("OpenPath");
// calibrationFiles() looks up File0 to File255 and no further.
constexpr int kRestoredCalibrationFiles = 256;

// The three values of one position share its number: position 3 has its label in Param3, its
// percentage in Param3_proc and its group in Param3_gr.
QString paramName(int position) { return QStringLiteral("Param%1").arg(position); }
QString paramProcName(int position) { return QStringLiteral("Param%1_proc").arg(position); }
QString paramGroupName(int position) { return QStringLiteral("Param%1_gr").arg(position); }
QString fileName(int index) { return QStringLiteral("File%1").arg(index); }

// ---- The typed INI format ---------------------------------------------------------------
// QSettings' own INI format forgets whether a value was stored as a number or as a text,
// which the store's read rules depend on. This format keeps the type of every value, in
// the manner of a registry export:
//   [Section]
//   "name"=dword:0000002a
//   "name"="text with \" and \\ escaped"
//   "name"=hex:00,00,00,00,00,c0,87,40
// Values of the key itself stand under "[]".

QString quote(const QString& text) {
  QString out = QStringLiteral("\"");
  for (QChar c : text) {
    switch (c.unicode()) {
      case u'\\': out += QStringLiteral("\\\\"); break;
      case u'"': out += QStringLiteral("\\\""); break;
      case u'\r': out += QStringLiteral("\\r"); break;
      // A raw line feed inside a text would break the entry in two, since readTypedIni splits the
      // content into lines before it unquotes anything.
      case u'\n': out += QStringLiteral("\\n"); break;
      case u'\t': out += QStringLiteral("\\t"); break;
      case 0: out += QStringLiteral("\\0"); break;
      default: out += c;
    }
  }
  out += u'"';
  return out;
}

// Reads a quoted text at text[pos]; on success pos is past the closing quote.
bool unquote(QStringView text, qsizetype& pos, QString& out) {
  // On failure pos and out may already have changed, so a caller must drop both. A text with no
  // closing quote, a lone backslash at its end or an escape that quote() does not write is
  // refused.
  if (pos >= text.size() || text[pos] != u'"') return false;
  ++pos;
  out.clear();
  while (pos < text.size()) {
    QChar c = text[pos++];
    if (c == u'"') return true;
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (pos >= text.size()) return false;
    QChar e = text[pos++];
    switch (e.unicode()) {
      case u'\\': out += u'\\'; break;
      case u'"': out += u'"'; break;
      case u'r': out += u'\r'; break;
      case u'n': out += u'\n'; break;
      case u't': out += u'\t'; break;
      case u'0': out += QChar(0); break;
      default: return false;
    }
  }
  return false;
}

// Why the last settings file read on this thread could not be read, for the message: the
// system's reason of a read that failed; empty after a read that did not.
thread_local QString t_settingsReadError;

// One malformed line refuses the whole file. QSettings turns the false into an error status, and
// QSettingsKey then stays closed, so the entries read before the bad line are not used.
bool readTypedIni(QIODevice& device, QSettings::SettingsMap& map) {
  t_settingsReadError.clear();
  const QByteArray bytes = device.readAll();
  // A read that failed is never taken for the end of the file (settings that lost their
  // second half would be written back so).
  const auto* file = qobject_cast<const QFileDevice*>(&device);
  // A sequential device has no fixed size to compare with, so the length is checked for the others
  // only: 4096 bytes read out of 6000 count as a failed read even when no error is set.
  if ((file && file->error() != QFileDevice::NoError) ||
      (!device.isSequential() && bytes.size() < device.size())) {
    t_settingsReadError = device.errorString();
    return false;
  }
  QString content = QString::fromUtf8(bytes);
  if (content.startsWith(QChar(0xFEFF))) content.remove(0, 1);  // a byte order mark left by an editor
  QString section;
  const auto lines = QStringView(content).split(u'\n');
  for (QStringView raw : lines) {
    QStringView line = raw.trimmed();
    // Skipped lines do not enter the map, so comments are gone once writeTypedIni has written the
    // file again.
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[')) {
      if (!line.endsWith(u']')) return false;
      section = line.mid(1, line.size() - 2).toString();
      // The map's keys join section and name with a slash; one more inside either part would make
      // the split in writeTypedIni ambiguous.
      if (section.contains(u'/')) return false;
      continue;
    }
    qsizetype pos = 0;
    QString name;
    if (!unquote(line, pos, name) || name.isEmpty() || name.contains(u'/')) return false;
    if (pos >= line.size() || line[pos] != u'=') return false;
    ++pos;
    QStringView rest = line.mid(pos);
    QVariant value;
    if (rest.startsWith(u'"')) {
      qsizetype p = 0;
      QString text;
      // The closing quote must be the last character of the line: text after it refuses the file
      // instead of being dropped.
      if (!unquote(rest, p, text) || p != rest.size()) return false;
      value = text;
    } else if (rest.startsWith(QStringLiteral("dword:"))) {
      QStringView digits = rest.mid(6);
      bool ok = false;
      if (digits.size() != 8) return false;
      const uint number = digits.toUInt(&ok, 16);
      if (!ok) return false;
      // The eight digits are the 32 bits of a signed number: 0000002a gives 42 and ffffffff gives
      // -1.
      value = static_cast<qint32>(number);
    } else if (rest.startsWith(QStringLiteral("hex:"))) {
      QByteArray bytes;
      QStringView digits = rest.mid(4);
      // "hex:" with nothing after it is an empty byte array, which is also how writeTypedIni
      // writes one.
      if (!digits.isEmpty()) {
        for (QStringView byte : digits.split(u',')) {
          bool ok = false;
          if (byte.size() != 2) return false;
          const uint b = byte.toUInt(&ok, 16);
          if (!ok) return false;
          bytes.append(static_cast<char>(b));
        }
      }
      value = bytes;
    } else {
      return false;
    }
    // A name that occurs twice in a section keeps its last value, because insert replaces. Names
    // above the first section header get no prefix, the same as those under "[]".
    map.insert(section.isEmpty() ? name : section + u'/' + name, value);
  }
  return true;
}

bool writeTypedIni(QIODevice& device, const QSettings::SettingsMap& map) {
  // Group the values by section; values of the key itself first.
  std::map<QString, std::vector<std::pair<QString, QVariant>>> sections;
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    // "GradFiles/File0" becomes section "GradFiles" and name "File0"; a key without a slash
    // belongs to the unnamed section.
    const qsizetype slash = it.key().lastIndexOf(u'/');
    const QString section = slash < 0 ? QString() : it.key().left(slash);
    const QString name = slash < 0 ? it.key() : it.key().mid(slash + 1);
    sections[section].emplace_back(name, it.value());
  }
  QString out;
  // std::map walks the sections in sorted order, and the empty name sorts before the others. The
  // unnamed section therefore comes out first, as "[]", which the reader turns back into an empty
  // section.
  for (const auto& [section, values] : sections) {
    out += u'[' + section + QStringLiteral("]\n");
    for (const auto& [name, value] : values) {
      out += quote(name) + u'=';
      switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Bool:
          // The low 32 bits go out as eight digits padded with zeros, the exact width the reader
          // demands: 42 gives 0000002a, -1 gives ffffffff. A bool comes back as the number 0 or 1.
          out += QStringLiteral("dword:%1").arg(static_cast<quint32>(value.toLongLong()), 8, 16, QChar(u'0'));
          break;
        case QMetaType::QByteArray: {
          const QByteArray bytes = value.toByteArray();
          QStringList hex;
          for (char b : bytes) hex << QStringLiteral("%1").arg(static_cast<uchar>(b), 2, 16, QChar(u'0'));
          out += QStringLiteral("hex:") + hex.join(u',');
          break;
        }
        // Other types are stored as their text and come back as text. A double is therefore handed
        // over as bytes by writeProfileDouble, which keeps it exact.
        default:
          out += quote(value.toString());
      }
      out += u'\n';
    }
    out += u'\n';
  }
  return device.write(out.toUtf8()) >= 0;
}

// The static registers the format once per process; another registerFormat call would yield a
// different format, and the folders set by setSettingsFolders() would not apply to it.
QSettings::Format typedIniFormat() {
  static const QSettings::Format format =
      QSettings::registerFormat(QStringLiteral("ini"), readTypedIni, writeTypedIni);
  return format;
}

// Why a settings file could not be read: the system's reason of the read that failed, of
// an opening that fails, or a content that is no settings file.
QString settingsReadProblem(const QString& path) {
  // The reason kept by readTypedIni belongs to the last read on this thread, so this has to be
  // called on the same thread, before another settings file is read.
  if (!t_settingsReadError.isEmpty()) return t_settingsReadError;
  // O_NONBLOCK keeps the open from waiting when the path is a named pipe with no writer, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return systemErrorText(errno);
  char byte = 0;
  // A folder opens without an error but cannot be read, so one byte is tried to get that reason as
  // well.
  const ssize_t n = ::read(fd, &byte, 1);
  // Saved at once, since close() may change errno.
  const int error = errno;
  ::close(fd);
  if (n < 0) return systemErrorText(error);
  return QStringLiteral("его содержимое не в формате файла настроек");
}

// A settings file that cannot be read is left alone (never overwritten); the operator is
// told once per file and run, with the reason.
void reportUnreadable(const QString& path) {
  static QSet<QString> told;
  if (told.contains(path)) return;
  // Noted before the message is shown, so a second call for the same path made while it is on the
  // screen returns at once.
  told.insert(path);
  showMessage(QStringLiteral("Не удалось прочитать файл настроек:\r\n%1\r\n%2\r\nНастройки из него не используются, "
                             "и он не будет перезаписан.")
                  .arg(path, settingsReadProblem(path)),
              programName(), MessageIcon::Warning);
}

// A SettingsKey kept in a QSettings file. Whether it is open is decided once, in the constructor;
// a closed key gives no values and ignores writes, removals and flushes, which is what keeps an
// unreadable file as it was.
class QSettingsKey : public SettingsKey {
 public:
  QSettingsKey(const QString& organization, const QString& application, bool systemScope)
      : settings_(typedIniFormat(), systemScope ? QSettings::SystemScope : QSettings::UserScope,
                  organization, application) {
    // A per-user key never reads through to the per-machine one.
    settings_.setFallbacksEnabled(false);
    (void)settings_.allKeys();
    // Asked after allKeys(), so that entries whose parsing QSettings may have put off are parsed
    // by now. A file that does not exist yet is no error: the key is open and empty.
    open_ = settings_.status() == QSettings::NoError;
    if (!open_) reportUnreadable(settings_.fileName());
  }
  bool isOpen() const override { return open_; }
  std::optional<SettingValue> value(const QString& section, const QString& name) const override {
    if (!open_) return std::nullopt;
    const QVariant v = settings_.value(key(section, name));
    // The stored type decides and nothing is converted: the text "42" comes back as a text, never
    // as a number. A missing name gives an invalid QVariant, which ends in the default branch.
    switch (v.typeId()) {
      case QMetaType::Int: return SettingValue(static_cast<qint32>(v.toInt()));
      case QMetaType::QString: return SettingValue(v.toString());
      case QMetaType::QByteArray: return SettingValue(v.toByteArray());
      default: return std::nullopt;
    }
  }
  void setValue(const QString& section, const QString& name, const SettingValue& value) override {
    if (!open_) return;
    QVariant v;
    // The type put into the QVariant picks the form in the file: int becomes dword, QString a
    // quoted text, QByteArray hex.
    if (const auto* i = std::get_if<qint32>(&value)) v = QVariant::fromValue<int>(*i);
    else if (const auto* s = std::get_if<QString>(&value)) v = *s;
    else v = std::get<QByteArray>(value);
    settings_.setValue(key(section, name), v);
  }
  void removeSection(const QString& section) override {
    if (!open_) return;
    // QSettings removes everything below the given name, and for an empty name every value of the
    // file, so the section has to be named.
    settings_.remove(section);
  }
  void flush() override {
    // sync() writes pending changes and also takes in changes that another process made to the
    // file.
    if (open_) settings_.sync();
  }

 private:
  static QString key(const QString& section, const QString& name) {
    return section.isEmpty() ? name : section + u'/' + name;
  }
  mutable QSettings settings_;
  bool open_ = false;
};

// The fallback store is owned here; g_store below only points to a store that its installer owns.
std::unique_ptr<SettingsStore> g_defaultStore;
SettingsStore* g_store = nullptr;

}  // namespace

// ---- MemorySettingsKey ------------------------------------------------------------------

std::optional<SettingValue> MemorySettingsKey::value(const QString& section, const QString& name) const {
  // With `open` false the map acts like an unreadable file: reads find nothing and writes are
  // dropped.
  if (!open) return std::nullopt;
  auto it = values.find({section, name});
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void MemorySettingsKey::setValue(const QString& section, const QString& name, const SettingValue& value) {
  if (!open) return;
  values[{section, name}] = value;
}

void MemorySettingsKey::removeSection(const QString& section) {
  if (!open) return;
  // Compares whole section names, so removing "With" would leave "Without" alone.
  std::erase_if(values, [&](const auto& entry) { return entry.first.first == section; });
}

// The result is never null: when the file could not be read, the returned key says so through
// isOpen().
std::unique_ptr<SettingsKey> openQSettingsKey(const QString& organization, const QString& application,
                                              bool systemScope) {
  return std::make_unique<QSettingsKey>(organization, application, systemScope);
}

// ---- SettingsStore ----------------------------------------------------------------------

SettingsStore::SettingsStore(std::unique_ptr<SettingsKey> profile, std::unique_ptr<SettingsKey> browserUser,
                             std::unique_ptr<SettingsKey> browserMachine)
    : profile_(std::move(profile)),
      browserUser_(std::move(browserUser)),
      browserMachine_(std::move(browserMachine)) {}

SettingsStore::~SettingsStore() = default;

// All three keys start empty and are gone with the store; nothing reaches a disk.
std::unique_ptr<SettingsStore> SettingsStore::inMemory() {
  return std::make_unique<SettingsStore>(std::make_unique<MemorySettingsKey>(),
                                         std::make_unique<MemorySettingsKey>(),
                                         std::make_unique<MemorySettingsKey>());
}

// The last two keys share one application name and differ only in scope. As fallbacks are off in
// QSettingsKey, a value missing from the user's key is not looked for in the machine's.
std::unique_ptr<SettingsStore> SettingsStore::openSystem(const QString& company, const QString& profileName) {
  return std::make_unique<SettingsStore>(openQSettingsKey(company, profileName, false),
                                         openQSettingsKey(company, QStringLiteral("Spectrel"), false),
                                         openQSettingsKey(company, QStringLiteral("Spectrel"), true));
}

// The default covers a missing key object, a closed key, a missing name and a value that is no
// number; the caller cannot tell these apart.
int SettingsStore::profileInt(const QString& section, const QString& name, int defaultValue) const {
  if (!profile_) return defaultValue;
  auto v = profile_->value(section, name);
  if (v)
    if (const auto* i = std::get_if<qint32>(&*v)) return *i;
  return defaultValue;
}

void SettingsStore::writeProfileInt(const QString& section, const QString& name, int value) {
  if (profile_) profile_->setValue(section, name, SettingValue(static_cast<qint32>(value)));
}

// A stored empty text is returned as it is and does not give way to the default, unlike in
// readKeyString().
QString SettingsStore::profileString(const QString& section, const QString& name,
                                     const QString& defaultValue) const {
  if (!profile_) return defaultValue;
  auto v = profile_->value(section, name);
  if (v)
    if (const auto* s = std::get_if<QString>(&*v)) return *s;
  return defaultValue;
}

void SettingsStore::writeProfileString(const QString& section, const QString& name, const QString& value) {
  if (profile_) profile_->setValue(section, name, SettingValue(value));
}

std::optional<double> SettingsStore::profileDouble(const QString& section, const QString& name) const {
  if (!profile_) return std::nullopt;
  auto v = profile_->value(section, name);
  if (!v) return std::nullopt;
  const auto* bytes = std::get_if<QByteArray>(&*v);
  // Eight bytes make a double; fewer are taken as no value, and bytes past the eighth are ignored.
  if (!bytes || bytes->size() < 8) return std::nullopt;
  // The order in the file is fixed, lowest byte first, whatever the processor:
  // 00,00,00,00,00,c0,87,40 gives the bits 4087c00000000000, which are 760.0.
  const quint64 bits = qFromLittleEndian<quint64>(bytes->constData());
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void SettingsStore::writeProfileDouble(const QString& section, const QString& name, double value) {
  if (!profile_) return;
  quint64 bits;
  // memcpy takes the bits over unchanged; a cast between the pointer types would be undefined
  // behaviour.
  std::memcpy(&bits, &value, sizeof bits);
  QByteArray bytes(8, '\0');
  qToLittleEndian<quint64>(bits, bytes.data());
  profile_->setValue(section, name, SettingValue(bytes));
}

void SettingsStore::deleteProfileSection(const QString& section) {
  if (profile_) profile_->removeSection(section);
}

int SettingsStore::normalConditionsMode() const { return profileInt(kProfileSection, kMode, 0); }
void SettingsStore::setNormalConditionsMode(int mode) { writeProfileInt(kProfileSection, kMode, mode); }
// No value means that none was stored in the eight-byte form. A stored number comes back as it is,
// without the range check that identificationThreshold() makes.
std::optional<double> SettingsStore::pressureGrad() const { return profileDouble(kProfileSection, kPressureGrad); }
void SettingsStore::setPressureGrad(double value) { writeProfileDouble(kProfileSection, kPressureGrad, value); }
std::optional<double> SettingsStore::pressureAn() const { return profileDouble(kProfileSection, kPressureAn); }
void SettingsStore::setPressureAn(double value) { writeProfileDouble(kProfileSection, kPressureAn, value); }

// The component's name stands in until a label is stored; a label stored as empty stays empty.
QString SettingsStore::paramLabel(int position, const QString& componentName) const {
  return profileString(kProfileSection, paramName(position), componentName);
}
void SettingsStore::setParamLabel(int position, const QString& label) {
  writeProfileString(kProfileSection, paramName(position), label);
}
std::optional<double> SettingsStore::paramPercent(int position) const {
  return profileDouble(kProfileSection, paramProcName(position));
}
void SettingsStore::setParamPercent(int position, double value) {
  writeProfileDouble(kProfileSection, paramProcName(position), value);
}
// The group from the caller's table holds until one is stored for this position.
int SettingsStore::paramGroup(int position, int tableGroup) const {
  return profileInt(kProfileSection, paramGroupName(position), tableGroup);
}
void SettingsStore::setParamGroup(int position, int group) {
  writeProfileInt(kProfileSection, paramGroupName(position), group);
}

// Until something is stored, this setting, reportListAn() and openOdtAfterSave() read as 1,
// whereas normalConditionsMode() reads as 0.
int SettingsStore::reportListGrad() const { return profileInt(kProfileSection, kReportListGrad, 1); }
void SettingsStore::setReportListGrad(int value) { writeProfileInt(kProfileSection, kReportListGrad, value); }
int SettingsStore::reportListAn() const { return profileInt(kProfileSection, kReportListAn, 1); }
void SettingsStore::setReportListAn(int value) { writeProfileInt(kProfileSection, kReportListAn, value); }
int SettingsStore::openOdtAfterSave() const { return profileInt(kProfileSection, kEnOpenOdt, 1); }
void SettingsStore::setOpenOdtAfterSave(int value) { writeProfileInt(kProfileSection, kEnOpenOdt, value); }

std::optional<double> SettingsStore::identificationThreshold() const {
  const std::optional<double> value = profileDouble(kProfileSection, kIdCheckThreshold);
  // isfinite() is needed beside the comparison because NaN < 0 is false. Zero is a valid threshold
  // and is returned.
  if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
  return value;
}
// Stored unchecked; the getter filters on reading, so a negative number written here reads back as
// no threshold.
void SettingsStore::setIdentificationThreshold(double percent) {
  writeProfileDouble(kProfileSection, kIdCheckThreshold, percent);
}
int SettingsStore::calibrationAgeDays() const {
  const int days = profileInt(kProfileSection, kCalibrationAgeDays, 1);
  // A number outside the range is replaced by 1, not moved to the nearest bound: 36500 is kept,
  // while 36501 and -1 both give 1.
  return days >= 0 && days <= 36500 ? days : 1;
}
void SettingsStore::setCalibrationAgeDays(int days) { writeProfileInt(kProfileSection, kCalibrationAgeDays, days); }

namespace {

// The lists of "SessionFiles": Calibration0, Calibration1, …, Without0, …, With0, …, each
// read up to its first gap (and never beyond a bound, whatever the file holds).
const QString kSessionListNames[3] = {QStringLiteral("Calibration"), QStringLiteral("Without"),
                                      QStringLiteral("With")};
constexpr int kMostSessionFiles = 10000;

}  // namespace

SettingsStore::SessionFiles SettingsStore::sessionFiles() const {
  SessionFiles files;
  // The order has to match kSessionListNames, here and in setSessionFiles(), or paths would move
  // from one list to another.
  QStringList* lists[3] = {&files.calibration, &files.withoutCartridge, &files.withCartridge};
  for (int l = 0; l < 3; ++l)
    for (int i = 0; i < kMostSessionFiles; ++i) {
      const QString path = profileString(kSessionFilesSection, kSessionListNames[l] + QString::number(i), QString());
      // A missing name reads as an empty text, so an empty path ends the list too: with
      // Calibration0 and Calibration2 stored, only the first is returned.
      if (path.isEmpty()) break;
      *lists[l] << path;
    }
  return files;
}

void SettingsStore::setSessionFiles(const SessionFiles& files) {
  // The old lists go first: if three paths were stored and one is set now, the names with 1 and 2
  // would otherwise still be there and be read back.
  deleteProfileSection(kSessionFilesSection);
  const QStringList* lists[3] = {&files.calibration, &files.withoutCartridge, &files.withCartridge};
  for (int l = 0; l < 3; ++l)
    for (int i = 0; i < lists[l]->size(); ++i)
      writeProfileString(kSessionFilesSection, kSessionListNames[l] + QString::number(i), lists[l]->at(i));
}

QStringList SettingsStore::calibrationFiles() const {
  QStringList paths;
  for (int i = 0; i < kRestoredCalibrationFiles; ++i) {
    const QString path = profileString(kGradFilesSection, fileName(i), QString());
    // A gap is skipped here and does not end the list, unlike in sessionFiles(): File0 and File2
    // give two paths, in the order of their numbers.
    if (!path.isEmpty()) paths << path;
  }
  return paths;
}

void SettingsStore::setCalibrationFiles(const QStringList& paths) {
  // Clears the names a longer earlier list has left, which calibrationFiles() would otherwise add
  // to the new paths.
  deleteProfileSection(kGradFilesSection);
  for (int i = 0; i < paths.size(); ++i) writeProfileString(kGradFilesSection, fileName(i), paths[i]);
}

// For the browser keys, whose values stand in the unnamed section; the key may be null.
int SettingsStore::readKeyInt(const SettingsKey* key, const QString& name, int defaultValue) {
  if (!key || !key->isOpen()) return defaultValue;
  auto v = key->value(QString(), name);
  if (v)
    if (const auto* i = std::get_if<qint32>(&*v)) return *i;
  return defaultValue;
}

// A stored empty text counts as missing here, so openPath() never returns an empty path from the
// file in place of its default.
QString SettingsStore::readKeyString(const SettingsKey* key, const QString& name, const QString& defaultValue) {
  if (!key || !key->isOpen()) return defaultValue;
  auto v = key->value(QString(), name);
  if (v)
    if (const auto* s = std::get_if<QString>(&*v); s && !s->isEmpty()) return *s;
  return defaultValue;
}

void SettingsStore::writeBrowserValue(const QString& name, const SettingValue& value) {
  // A key that cannot be opened is not written.
  if (browserUser_ && browserUser_->isOpen()) browserUser_->setValue(QString(), name, value);
}

int SettingsStore::openDirType(int initialValue) const {
  return readKeyInt(browserUser_.get(), kOpenDirType, initialValue);
}
void SettingsStore::setOpenDirType(int value) {
  writeBrowserValue(kOpenDirType, SettingValue(value));
}
QString SettingsStore::lastOpenPath1() const { return readKeyString(browserUser_.get(), kLastOpenPath1, QString()); }
void SettingsStore::setLastOpenPath1(const QString& path) {
  writeBrowserValue(kLastOpenPath1, SettingValue(path));
}
QString SettingsStore::lastOpenPath2() const { return readKeyString(browserUser_.get(), kLastOpenPath2, QString()); }
void SettingsStore::setLastOpenPath2(const QString& path) {
  writeBrowserValue(kLastOpenPath2, SettingValue(path));
}
// Read from the machine's key alone; the store has no setter for it, as writeBrowserValue() writes
// to the user's key.
QString SettingsStore::openPath() const {
  return readKeyString(browserMachine_.get(), kOpenPath, defaultOpenPath());
}

// A store may have been made without some of its keys, so null ones are passed over.
void SettingsStore::flush() {
  for (SettingsKey* key : {profile_.get(), browserUser_.get(), browserMachine_.get()})
    if (key) key->flush();
}

// QSettings objects that already exist keep their paths, so this has to run before openSystem() or
// openProgram(). An empty argument leaves that scope's folder as it was.
void setSettingsFolders(const QString& userFolder, const QString& systemFolder) {
  if (!userFolder.isEmpty()) QSettings::setPath(typedIniFormat(), QSettings::UserScope, userFolder);
  if (!systemFolder.isEmpty()) QSettings::setPath(typedIniFormat(), QSettings::SystemScope, systemFolder);
}

QString defaultOpenPath() {
#ifdef Q_OS_WIN
  return QStringLiteral("C:\\");
#else
  return QStringLiteral("/");
#endif
}

// Only opens the store and gives it to the caller; settingsStore() does not return it until it has
// been passed to installSettingsStore().
std::unique_ptr<SettingsStore> SettingsStore::openProgram() {
  return openSystem(QStringLiteral("Norvane"), QStringLiteral("Rovozuvera"));
}

// With no store installed, the one in memory is made on first use and then kept. Values written to
// it are not carried over to a store installed later.
SettingsStore& settingsStore() {
  if (g_store) return *g_store;
  if (!g_defaultStore) g_defaultStore = SettingsStore::inMemory();
  return *g_defaultStore;
}

// Takes no ownership: the store must live until another one, or null, is installed. Null brings
// the store in memory back, and the returned pointer lets a caller restore the one before.
SettingsStore* installSettingsStore(SettingsStore* store) {
  SettingsStore* previous = g_store;
  g_store = store;
  return previous;
}

}  // namespace mirelka
