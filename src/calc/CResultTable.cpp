#include "calc/CResultTable.h"

#include "components/ComponentLog.h"
#include "components/ComponentTable.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"
#include "platform/SettingsStore.h"

#include <QDateTime>

#include <cmath>
#include <QStringList>

namespace mirelka {

void CResultTable::Build(const QString& sourcePath) {
  ComponentTable table;
  table.setSourcePath(sourcePath);
  const bool read = table.Load();
  BuildFrom(table, read);
  tableUnread = !read;
}

void CResultTable::BuildFrom(const ComponentTable& table, bool readFromFile) {
  sourcePath = readFromFile ? table.filePath() : QString();
  tableUnread = false;
  // The bytes the records came from, hashed as they were read under the table's lock.
  source = readFromFile ? table.fingerprint : FileFingerprint{};
  sourceLogAnchor = readFromFile ? table.logAnchor : QString();
  sourceRecords = readFromFile ? table.records : std::vector<ComponentRecord>();
  rows.clear();
  rows.reserve(table.records.size());
  for (const ComponentRecord& record : table.records) {
    CResultRow row;
    row.id = record.id;
    row.name = record.name;
    row.coef = record.coef;
    row.group = record.group;
    rows.push_back(std::move(row));
  }
}

void CResultTable::LoadParams(const SettingsStore& store) {
  for (int i = 0; i < count(); ++i) {
    CResultRow& row = rows[static_cast<std::size_t>(i)];
    row.label = store.paramLabel(i, row.name);
    if (auto percent = store.paramPercent(i)) row.percent = *percent;
    row.group = store.paramGroup(i, row.group);
  }
}

void CResultTable::SaveParams(SettingsStore& store) const {
  for (int i = 0; i < count(); ++i) {
    const CResultRow& row = rows[static_cast<std::size_t>(i)];
    store.setParamLabel(i, row.label);
    store.setParamPercent(i, row.percent);
    store.setParamGroup(i, row.group);
  }
}

namespace {

// A changed cell as the operator reads it: "пропан K 2,75 → 2,80".
QString changeLine(const TableChange& c) {
  const auto value = [&c](const std::optional<QString>& text) {
    if (!text) return QStringLiteral("—");
    QString t = text->trimmed();
    if (c.field != QStringLiteral("K")) return t;
    // The file's cell (2.750000) as the operator writes a K: two decimals at least, no
    // trailing zeros beyond them (2,75; 2,80; 1,8725).
    const double k = parseTypedNumber(t);
    if (!std::isfinite(k)) return t;
    // With the decimal comma, as the window shows every number once it calculates.
    const NumericConventionGuard restored;
    setNumericConvention(NumericConvention::Russian);
    QString shown = formatNumbers(u"%.6f", {k});
    const qsizetype point = shown.indexOf(decimalSeparator());
    if (point < 0) return shown;
    while (shown.size() > point + 3 && shown.endsWith(u'0')) shown.chop(1);
    return shown;
  };
  if (c.field == QStringLiteral("строка"))
    return (c.newValue ? QStringLiteral("добавлена строка %1 %2") : QStringLiteral("удалена строка %1 %2"))
        .arg(c.number)
        .arg(c.name);
  return QStringLiteral("%1 %2 %3 → %4").arg(c.name, c.field, value(c.oldValue), value(c.newValue));
}

}  // namespace

CResultTable::Followed CResultTable::Follow() {
  Followed out;
  if (tableUnread || sourcePath.isEmpty() || !source.read) return out;
  const FileFingerprint now = fingerprintOf(sourcePath);
  if (now.read && now.sha256 == source.sha256) return out;
  if (!now.read || now.sha256.isEmpty()) {
    // Not known to have changed: the rows stay, and the operator knows they are unchecked.
    out.message = QStringLiteral("Не удалось проверить таблицу компонентов: %1")
                      .arg(now.problem.isEmpty() ? sha256Unavailable() : now.problem);
    return out;
  }
  ComponentTable table;
  table.setSourcePath(sourcePath);
  bool read = false;
  {
    RecordingMessages quiet;  // told below, in the window's own place
    ScopedMessages scope(quiet);
    read = table.Load();
  }
  if (!read) {
    out.message = QStringLiteral("Таблица компонентов изменена, но не прочитана: %1").arg(table.lastError);
    return out;
  }
  if (table.fingerprint.sha256 == source.sha256) return out;  // changed back meanwhile
  const std::vector<TableChange> changes = tableChanges(sourceRecords, table.records);
  // The operator's settings of the rows that stay.
  std::vector<CResultRow> before = std::move(rows);
  BuildFrom(table, true);
  for (CResultRow& row : rows)
    for (const CResultRow& old : before)
      if (old.id == row.id && old.name == row.name) {
        row.label = old.label;
        row.percent = old.percent;
        row.group = old.group;
        break;
      }
  out.changed = true;
  QStringList lines;
  for (const TableChange& c : changes) {
    if (lines.size() == 5) {
      lines << QStringLiteral("и ещё %1").arg(changes.size() - 5);
      break;
    }
    lines << changeLine(c);
  }
  if (lines.isEmpty()) lines << QStringLiteral("изменено оформление файла");
  // Who saved this version, and when, as its log's last line records it.
  QString who;
  std::vector<TableLogEntry> last;
  QString error;
  if (TableLog::readLast(tableLogPath(sourcePath), 1, last, &error) && !last.empty() &&
      last.back().after == table.fingerprint.sha256) {
    const QDateTime at = QDateTime::fromString(last.back().time, Qt::ISODate);
    who = QStringLiteral(" (%1%2)").arg(last.back().user,
                                        at.isValid() ? QStringLiteral(", ") + at.toLocalTime().toString(QStringLiteral("HH:mm"))
                                                     : QString());
  }
  out.message = QStringLiteral("Таблица компонентов изменена: ") + lines.join(QStringLiteral("; ")) + who;
  return out;
}

}  // namespace mirelka
