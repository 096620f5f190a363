#include "components/ComponentTable.h"

#include <climits>
#include <cmath>

#include "components/CsvTable.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/Program.h"

#include "mirelka_paths.h"

#include <QDir>
#include <QFileInfo>

namespace mirelka {

namespace {

const QString kErrorCaption = QStringLiteral("Ошибка");
const QString kCannotOpen = QStringLiteral("Не удалось открыть файл базы компонентов");

void reportNotFound(const QString& path) {
  showMessage(QStringLiteral("Файл базы данных не найден.\r\nФайл базы данных:\r\n") + path, kErrorCaption,
              MessageIcon::Error);
}

}  // namespace

ComponentRecord ComponentRecord::newRecord(int id) {
  ComponentRecord r;
  r.id = id;
  r.name = QStringLiteral("Задайте имя компонента!");
  r.extra = QStringLiteral("---");
  r.coef = kCoefNotSet;
  r.group = kGroupNotSet;
  return r;
}

QString ComponentTable::StandardPath(const QString& fileName) {
  QString folder;
  const QString publicFolder = qEnvironmentVariable("PUBLIC");
  if (!publicFolder.isEmpty()) {
    // The public documents folder, as the laboratory's other programs keep it.
    folder = joinPath(joinPath(joinPath(QDir::cleanPath(QDir(publicFolder).absolutePath()), QStringLiteral("Documents")),
                               QStringLiteral("Spectrel")),
                      QStringLiteral("Mirelka"));
  } else {
    // The machine-wide folder every user of the machine shares.
    folder = QStringLiteral(MIRELKA_SHARED_TABLE_DIR);
  }
  return joinPath(folder, fileName);
}

void ComponentTable::setSourcePath(const QString& path) {
  sourcePath_ = path.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString ComponentTable::Path(const QString& fileName) {
  const QString path = StandardPath(fileName);
  if (!QFileInfo::exists(path)) {
    reportNotFound(path);
    return {};
  }
  return path;
}

QString ComponentTable::resolvePath() const {
  if (sourcePath_.isEmpty()) return Path(QString::fromUtf16(kFileName));
  if (!QFileInfo::exists(sourcePath_)) {
    reportNotFound(sourcePath_);
    return {};
  }
  return sourcePath_;
}

bool ComponentTable::Load() {
  records.clear();
  saveBlocker.clear();
  headerLength = -1;
  const QString path = resolvePath();
  CCsvTable csv;
  qint64 lineNo = 0;
  const auto block = [this](const QString& why) {
    if (saveBlocker.isEmpty()) saveBlocker = why;
  };
  // Each line is taken as it is read; only the cells a record uses (and one more, to know a
  // line has too many) are kept, so memory follows the records, not the separators.
  const bool read = csv.Load(path, 0, 6, [&](CCsvTable::Row&& row, const CCsvTable::LineInfo& line) {
    ++lineNo;
    if (lineNo == 1) {
      // The header is copied byte for byte on saving: its cells may be any length. A
      // header without CR LF has nothing after which records could be written.
      if (line.terminated) headerLength = static_cast<int>(qMin<qint64>(line.bytes, INT_MAX));
      return;
    }
    if (line.cutCells > 0) block(QStringLiteral("Строка %1 файла содержит значения длиннее %2 байт.")
                                     .arg(lineNo)
                                     .arg(CCsvTable::kMaxCellBytes));
    if (line.cells < 5) {
      // An empty line is no record and nothing is lost without it; any other short line
      // is not a record either, and writing the table back would drop it.
      if (!(line.cells == 1 && row[0].isEmpty()))
        block(QStringLiteral("Строка %1 файла содержит меньше пяти полей.").arg(lineNo));
      return;
    }
    if (line.cells > 5) block(QStringLiteral("Строка %1 файла содержит больше пяти полей.").arg(lineNo));
    setNumericConvention(NumericConvention::Russian);
    ComponentRecord r;
    r.id = parseLeadingInt(row[0]);
    r.name = std::move(row[1]);
    r.extra = std::move(row[2]);
    r.coef = parseLeadingDouble(row[3]);
    r.group = parseLeadingInt(row[4]);
    records.push_back(std::move(r));
  });
  if (!read) {
    showMessage(kCannotOpen, programName(), MessageIcon::Error);
    return false;
  }
  // The identifier after the last record's, computed without overflow: after the largest
  // identifier there is no larger one, and it is kept.
  if (!records.empty()) nextId = records.back().id == INT_MAX ? INT_MAX : records.back().id + 1;
  modified = false;
  setNumericConvention(NumericConvention::English);
  return true;
}

bool ComponentTable::Save() {
  CCsvTable csv;
  setNumericConvention(NumericConvention::Russian);
  for (const ComponentRecord& r : records) {
    // "%f" holds six decimals: a coefficient closer to 0 than that (about 5e-7) would be
    // written as 0,000000 and read back as 0. Such a one is written with its exponent
    // (1,5e-07), which the reading of the table (a leading number, as strtod reads it)
    // takes back as it was; every other coefficient keeps the "%f" form.
    QString coef = formatNumbers(u"%f", {r.coef});
    if (r.coef != 0.0 && parseLeadingDouble(coef) == 0.0) coef = formatNumbers(u"%g", {r.coef});
    csv.rows.push_back({formatNumbers(u"%d", {static_cast<long long>(r.id)}), r.name, r.extra, coef,
                        formatNumbers(u"%d", {static_cast<long long>(r.group)})});
  }
  setNumericConvention(NumericConvention::English);

  const QString path = resolvePath();
  if (path.isEmpty()) return false;
  auto fail = [&](const QString& why) {
    showMessage(QStringLiteral("Не удалось сохранить файл базы компонентов.\r\n") + why +
                    QStringLiteral("\r\nФайл базы данных:\r\n") + path,
                kErrorCaption, MessageIcon::Error);
    return false;
  };
  if (!saveBlocker.isEmpty()) return fail(saveBlocker);
  // A coefficient that is no finite number (typed as 1e999) has no text that reads back
  // as itself: the table is not written rather than written with another value.
  for (const ComponentRecord& r : records)
    if (!std::isfinite(r.coef))
      return fail(QStringLiteral("Коэффициент K компонента «%1» не является конечным числом.").arg(r.name));
  const CCsvTable::SaveResult result = csv.Save(path, headerLength);
  if (!result.ok) return fail(result.error);
  modified = false;
  return true;
}

}  // namespace mirelka
