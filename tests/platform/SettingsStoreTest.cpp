/*
 * Checks that settings keep their values and types, fall back to defaults, and leave damaged or
 * unreadable files alone. The parameterised tests run the same steps on a store in memory and on
 * one kept in files, and reopen the store within a test to see what was really kept. The tests
 * after them look at what only files have: the layout on disk, the messages about bad files and
 * the per-machine key. Where a second store or a file is read back, the first store is flushed
 * beforehand.
 */
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/SystemError.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>

using namespace mirelka;
using mirelka::test::TempDir;

namespace {

// Builds the stored form of a double independently of the store: its 64 bits, lowest byte first on
// any host. 745.5 is 0x40874C0000000000 and gives 00 00 00 00 00 4c 87 40, the bytes the layout
// test expects in the file.
QByteArray doubleBytes(double value) {
  quint64 bits;
  std::memcpy(&bits, &value, 8);
  QByteArray bytes(8, '\0');
  qToLittleEndian(bits, bytes.data());
  return bytes;
}

// The same behaviour is checked on the in-memory store and on the files QSettings keeps.
struct Backend {
  // Becomes the last part of the test's name, where googletest accepts only letters, digits and
  // underscores.
  const char* name;
  // May be called several times in one test; with the same folder, each call has to return a new
  // store over the same data.
  std::function<std::unique_ptr<SettingsStore>(const TempDir&)> open;
};

// A key that forwards to memory kept by the test, so that a second store sees what the
// first one wrote, as it does with files.
class ForwardingKey : public SettingsKey {
 public:
  // Keeps a reference and owns nothing, so the target has to outlive the store that holds this
  // key.
  explicit ForwardingKey(MemorySettingsKey& target) : target_(target) {}
  bool isOpen() const override { return target_.isOpen(); }
  std::optional<SettingValue> value(const QString& s, const QString& n) const override { return target_.value(s, n); }
  void setValue(const QString& s, const QString& n, const SettingValue& v) override { target_.setValue(s, n, v); }
  void removeSection(const QString& s) override { target_.removeSection(s); }

 private:
  MemorySettingsKey& target_;
};

// Ignores the folder and tells tests apart by googletest's current test info. The first call in a
// test makes three new keys; later calls in the same test wrap those same keys again, which is
// what makes reopening work in memory.
std::unique_ptr<SettingsStore> openMemory(const TempDir&) {
  static MemorySettingsKey* keys = nullptr;
  static const ::testing::TestInfo* owner = nullptr;
  const auto* current = ::testing::UnitTest::GetInstance()->current_test_info();
  if (owner != current) {  // fresh memory for every test
    // Null on the very first call, where delete[] does nothing. Later, the stores of the previous
    // test have to be gone already, because their keys refer into this array.
    delete[] keys;
    keys = new MemorySettingsKey[3];
    owner = current;
  }
  // The order matters: the profile key comes first and the browser's per-user key second.
  return std::make_unique<SettingsStore>(std::make_unique<ForwardingKey>(keys[0]),
                                         std::make_unique<ForwardingKey>(keys[1]),
                                         std::make_unique<ForwardingKey>(keys[2]));
}

std::unique_ptr<SettingsStore> openFiles(const TempDir& dir) {
  // Has to come before openSystem, which is given the two names but not the folders.
  setSettingsFolders(dir.file("user"), dir.file("system"));
  return SettingsStore::openSystem(QStringLiteral("Norvane"), QStringLiteral("Rovozuvera"));
}

class SettingsStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Each call gives a separate store over the same dir_, so a test can close one store and read
  // its data through another.
  std::unique_ptr<SettingsStore> open() { return GetParam().open(dir_); }
  TempDir dir_;
};

TEST_P(SettingsStoreTest, AnEmptyStoreGivesEveryDefault) {
  auto store = open();
  EXPECT_EQ(store->normalConditionsMode(), 0);
  EXPECT_FALSE(store->pressureGrad().has_value());
  EXPECT_FALSE(store->pressureAn().has_value());
  EXPECT_EQ(store->paramLabel(0, QStringLiteral("этан")), QStringLiteral("этан"));
  EXPECT_FALSE(store->paramPercent(0).has_value());
  // The second argument is the default to return, here 1 for a position that was never written;
  // openDirType below likewise gives back its argument.
  EXPECT_EQ(store->paramGroup(3, 1), 1);
  EXPECT_EQ(store->reportListGrad(), 1);
  EXPECT_EQ(store->reportListAn(), 1);
  EXPECT_EQ(store->openOdtAfterSave(), 1);
  EXPECT_TRUE(store->calibrationFiles().isEmpty());
  EXPECT_EQ(store->openDirType(7), 7);
  EXPECT_EQ(store->lastOpenPath1(), QString());
  EXPECT_EQ(store->lastOpenPath2(), QString());
  EXPECT_EQ(store->openPath(), defaultOpenPath());
}

TEST_P(SettingsStoreTest, ValuesReadBackWithTheirTypes) {
  {
    auto store = open();
    store->setNormalConditionsMode(1);
    store->setPressureGrad(760.0);
    store->setPressureAn(-1.0);
    // A quote or a line break written as it stands would end the quoted value in the settings file
    // early, and a lone backslash could swallow the character after it. The text must come back
    // unchanged from both backends.
    store->setParamLabel(0, QStringLiteral("метка \"1\"\\;\r\n"));
    store->setParamPercent(0, 7.25);
    // The lowest 32-bit integer, written as a subtraction because 2147483648 does not fit an int.
    // It shows that the sign bit survives storage.
    store->setParamGroup(0, -2147483647 - 1);
    store->setReportListGrad(0);
    store->setReportListAn(-3);  // by hand: kept as it is
    store->setOpenOdtAfterSave(0);
    store->setOpenDirType(2);
    store->setLastOpenPath1(QStringLiteral("/data/хроматограммы"));
    store->setLastOpenPath2(QStringLiteral("/data/2"));
    // The next store reads from the storage, so the values have to be there before it is opened.
    store->flush();
  }
  auto store = open();  // a fresh store reads what the last one wrote
  EXPECT_EQ(store->normalConditionsMode(), 1);
  EXPECT_EQ(store->pressureGrad(), 760.0);
  EXPECT_EQ(store->pressureAn(), -1.0);
  EXPECT_EQ(store->paramLabel(0, QStringLiteral("x")), QStringLiteral("метка \"1\"\\;\r\n"));
  EXPECT_EQ(store->paramPercent(0), 7.25);
  EXPECT_EQ(store->paramGroup(0, 5), -2147483647 - 1);
  EXPECT_EQ(store->reportListGrad(), 0);
  EXPECT_EQ(store->reportListAn(), -3);
  EXPECT_EQ(store->openOdtAfterSave(), 0);
  EXPECT_EQ(store->openDirType(0), 2);
  EXPECT_EQ(store->lastOpenPath1(), QStringLiteral("/data/хроматограммы"));
  EXPECT_EQ(store->lastOpenPath2(), QStringLiteral("/data/2"));
}

TEST_P(SettingsStoreTest, AValueOfAnotherTypeCountsAsAbsent) {
  auto store = open();
  // The wrong types are written through the key itself, since the store's typed setters could not
  // produce them.
  SettingsKey* profile = store->profileKey();
  const QString section = QStringLiteral("Rovozuvera");
  profile->setValue(section, QStringLiteral("cb"), SettingValue(QStringLiteral("1")));
  profile->setValue(section, QStringLiteral("Param0"), SettingValue(qint32(4)));
  profile->setValue(section, QStringLiteral("Param1"), SettingValue(QString()));
  profile->setValue(section, QStringLiteral("PressureGrad"), SettingValue(QByteArray(7, '\x01')));
  // Twelve bytes, the 8 of the double and 4 of text; the reader has to take the first 8 and ignore
  // the rest.
  profile->setValue(section, QStringLiteral("PressureAn"), SettingValue(doubleBytes(745.5) + "tail"));
  profile->setValue(section, QStringLiteral("Param0_proc"), SettingValue(QStringLiteral("5")));
  EXPECT_EQ(store->normalConditionsMode(), 0);                         // text where a number belongs
  // The number 4 is not turned into the text "4"; the default given by the caller is returned.
  EXPECT_EQ(store->paramLabel(0, QStringLiteral("имя")), QStringLiteral("имя"));  // number for a text
  EXPECT_EQ(store->paramLabel(1, QStringLiteral("имя")), QString());  // an empty text is a text
  EXPECT_FALSE(store->pressureGrad().has_value());                    // fewer than 8 bytes
  EXPECT_EQ(store->pressureAn(), 745.5);                              // the first 8 bytes count
  EXPECT_FALSE(store->paramPercent(0).has_value());

  // The browser's key: a number only as a number, a text only as a non-empty text.
  SettingsKey* browser = store->browserUserKey();
  browser->setValue(QString(), QStringLiteral("OpenDirType"), SettingValue(QStringLiteral("3")));
  browser->setValue(QString(), QStringLiteral("LastOpenPath1"), SettingValue(QString()));
  browser->setValue(QString(), QStringLiteral("LastOpenPath2"), SettingValue(qint32(9)));
  // The stored text "3" is not parsed as a number, so the caller's 1 comes back.
  EXPECT_EQ(store->openDirType(1), 1);
  EXPECT_EQ(store->lastOpenPath1(), QString());
  EXPECT_EQ(store->lastOpenPath2(), QString());
}

TEST_P(SettingsStoreTest, CalibrationFilesWithGapsAndBeyondTheRestoredRange) {
  auto store = open();
  const QString section = QStringLiteral("GradFiles");
  // Written out of order on purpose of the check below: the list follows the numbers in the names,
  // so File0 comes before File7, and the missing numbers between them do not end it.
  store->writeProfileString(section, QStringLiteral("File7"), QStringLiteral("/b.stg"));
  store->writeProfileString(section, QStringLiteral("File0"), QStringLiteral("/a.stg"));
  store->writeProfileString(section, QStringLiteral("File3"), QString());  // empty: skipped
  EXPECT_EQ(store->calibrationFiles(), (QStringList{QStringLiteral("/a.stg"), QStringLiteral("/b.stg")}));

  QStringList many;
  // Pads the number to three digits, so 7 gives /cal/007.stg and each path is distinct.
  for (int i = 0; i < 300; ++i) many << QStringLiteral("/cal/%1.stg").arg(i, 3, 10, QChar(u'0'));
  store->setCalibrationFiles(many);
  store->flush();
  auto reopened = open();
  // All 300 entries are written, but reading back stops after File0 to File255. The last one is
  // therefore found by its name and not in the list.
  EXPECT_EQ(reopened->profileString(section, QStringLiteral("File299"), QString()), many[299]);
  EXPECT_EQ(reopened->calibrationFiles(), many.mid(0, 256));

  // Rewriting deletes the section first: entries of removed files disappear.
  reopened->setCalibrationFiles({QStringLiteral("/only.stg")});
  EXPECT_EQ(reopened->calibrationFiles(), QStringList{QStringLiteral("/only.stg")});
  // Getting the caller's default back proves that the entry is absent and not merely empty.
  EXPECT_EQ(reopened->profileString(section, QStringLiteral("File1"), QStringLiteral("gone")),
            QStringLiteral("gone"));
  // Other sections are untouched by the rewrite.
  reopened->setNormalConditionsMode(1);
  reopened->setCalibrationFiles({});
  EXPECT_EQ(reopened->normalConditionsMode(), 1);
}

// The main window's lists for the viewer's "Сравнить", and the viewer's threshold of the
// identification check: read back as written, each list up to its first gap, and a
// threshold that is no finite number at or above 0 not set.
TEST_P(SettingsStoreTest, SessionListsAndTheIdentificationThreshold) {
  // Three lists in the order of the struct's fields; the second is withoutCartridge, which the gap
  // check below reads by name.
  const SettingsStore::SessionFiles files{{QStringLiteral("/d/cal_01.stg"), QStringLiteral("/d/cal_02.stg")},
                                          {QStringLiteral("/d/пробы/1 без.stg")},
                                          {QStringLiteral("/d/a.stg"), QStringLiteral("/d/b.stg"), QStringLiteral("/d/c.stg")}};
  {
    auto store = open();
    EXPECT_EQ(store->sessionFiles(), SettingsStore::SessionFiles{});
    EXPECT_FALSE(store->identificationThreshold().has_value());
    store->setSessionFiles(files);
    store->setIdentificationThreshold(2.5);
    store->flush();
  }
  auto store = open();
  EXPECT_EQ(store->sessionFiles(), files);
  EXPECT_EQ(store->identificationThreshold(), 2.5);
  // The calibration list the main window restores is another one.
  EXPECT_TRUE(store->calibrationFiles().isEmpty());
  // A shorter list replaces the longer one whole.
  store->setSessionFiles({{}, {QStringLiteral("/x.stg")}, {}});
  EXPECT_EQ(store->sessionFiles(), (SettingsStore::SessionFiles{{}, {QStringLiteral("/x.stg")}, {}}));
  // A gap ends a list.
  store->writeProfileString(QStringLiteral("SessionFiles"), QStringLiteral("Without2"), QStringLiteral("/z.stg"));
  // The list held one entry, so Without2 leaves Without1 missing and reading stops there. The
  // calibration list differs: it skips gaps and reads on.
  EXPECT_EQ(store->sessionFiles().withoutCartridge, QStringList{QStringLiteral("/x.stg")});

  // A valid 2.5 is stored when the loop begins, so a bad value must also hide the earlier
  // threshold, not just fail to be stored.
  for (double bad : {-0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
    store->setIdentificationThreshold(bad);
    EXPECT_FALSE(store->identificationThreshold().has_value()) << bad;
  }
  // Zero is the lowest valid threshold and has to stay distinct from one that is not set.
  store->setIdentificationThreshold(0.0);
  EXPECT_EQ(store->identificationThreshold(), 0.0);
}

TEST_P(SettingsStoreTest, ParametersAreKeyedByPosition) {
  auto store = open();
  // Only position 2 is written. Position 1 must still give the caller's defaults, which shows that
  // the index is part of the key.
  store->setParamLabel(2, QStringLiteral("метка"));
  store->setParamGroup(2, 1);
  EXPECT_EQ(store->paramLabel(2, QStringLiteral("этан")), QStringLiteral("метка"));
  EXPECT_EQ(store->paramLabel(1, QStringLiteral("этан")), QStringLiteral("этан"));
  EXPECT_EQ(store->paramGroup(2, 0), 1);
  EXPECT_EQ(store->paramGroup(1, 0), 0);
}

// Every TEST_P above runs once for each backend, with the backend's name at the end of the test's
// name, such as AnEmptyStoreGivesEveryDefault/memory. A new backend needs only another entry here.
INSTANTIATE_TEST_SUITE_P(Backends, SettingsStoreTest,
                         ::testing::Values(Backend{"memory", openMemory},
                                           Backend{"files", openFiles}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFiles, LayoutOnDiskAndPerMachineKey) {
  TempDir dir;
  // The browser's values belong to the section with an empty name, which is written as [] on disk.
  dir.write(QStringLiteral("system/Norvane/Spectrel.ini"),
            "[]\n\"OpenPath\"=\"/mnt/lab\"\n\"LastOpenPath1\"=\"/machine\"\n");
  {
    auto store = openFiles(dir);
    store->setNormalConditionsMode(1);
    store->setPressureGrad(745.5);
    store->setCalibrationFiles({QStringLiteral("/a.stg")});
    store->flush();
    EXPECT_EQ(store->openPath(), QStringLiteral("/mnt/lab"));
    // The per-user key never reads through to the per-machine one.
    EXPECT_EQ(store->lastOpenPath1(), QString());
  }
  const QString profile = QString::fromUtf8(test::readAll(dir.file("user/Norvane/Rovozuvera.ini")));
  EXPECT_TRUE(profile.contains(QStringLiteral("[Rovozuvera]\n")));
  EXPECT_TRUE(profile.contains(QStringLiteral("\"cb\"=dword:00000001")));
  // The eight bytes of 745.5, lowest first, while the number above is a dword of eight hexadecimal
  // digits. Changing either form would make settings files already on disk unreadable.
  EXPECT_TRUE(profile.contains(QStringLiteral("\"PressureGrad\"=hex:00,00,00,00,00,4c,87,40")));
  EXPECT_TRUE(profile.contains(QStringLiteral("[GradFiles]\n\"File0\"=\"/a.stg\"")));
}

// The package's example of the per-machine file, as an administrator copies it: read
// without a complaint, its comments skipped, its folder the browser's root.
TEST(SettingsFiles, TheShippedExampleSetsTheBrowsersRoot) {
  const QByteArray example = test::readAll(QStringLiteral(MIRELKA_EXAMPLE_SETTINGS));
  // Without this stop, an example that could not be read would become an empty settings file, and
  // the checks below would say little about the example itself.
  ASSERT_FALSE(example.isEmpty());
  TempDir dir;
  dir.write(QStringLiteral("system/Norvane/Spectrel.ini"), example);
  RecordingMessages messages;
  ScopedMessages scope(messages);
  auto store = openFiles(dir);
  EXPECT_EQ(store->openPath(), QStringLiteral("/srv/laboratory/Chromatograms"));
  // The streamed text is evaluated only if the expectation fails, which means there is an entry,
  // so front() is not called on an empty list.
  EXPECT_TRUE(messages.entries.empty()) << messages.entries.front().text.toStdString();
}

TEST(SettingsFiles, ADamagedFileKeepsTheDefaultsAndIsNotOverwritten) {
  TempDir dir;
  // The letters zz are no hexadecimal digits, so the line has a valid section and name but a value
  // that cannot be read.
  const QByteArray damaged = "[Rovozuvera]\n\"cb\"=dword:zz\n";
  dir.write(QStringLiteral("user/Norvane/Rovozuvera.ini"), damaged);
  const QByteArray damagedBrowser = "garbage without a section\n";
  dir.write(QStringLiteral("user/Norvane/Spectrel.ini"), damagedBrowser);
  RecordingMessages messages;
  // The recorder has to be in place before the store is opened, because the messages come while
  // opening.
  ScopedMessages scope(messages);
  {
    auto store = openFiles(dir);
    EXPECT_FALSE(store->profileKey()->isOpen());
    EXPECT_FALSE(store->browserUserKey()->isOpen());
    // The operator is told, naming each file ...
    ASSERT_EQ(messages.entries.size(), 2u);
    for (const char* file : {"user/Norvane/Rovozuvera.ini", "user/Norvane/Spectrel.ini"}) {
      const QString path = dir.file(QString::fromLatin1(file));
      // Either message may name either file; the test does not fix their order.
      EXPECT_TRUE(messages.entries[0].text.contains(path) || messages.entries[1].text.contains(path)) << file;
    }
    EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(messages.entries[0].text.contains(QStringLiteral("его содержимое не в формате файла настроек")))
        << messages.entries[0].text.toStdString();
    EXPECT_EQ(store->normalConditionsMode(), 0);
    EXPECT_EQ(store->openDirType(4), 4);
    // The setters and flush are called on closed keys. The byte comparison after the block shows
    // that none of this reached the damaged files.
    store->setNormalConditionsMode(1);
    store->setOpenDirType(2);
    store->flush();
  }
  EXPECT_EQ(test::readAll(dir.file("user/Norvane/Rovozuvera.ini")), damaged);
  EXPECT_EQ(test::readAll(dir.file("user/Norvane/Spectrel.ini")), damagedBrowser);
  // ... once: opening the store again says nothing more.
  openFiles(dir);
  EXPECT_EQ(messages.entries.size(), 2u);
}

// A settings file the system cannot read is no damaged file: the message names it with the
// system's reason; the defaults are used and nothing is written over it.
TEST(SettingsFiles, AFileThatCannotBeReadIsToldWithTheSystemsReason) {
  TempDir dir;
  const QString profile = dir.file(QStringLiteral("user/Norvane/Rovozuvera.ini"));
  // A folder in place of the file makes reading fail for root too, which taking away the read
  // permission would not.
  QDir().mkpath(profile);  // reading a folder fails
  RecordingMessages messages;
  ScopedMessages scope(messages);
  {
    auto store = openFiles(dir);
    EXPECT_FALSE(store->profileKey()->isOpen());
    // Only one message: the browser's file does not exist here, and a missing file is no reason to
    // warn.
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_TRUE(messages.entries[0].text.contains(profile + QStringLiteral("\r\n") + systemErrorText(EISDIR)))
        << messages.entries[0].text.toStdString();
    EXPECT_EQ(store->normalConditionsMode(), 0);
    store->setNormalConditionsMode(1);
    store->flush();
  }
  EXPECT_TRUE(QFileInfo(profile).isDir());
}

// A file an editor saved with a byte order mark is read as any other.
TEST(SettingsFiles, AByteOrderMarkIsNoDamage) {
  TempDir dir;
  // The opening bracket is no hexadecimal digit, so it ends the last escape; a letter from A to F
  // there would be taken into it.
  dir.write(QStringLiteral("user/Norvane/Rovozuvera.ini"), "\xEF\xBB\xBF[Rovozuvera]\n\"cb\"=dword:00000001\n");
  RecordingMessages messages;
  ScopedMessages scope(messages);
  auto store = openFiles(dir);
  EXPECT_TRUE(store->profileKey()->isOpen());
  EXPECT_EQ(store->normalConditionsMode(), 1);
  EXPECT_TRUE(messages.entries.empty());
}

TEST(SettingsFiles, KeysThatCannotBeOpenedLeaveDefaults) {
  // Null keys are allowed: reading gives defaults and writing is dropped.
  SettingsStore store(nullptr, nullptr, nullptr);
  EXPECT_EQ(store.normalConditionsMode(), 0);
  EXPECT_EQ(store.openDirType(3), 3);
  EXPECT_EQ(store.openPath(), defaultOpenPath());
  store.setOpenDirType(1);  // skipped without harm
  store.setCalibrationFiles({QStringLiteral("/a.stg")});
  EXPECT_TRUE(store.calibrationFiles().isEmpty());

  auto closed = std::make_unique<MemorySettingsKey>();
  // The key exists but reports itself closed, and has to behave like a null one. It is passed
  // second, as the browser's per-user key, which is where LastOpenPath1 is kept.
  closed->open = false;
  SettingsStore withClosed(std::make_unique<MemorySettingsKey>(), std::move(closed), nullptr);
  withClosed.setLastOpenPath1(QStringLiteral("/x"));
  EXPECT_EQ(withClosed.lastOpenPath1(), QString());
}

TEST(SettingsFiles, TheProcessWideStoreIsReplaceable) {
  auto mine = SettingsStore::inMemory();
  // Addresses are compared, so the test shows that the very same store is back after the scope and
  // not an equal one.
  SettingsStore* before = &settingsStore();
  {
    ScopedSettingsStore scope(*mine);
    EXPECT_EQ(&settingsStore(), mine.get());
  }
  EXPECT_EQ(&settingsStore(), before);
}

}  // namespace
