#include "components/ComponentTable.h"

#include <climits>
#include <cmath>

#include "components/ComponentLog.h"
#include "components/CsvTable.h"
#include "components/TableFile.h"
#include "components/TableService.h"
#include "platform/Messages.h"
#include "platform/Names.h"
#include "platform/NumericConventions.h"
#include "platform/Program.h"
#include "platform/SystemError.h"

#include "mirelka_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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
    folder = tableservice::installedFolder();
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

struct ComponentTable::Parsed {
  std::vector<ComponentRecord> records;
  int headerLength = -1;
  QString saveBlocker;
};

QStringList recordCells(const ComponentRecord& r) {
  const NumericConventionGuard guard;
  setNumericConvention(NumericConvention::Russian);
  // "%f" holds six decimals: a coefficient closer to 0 than that (about 5e-7) would be
  // written as 0,000000 and read back as 0. Such a one is written with its exponent
  // (1,5e-07), which the reading of the table (a leading number, as strtod reads it)
  // takes back as it was; every other coefficient keeps the "%f" form.
  QString coef = formatNumbers(u"%f", {r.coef});
  if (r.coef != 0.0 && parseLeadingDouble(coef) == 0.0) coef = formatNumbers(u"%g", {r.coef});
  return {formatNumbers(u"%d", {static_cast<long long>(r.id)}), r.name, r.extra, coef,
          formatNumbers(u"%d", {static_cast<long long>(r.group)})};
}

QString ComponentTable::filePath() const {
  return sourcePath_.isEmpty() ? StandardPath(QString::fromUtf16(kFileName)) : sourcePath_;
}

QString ComponentTable::resolvePath() const {
  const QString path = filePath();
  if (!QFileInfo::exists(path)) {
    reportNotFound(path);
    return {};
  }
  return path;
}

namespace {

// The whole file for these records after the given header: the text of every record is
// checked before anything is written. Returns why it cannot be written, or nothing.
QString encodeTable(const QByteArray& header, const std::vector<ComponentRecord>& records, QByteArray& bytes) {
  // A coefficient that is no finite number (typed as 1e999) has no text that reads back
  // as itself: the table is not written rather than written with another value.
  for (const ComponentRecord& r : records)
    if (!std::isfinite(r.coef))
      return QStringLiteral("Коэффициент K компонента «%1» не является конечным числом.").arg(r.name);
  CCsvTable csv;
  for (const ComponentRecord& r : records) {
    const QStringList cells = recordCells(r);
    csv.rows.emplace_back(cells.begin(), cells.end());
  }
  QByteArray body;
  const CCsvTable::SaveResult encoded = csv.Encode(body);
  if (!encoded.ok) return encoded.error;
  bytes = header + body;
  return {};
}

// Whether the file is a write of the last logged version cut short: the start of the
// version after, then what the version before held at the same places.
bool cutWrite(const QByteArray& now, const QByteArray& before, const QByteArray& after) {
  qsizetype same = 0;
  while (same < now.size() && same < after.size() && now[same] == after[same]) ++same;
  if (same == 0) return false;
  if (same == now.size()) return now.size() < after.size();
  return now.size() <= before.size() && now.mid(same) == before.mid(same, now.size() - same);
}

// Rows told by position and name: "2 (этан)".
QString rowNames(const std::vector<ComponentRecord>& records, const std::vector<int>& rows) {
  QStringList names;
  for (int i : rows) names << QStringLiteral("%1 (%2)").arg(i + 1).arg(records[static_cast<std::size_t>(i)].name);
  return names.join(QStringLiteral(", "));
}

bool sameRow(const ComponentRecord& a, const ComponentRecord& b) { return recordCells(a) == recordCells(b); }

// Rows added, removed or renumbered/renamed: positions no longer mean the same rows.
bool sameRows(const std::vector<ComponentRecord>& a, const std::vector<ComponentRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].name != b[i].name) return false;
  return true;
}

}  // namespace

ComponentTable::Parsed ComponentTable::parse(const QByteArray& bytes) {
  Parsed table;
  qint64 lineNo = 0;
  const auto block = [&table](const QString& why) {
    if (table.saveBlocker.isEmpty()) table.saveBlocker = why;
  };
  // Each line is taken as it is read; only the cells a record uses (and one more, to know a
  // line has too many) are kept, so memory follows the records, not the separators.
  CCsvTable::Parse(bytes, 0, 6, [&](CCsvTable::Row&& row, const CCsvTable::LineInfo& line) {
    ++lineNo;
    if (lineNo == 1) {
      // The header is copied byte for byte on saving: its cells may be any length. A
      // header without CR LF has nothing after which records could be written.
      if (line.terminated) table.headerLength = static_cast<int>(qMin<qint64>(line.bytes, INT_MAX));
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
    table.records.push_back(std::move(r));
  });
  setNumericConvention(NumericConvention::English);
  return table;
}

std::vector<ComponentRecord> ComponentTable::RecordsOf(const QByteArray& bytes) { return parse(bytes).records; }

void ComponentTable::take(const Parsed& table, const QByteArray& bytes, const QString& sha256) {
  records = table.records;
  base_ = table.records;
  headerLength = table.headerLength;
  saveBlocker = table.saveBlocker;
  // The identifier after the last record's, computed without overflow: after the largest
  // identifier there is no larger one, and it is kept.
  if (!records.empty()) nextId = records.back().id == INT_MAX ? INT_MAX : records.back().id + 1;
  modified = false;
  bytes_ = bytes;
  fingerprint.read = true;
  fingerprint.sha256 = sha256;
  fingerprint.size = bytes.size();
}

bool ComponentTable::read(const QString& path) {
  TableFile file;
  QByteArray bytes;
  if (!file.open(path) || !file.readAll(bytes)) {
    lastError = file.error();
    return false;
  }
  const QString sha = sha256Hex(bytes);
  if (sha.isEmpty()) {
    const QString why = sha256Unavailable();
    // No libcrypto to load is said; otherwise its digest could not be allocated.
    lastError = QStringLiteral("Не удалось вычислить SHA-256 файла %1: %2.")
                    .arg(path, why.isEmpty() ? QStringLiteral("недостаточно памяти") : why);
    return false;
  }
  // A table whose in-place write was cut (a crash, a power failure) is neither of the last
  // two logged versions but the start of the one and the rest of the other: it is not
  // used, and the operator is told how to put the logged version back.
  std::vector<TableLogEntry> last;
  QString logError;
  bool logUnreadable = false;
  const bool logRead = TableLog::readLast(tableLogPath(path), 2, last, &logError, nullptr, &logUnreadable);
  if (!logRead && logUnreadable) {
    // Whether the table is a write cut short cannot be told without its log.
    lastError = logError;
    return false;
  }
  if (logRead && !last.empty() && sha != last.back().after && sha != last.back().before) {
    const QByteArray before = last.size() == 2 && last[0].after == last[1].before ? last[0].table : QByteArray();
    if (cutWrite(bytes, before, last.back().table)) {
      lastError = QStringLiteral(
                      "Файл %1 повреждён: его запись была прервана (SHA-256 %2 нет в журнале %3). "
                      "Восстановите последнюю записанную версию командой:\r\nmirelka-cli components restore %4 "
                      "--components %1")
                      .arg(path, sha, tableLogPath(path), last.back().after);
      return false;
    }
  }
  take(parse(bytes), bytes, sha);
  fingerprint.modified = file.status().st_mtim.tv_sec;
  // The installed table is changed through its service: whether this user may is the
  // service's to say (CheckWriteAccess), not the file's rights.
  readOnly = false;
  readOnlyReason.clear();
  if (!tableservice::isInstalledTable(path)) readOnly = !mayWriteTable(path, &readOnlyReason);
  return true;
}

bool ComponentTable::Load() {
  records.clear();
  base_.clear();
  bytes_.clear();
  saveBlocker.clear();
  headerLength = -1;
  fingerprint = {};
  readOnly = false;
  readOnlyReason.clear();
  lastError.clear();
  conflictRows.clear();
  conflicts.clear();
  notice.clear();
  editedRows.clear();
  changedUnder.clear();
  logAnchor.clear();
  const QString path = filePath();
  if (read(path)) {
    std::vector<TableLogEntry> last;
    if (TableLog::readLast(tableLogPath(path), 1, last, nullptr) && !last.empty()) logAnchor = last.back().lineSha256;
    return true;
  }
  // One message: the missing table with its path, or the path and the system's reason.
  if (!QFileInfo::exists(path)) reportNotFound(path);
  else showMessage(kCannotOpen + QStringLiteral("\r\n") + lastError, programName(), MessageIcon::Error);
  records.clear();
  return false;
}

bool ComponentTable::refuse(const QString& why) {
  lastError = why;
  return false;
}

// Under the writer's lock, before anything is read: a save cut short (a crash, a killed
// process) is completed or taken back. Its new table is written before its log line and
// renamed after it, so a table one version behind the log's last line is a save whose
// line was written: the table the line records is put in its place. A temporary file
// left otherwise belongs to a save whose line was never written: it is removed.
bool ComponentTable::recover(const QString& path) {
  const QString temporary = tableTemporaryPath(path);
  const QByteArray temporaryName = QFile::encodeName(temporary);
  std::vector<TableLogEntry> last;
  QString logError;
  bool missing = false;
  if (!TableLog::readLast(tableLogPath(path), 1, last, &logError, &missing) && !missing)
    return refuse(QStringLiteral("Журнал изменений не читается: %1").arg(logError));
  TableFile file;
  QByteArray now;
  if (!file.open(path) || !file.readAll(now)) return refuse(file.error());
  if (::unlink(temporaryName.constData()) != 0 && errno != ENOENT)
    return refuse(QStringLiteral("Не удалось удалить файл прерванной записи %1: %2")
                      .arg(temporary, systemErrorText(errno)));
  if (last.empty()) return true;
  const QString sha = sha256Hex(now);
  if (sha == last.back().after || sha != last.back().before) return true;
  TableReplacement completion;
  if (!completion.prepare(path, file.status(), last.back().table) || !completion.commit())
    return refuse(QStringLiteral("Не удалось завершить прерванную запись: %1").arg(completion.error()));
  return true;
}

bool ComponentTable::commit(const QString& path, const Decision& decide) {
  // Refused with the reason where this process may not replace the file.
  QString why;
  if (!mayWriteTable(path, &why)) return refuse(why);
  TableFile file;
  QByteArray now;
  if (!file.open(path)) return refuse(file.error());
  TableLock lock;
  if (!lock.acquire(path, file.status())) return refuse(lock.error());
  if (!recover(path)) return false;
  // The table as it is now, under the lock: nobody else changes it until the lock goes.
  if (!file.open(path) || !file.readAll(now)) return refuse(file.error());
  const Parsed current = parse(now);
  QByteArray after;
  if (!decide(current, now, after)) return false;
  if (after == now) {  // nothing to change
    take(parse(now), now, sha256Hex(now));
    return true;
  }
  const QString nowSha = sha256Hex(now), afterSha = sha256Hex(after);
  if (nowSha.isEmpty() || afterSha.isEmpty()) return refuse(QStringLiteral("Не удалось вычислить SHA-256 таблицы."));

  // The new table is made and synced first, under a temporary name; then its log line
  // (write-ahead: the table is never changed without its line); then it replaces the
  // table. A version on disk that no line recorded (the first save of a log, a change by
  // another program) is recorded before the change.
  TableReplacement replacement;
  if (!replacement.prepare(path, file.status(), after)) return refuse(replacement.error());
  const QString logPath = tableLogPath(path);
  std::vector<TableLogEntry> last;
  bool missing = false;
  QString logError;
  if (!TableLog::readLast(logPath, 1, last, &logError, &missing) && !missing)
    return refuse(QStringLiteral("Журнал изменений не читается: %1").arg(logError));
  QByteArray lines;
  // Each line names the line before it by the hash of its bytes: a line taken out, put in or
  // changed breaks the chain where the lines after it were not rewritten.
  QString previousLine = last.empty() ? QString() : last.back().lineSha256;
  const auto add = [this, &lines, &previousLine](TableLogEntry entry, const QByteArray& tableBefore) {
    entry.previousLine = previousLine;
    entry.uid = actor.uid;
    entry.user = actor.user;
    entry.program = actor.program;
    const QByteArray line = newLogLine(std::move(entry), tableBefore);
    previousLine = sha256Hex(QByteArrayView(line).chopped(1));  // without its line feed
    lines += line;
  };
  if (last.empty() || last.back().after != nowSha) {
    TableLogEntry found;
    found.found = true;
    if (!last.empty()) {
      found.before = last.back().after;
      found.changes = tableChanges(parse(last.back().table).records, current.records);
    }
    found.table = now;
    add(std::move(found), last.empty() ? QByteArray() : last.back().table);
  }
  TableLogEntry change;
  change.before = nowSha;
  const Parsed next = parse(after);
  change.changes = tableChanges(current.records, next.records);
  change.table = after;
  add(std::move(change), now);
  TableLog log;
  if (!log.append(logPath, lines, file.status(), missing, &logError)) return refuse(logError);

  // Then the new table takes the old one's place in one step: a reader sees the one or the
  // other, never a part of each.
  if (!replacement.commit()) {
    const QString error = replacement.error();
    if (!replacement.renamed()) {
      if (log.undo()) return refuse(error + QStringLiteral("\r\nФайл остался в прежнем виде."));
      return refuse(error + QStringLiteral("\r\nФайл остался в прежнем виде; последняя строка журнала %1 "
                                           "описывает версию, которая будет записана при следующем сохранении.")
                                .arg(logPath));
    }
    return refuse(error);
  }
  take(next, after, afterSha);
  logAnchor = previousLine;  // the line just written
  struct stat written {};
  if (::stat(QFile::encodeName(path).constData(), &written) == 0) fingerprint.modified = written.st_mtim.tv_sec;
  return true;
}

bool ComponentTable::Save() {
  conflictRows.clear();
  conflicts.clear();
  notice.clear();
  editedRows.clear();
  changedUnder.clear();
  lastError.clear();
  const QString path = resolvePath();
  if (path.isEmpty()) return false;
  auto fail = [&](const QString& why) {
    showMessage(QStringLiteral("Не удалось сохранить файл базы компонентов.\r\n") + why +
                    QStringLiteral("\r\nФайл базы данных:\r\n") + path,
                kErrorCaption, MessageIcon::Error);
    return false;
  };
  if (!saveBlocker.isEmpty()) return fail(saveBlocker);
  if (headerLength < 0) return fail(QStringLiteral("В файле нет строки заголовка."));
  if (tableservice::isInstalledTable(path)) return saveThroughService(path);

  const std::vector<ComponentRecord> mine = records;
  const std::vector<ComponentRecord> base = base_;
  bool conflict = false;
  QStringList conflictTexts;
  QByteArray seen;  // the file as the refused save found it
  const bool saved = commit(path, [&](const Parsed& current, const QByteArray& now, QByteArray& after) {
    seen = now;
    std::vector<ComponentRecord> target;
    if (now == bytes_) {
      target = mine;
    } else if (!current.saveBlocker.isEmpty()) {
      return refuse(QStringLiteral("Файл изменён другой программой. ") + current.saveBlocker);
    } else if (current.headerLength < 0) {
      return refuse(QStringLiteral("В файле нет строки заголовка."));
    } else if (!sameRows(base, mine) || !sameRows(base, current.records)) {
      // Rows were added or removed (here or there): positions no longer name the same
      // rows. This operator's K edits are carried over to the rows of the same number and
      // name; nothing is written.
      conflict = true;
      records = current.records;
      for (std::size_t i = 0; i < base.size() && i < mine.size(); ++i) {
        if (base[i].id != mine[i].id || base[i].name != mine[i].name || sameRow(base[i], mine[i])) continue;
        for (std::size_t j = 0; j < records.size(); ++j)
          if (records[j].id == mine[i].id && records[j].name == mine[i].name) {
            records[j].coef = mine[i].coef;
            editedRows.push_back(static_cast<int>(j));
          }
      }
      conflictTexts << QStringLiteral("строки добавлены или удалены");
      return false;
    } else {
      target = current.records;
      for (std::size_t i = 0; i < mine.size(); ++i) {
        const bool edited = !sameRow(base[i], mine[i]);
        const bool changed = !sameRow(base[i], current.records[i]);
        if (edited) {
          target[i] = mine[i];
          editedRows.push_back(static_cast<int>(i));
        }
        if (edited && changed && !sameRow(mine[i], current.records[i])) {
          conflictRows.push_back(static_cast<int>(i));
          Conflict c;
          c.row = static_cast<int>(i);
          c.file = current.records[i].coef;
          if (const auto setter = TableLog::lastChangeOfK(tableLogPath(path), mine[i].id, mine[i].name)) {
            c.setBy = setter->user;
            c.setAt = setter->time;
            c.line = setter->line;
          }
          conflicts.push_back(c);
          const NumericConventionGuard guard;
          setNumericConvention(NumericConvention::Russian);
          conflictTexts << QStringLiteral("%1 (%2): в файле %3, у вас %4")
                               .arg(i + 1)
                               .arg(mine[i].name, formatNumbers(u"%.4f", {current.records[i].coef}),
                                    formatNumbers(u"%.4f", {mine[i].coef}));
        } else if (changed && !edited) {
          changedUnder.push_back(static_cast<int>(i));
        }
      }
      if (!conflictRows.empty()) {
        conflict = true;
        records = target;
        changedUnder.clear();
        return false;
      }
    }
    const QString why = encodeTable(now.left(current.headerLength), target, after);
    return why.isEmpty() || refuse(why);
  });
  if (conflict) {
    // The file as it is now becomes what edits are compared with; this operator's edits
    // stay on top of it, to be saved again knowingly or cancelled.
    const std::vector<ComponentRecord> shown = records;
    take(parse(seen), seen, sha256Hex(seen));
    records = shown;
    modified = true;
    showMessage(QStringLiteral("Таблицу компонентов изменил другой пользователь, пока она была открыта: ") +
                    conflictTexts.join(QStringLiteral("; ")) +
                    QStringLiteral(".\r\nИзменения не сохранены. В таблице показаны значения файла и ваши правки "
                                   "(выделены); нажмите «ОК», чтобы записать ваши значения, или «Отмена»."),
                QStringLiteral("Компоненты"), MessageIcon::Warning);
    return false;
  }
  if (!saved) {
    if (lastError.isEmpty()) return false;
    return fail(lastError);
  }
  editedRows.clear();
  if (!changedUnder.empty())
    notice = QStringLiteral("Таблицу компонентов изменил другой пользователь: строки ") + rowNames(records, changedUnder) +
             QStringLiteral("; ваши изменения внесены в новую таблицу.");
  return true;
}

void ComponentTable::CheckWriteAccess() {
  const QString path = filePath();
  if (!tableservice::isInstalledTable(path)) {
    readOnly = !mayWriteTable(path, &readOnlyReason);
    return;
  }
  const tableservice::Reply reply = tableservice::ask({{QStringLiteral("request"), QStringLiteral("check")}});
  readOnly = !reply.reached || !reply.body.value(u"ok").toBool();
  readOnlyReason = !reply.reached ? QStringLiteral("Только чтение: ") + reply.error
                   : readOnly     ? QStringLiteral("Только чтение: ") + reply.body.value(u"error").toString()
                                  : QString();
}

namespace {

QJsonObject namedRow(const ComponentRecord& r) {
  return {{QStringLiteral("number"), r.id}, {QStringLiteral("name"), r.name}};
}

int rowOf(const std::vector<ComponentRecord>& records, int id, const QString& name) {
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].id == id && records[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

bool ComponentTable::saveThroughService(const QString& path) {
  const auto fail = [&](const QString& why) {
    showMessage(QStringLiteral("Не удалось сохранить файл базы компонентов.\r\n") + why +
                    QStringLiteral("\r\nФайл базы данных:\r\n") + path,
                kErrorCaption, MessageIcon::Error);
    return false;
  };
  // This operator's change, as the service takes it: new K of rows kept (with the K read,
  // so that another operator's change of the same row is seen) and rows removed.
  QJsonArray set, remove;
  std::size_t j = 0;
  for (const ComponentRecord& b : base_) {
    if (j < records.size() && records[j].id == b.id && records[j].name == b.name && records[j].extra == b.extra &&
        records[j].group == b.group) {
      if (!sameRow(b, records[j])) {
        QJsonObject row = namedRow(b);
        row.insert(QStringLiteral("K"), records[j].coef);
        row.insert(QStringLiteral("was"), b.coef);
        set.append(row);
      }
      ++j;
    } else {
      remove.append(namedRow(b));
    }
  }
  if (j != records.size())
    return fail(QStringLiteral("В общей таблице компонентов можно изменить только K и удалить строки."));
  if (set.isEmpty() && remove.isEmpty()) {
    modified = false;
    return true;
  }
  QJsonObject request{{QStringLiteral("request"), set.isEmpty() ? QStringLiteral("remove") : QStringLiteral("set")},
                      {QStringLiteral("rows"), set.isEmpty() ? remove : set}};
  if (!set.isEmpty() && !remove.isEmpty()) request.insert(QStringLiteral("remove"), remove);
  const tableservice::Reply reply = tableservice::ask(request);
  if (!reply.reached) return fail(reply.error);

  const std::vector<ComponentRecord> mine = records, base = base_;
  const bool saved = reply.body.value(u"ok").toBool();
  bool conflict = false;
  for (const QJsonValue& v : reply.body.value(u"rows").toArray()) conflict = conflict || v.toObject().contains(u"file");
  if (!saved && !conflict) return fail(tableservice::refusalText(reply.body));
  // The table as it is now.
  if (!read(path)) return fail(lastError);
  std::vector<TableLogEntry> last;
  if (TableLog::readLast(tableLogPath(path), 1, last, nullptr) && !last.empty()) logAnchor = last.back().lineSha256;
  if (saved) {
    // Rows another operator changed meanwhile, which this operator did not touch, are told.
    for (std::size_t i = 0; i < records.size(); ++i) {
      const int b = rowOf(base, records[i].id, records[i].name), m = rowOf(mine, records[i].id, records[i].name);
      if (b >= 0 && m >= 0 && sameRow(base[static_cast<std::size_t>(b)], mine[static_cast<std::size_t>(m)]) &&
          !sameRow(base[static_cast<std::size_t>(b)], records[i]))
        changedUnder.push_back(static_cast<int>(i));
    }
    if (!changedUnder.empty())
      notice = QStringLiteral("Таблицу компонентов изменил другой пользователь: строки ") +
               rowNames(records, changedUnder) + QStringLiteral("; ваши изменения внесены в новую таблицу.");
    return true;
  }
  // Refused for rows another operator changed too: the file's values now, with this
  // operator's edits on top and marked, to be saved again knowingly or cancelled.
  for (const QJsonValue& v : remove) {
    const int i = rowOf(records, v[u"number"].toInt(), v[u"name"].toString());
    if (i >= 0) records.erase(records.begin() + i);
  }
  for (const QJsonValue& v : set) {
    const int i = rowOf(records, v[u"number"].toInt(), v[u"name"].toString());
    if (i < 0) continue;
    records[static_cast<std::size_t>(i)].coef = v[u"K"].toDouble();
    editedRows.push_back(i);
  }
  for (const QJsonValue& v : reply.body.value(u"rows").toArray()) {
    const QJsonObject row = v.toObject();
    if (!row.contains(u"file")) continue;
    const int i = rowOf(records, row.value(u"number").toInt(), row.value(u"name").toString());
    if (i < 0) continue;
    conflictRows.push_back(i);
    conflicts.push_back({i, row.value(u"file").toDouble(), row.value(u"setBy").toString(), row.value(u"setAt").toString(),
                         row.value(u"line").toInteger()});
  }
  modified = true;
  showMessage(QStringLiteral("Таблицу компонентов изменил другой пользователь, пока она была открыта: ") +
                  tableservice::refusalText(reply.body) +
                  QStringLiteral(".\r\nИзменения не сохранены. В таблице показаны значения файла и ваши правки "
                                 "(выделены); нажмите «ОК», чтобы записать ваши значения, или «Отмена»."),
              QStringLiteral("Компоненты"), MessageIcon::Warning);
  return false;
}

bool ComponentTable::Update(
    const std::function<QString(std::vector<ComponentRecord>& records, const QString& sha256)>& edit) {
  lastError.clear();
  const QString path = filePath();
  return commit(path, [&](const Parsed& current, const QByteArray& now, QByteArray& after) {
    if (!current.saveBlocker.isEmpty()) return refuse(current.saveBlocker);
    if (current.headerLength < 0) return refuse(QStringLiteral("В файле нет строки заголовка."));
    std::vector<ComponentRecord> target = current.records;
    const QString refusal = edit(target, sha256Hex(now));
    if (!refusal.isEmpty()) return refuse(refusal);
    const QString why = encodeTable(now.left(current.headerLength), target, after);
    return why.isEmpty() || refuse(why);
  });
}

bool ComponentTable::Restore(const QString& sha256) {
  lastError.clear();
  const QString path = filePath();
  QString error;
  const std::optional<QByteArray> version = TableLog::version(tableLogPath(path), sha256, &error);
  if (!version) return refuse(error);
  return commit(path, [&](const Parsed&, const QByteArray&, QByteArray& after) {
    after = *version;
    return true;
  });
}

}  // namespace mirelka
