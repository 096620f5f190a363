/*
 * Turns saves of the component table into lines of a JSON log that hold the whole table and its
 * SHA-256, and reads them back with proof. On the way out, newLogLine completes an entry and
 * serialises it through writeLogEntry, and append puts the bytes at the end of the file. On the
 * way in, read and readLast cut the file into lines, parseLine checks each one, and LogChainCheck
 * carries state from line to line to tell whether they follow on. TableLog keeps the descriptor
 * and the earlier size from append to undo, so both must be called on the same object.
 */
#include "components/ComponentLog.h"

#include "platform/Fingerprint.h"
#include "components/TableFile.h"
#include "platform/Json.h"
#include "platform/SystemError.h"

#include "mirelka_version.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelka {

namespace {

// Indexed by the position of a cell in recordCells, so the order here must follow that function's.
// The words are stored in the log and compared by lastChangeOfK; changing one would stop older
// lines from matching.
const char* const kFields[] = {"номер", "имя", "доп", "K", "группа"};

// The account database comes first and USER is asked only when the lookup gives no entry; with
// neither, the number itself stands as the name, so the result is not empty.
QString userName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return QString::fromLocal8Bit(found->pw_name);
  const QString fromEnvironment = qEnvironmentVariable("USER");
  return fromEnvironment.isEmpty() ? QString::number(uid) : fromEnvironment;
}

// The text stored for an added or removed row. LogChainCheck compares it again with what the log
// holds, so another separator would make older lines look altered.
QString rowText(const ComponentRecord& r) { return recordCells(r).join(u';'); }

// Keeps "no row" apart from "empty cell": null or an absent key gives nothing, while "" gives an
// empty text. A value of another type also becomes an empty text, as toString does for it.
std::optional<QString> optionalText(const QJsonValue& v) {
  if (v.isNull() || v.isUndefined()) return std::nullopt;
  return v.toString();
}

// Checks the shape first and fills `e` only afterwards; a failure further down leaves `e` partly
// filled, so callers must drop it on false. `bytes` must come without the line feed, because they
// are hashed as they are.
bool parseLine(const QByteArray& bytes, qint64 lineNo, bool withTable, TableLogEntry& e, QString* error) {
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
  const QJsonObject o = doc.object();
  const auto isHash = [](const QJsonValue& v) { return v.isString() && v.toString().size() == 64; };
  if (parse.error != QJsonParseError::NoError || !doc.isObject() || !isHash(o.value(u"after")) ||
      !(o.value(u"before").isNull() || isHash(o.value(u"before"))) || !o.value(u"changes").isArray() ||
      !o.value(u"table").isString() || !(o.value(u"previousLine").isUndefined() || isHash(o.value(u"previousLine")))) {
    if (error) *error = QStringLiteral("строка %1 журнала не является записью об изменении таблицы").arg(lineNo);
    return false;
  }
  // Starting from a fresh entry matters for the optional keys: without "changedRows" the field
  // stays -1, which means that the changes are listed.
  e = TableLogEntry{};
  e.line = lineNo;
  e.time = o.value(u"time").toString();
  e.user = o.value(u"user").toString();
  e.uid = o.value(u"uid").toInteger(-1);
  e.host = o.value(u"host").toString();
  e.program = o.value(u"program").toString();
  e.before = o.value(u"before").toString();
  e.after = o.value(u"after").toString();
  e.found = o.value(u"found").toBool(false);
  e.previousLine = o.value(u"previousLine").toString();
  // Taken over the bytes as read, not over a rewritten entry, because a different order of keys or
  // spacing would give another hash. The next line's previousLine is compared with this value.
  e.lineSha256 = sha256Hex(bytes);
  if (o.contains(u"changedRows")) {
    // A value that is not an integer becomes -1 and is refused by the next test, so a line having
    // this key cannot pass for one that lists its changes.
    e.changedRows = o.value(u"changedRows").toInteger(-1);
    if (e.changedRows < 0 || !o.value(u"tableBefore").isString() || !e.changes.empty()) {
      if (error) *error = QStringLiteral("строка %1 журнала не является записью об изменении таблицы").arg(lineNo);
      return false;
    }
  }
  for (const QJsonValue& c : o.value(u"changes").toArray()) {
    const QJsonObject change = c.toObject();
    e.changes.push_back({change.value(u"number").toInt(), change.value(u"name").toString(),
                         change.value(u"field").toString(), optionalText(change.value(u"old")),
                         optionalText(change.value(u"new"))});
  }
  // Decoding and hashing are left out when the caller does not want the table; the line is then
  // accepted on its shape alone, with no proof that its table matches "after".
  if (withTable) {
    // Without the abort option, Qt skips characters that are not base64, and a damaged text would
    // still decode to something.
    const auto decoded = QByteArray::fromBase64Encoding(o.value(u"table").toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QString sha = decoded ? sha256Hex(*decoded) : QString();
    if (decoded && sha.isEmpty()) {
      // No hash could be taken: nothing is known of the line, which is not called damaged.
      const QString why = sha256Unavailable();
      if (error)
        *error = QStringLiteral("строка %1 журнала: не удалось вычислить SHA-256 таблицы%2")
                     .arg(lineNo)
                     .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
      return false;
    }
    if (!decoded || sha != e.after) {
      if (error) *error = QStringLiteral("строка %1 журнала: таблица не совпадает со своей SHA-256").arg(lineNo);
      return false;
    }
    e.table = *decoded;
    // The same proof for the table before, checked against the hash in "before". LogChainCheck
    // relies on it when it recounts the changed rows.
    if (e.changedRows >= 0) {
      const auto before = QByteArray::fromBase64Encoding(o.value(u"tableBefore").toString().toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
      if (!before || sha256Hex(*before) != e.before) {
        if (error) *error = QStringLiteral("строка %1 журнала: таблица «до» не совпадает со своей SHA-256").arg(lineNo);
        return false;
      }
      e.tableBefore = *before;
    }
  }
  return true;
}

// `missing` is set only for ENOENT, so a log that exists but cannot be opened is not mistaken for
// a table without history.
bool openLog(const QString& logPath, TableFile& file, QString* error, bool* missing) {
  if (missing) *missing = false;
  if (file.open(logPath)) return true;
  if (missing) *missing = file.errorNumber() == ENOENT;
  if (error) *error = file.error();
  return false;
}

// Repeats pread until `count` bytes are had, since one call may return fewer. Reaching the end of
// the file is no failure: it returns true with `got` below `count`, and the caller decides whether
// that is acceptable. On false, errno still holds the reason.
bool readAt(int fd, char* into, qint64 count, qint64 offset, qint64& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, into + got, static_cast<size_t>(count - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += n;
  }
  return true;
}

}  // namespace

// Only the last extension is replaced: "a.b.txt" gives "a.b.log" in the same folder.
QString tableLogPath(const QString& tablePath) {
  const QFileInfo info(tablePath);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".log"));
}

// Lists changed cells and removed rows in the order of `before`, then added rows in the order of
// `after`. The order is part of the result: LogChainCheck recomputes the list and compares it
// element by element with the logged one.
std::vector<TableChange> tableChanges(const std::vector<ComponentRecord>& before,
                                      const std::vector<ComponentRecord>& after) {
  // Each record keyed by its number and how often that number came before it.
  using Key = std::pair<int, int>;
  // Numbers 5, 7, 5 give the keys (5,0), (7,0), (5,1). Keys are thus unique within a list, and the
  // maps below lose no row to a repeated number.
  const auto keyed = [](const std::vector<ComponentRecord>& records) {
    std::map<int, int> seen;
    std::vector<Key> keys;
    for (const ComponentRecord& r : records) keys.emplace_back(r.id, seen[r.id]++);
    return keys;
  };
  const std::vector<Key> beforeKeys = keyed(before), afterKeys = keyed(after);
  std::map<Key, std::size_t> inAfter;
  for (std::size_t i = 0; i < afterKeys.size(); ++i) inAfter[afterKeys[i]] = i;
  std::map<Key, std::size_t> inBefore;
  for (std::size_t i = 0; i < beforeKeys.size(); ++i) inBefore[beforeKeys[i]] = i;

  std::vector<TableChange> changes;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const ComponentRecord& old = before[i];
    // Pairing goes by key, not by content. With rows 5 "A" and 5 "B" before and only 5 "B" after,
    // the remaining row is paired with "A" and listed as a change of name, and (5,1) is listed as
    // removed.
    const auto match = inAfter.find(beforeKeys[i]);
    if (match == inAfter.end()) {
      changes.push_back({old.id, old.name, QStringLiteral("строка"), rowText(old), std::nullopt});
      continue;
    }
    const QStringList oldCells = recordCells(old), newCells = recordCells(after[match->second]);
    // Starts at 1 because cell 0 is the number, equal in both rows by the match. Both rows must
    // have the same count of cells, and no more than kFields has names. The change is filed under
    // the name after it, so a renamed row appears under its new name.
    for (int c = 1; c < oldCells.size(); ++c)
      if (oldCells[c] != newCells[c])
        changes.push_back({old.id, after[match->second].name, QString::fromUtf8(kFields[c]), oldCells[c], newCells[c]});
  }
  for (std::size_t i = 0; i < after.size(); ++i)
    if (!inBefore.count(afterKeys[i]))
      changes.push_back({after[i].id, after[i].name, QStringLiteral("строка"), std::nullopt, rowText(after[i])});
  return changes;
}

// Optional keys are written only when they carry something, and parseLine restores the defaults
// for those left out. Without the table the object is for showing only: parseLine refuses a line
// that has no "table" text.
void writeLogEntry(JsonWriter& w, const TableLogEntry& e, bool withTable) {
  w.beginObject();
  w.key("time").value(e.time);
  w.key("user").value(e.user);
  w.key("uid").value(static_cast<std::int64_t>(e.uid));
  w.key("host").value(e.host);
  w.key("program").value(e.program);
  w.key("before");
  // Written as null because parseLine takes either null or a text of 64 characters here; an empty
  // text would be refused on reading.
  if (e.before.isEmpty()) w.null();
  else w.value(e.before);
  w.key("after").value(e.after);
  if (e.found) w.key("found").value(true);
  if (!e.previousLine.isEmpty()) w.key("previousLine").value(e.previousLine);
  w.key("changes").beginArray();
  for (const TableChange& c : e.changes) {
    w.beginObject().key("number").value(c.number).key("name").value(c.name).key("field").value(c.field);
    w.key("old");
    if (c.oldValue) w.value(*c.oldValue);
    else w.null();
    w.key("new");
    if (c.newValue) w.value(*c.newValue);
    else w.null();
    w.endObject();
  }
  w.endArray();
  if (e.changedRows >= 0) {
    w.key("changedRows").value(static_cast<std::int64_t>(e.changedRows));
    if (withTable) w.key("tableBefore").value(QString::fromLatin1(e.tableBefore.toBase64()));
  }
  if (withTable) w.key("table").value(QString::fromLatin1(e.table.toBase64()));
  w.endObject();
}

// Counts distinct pairs of number and name, so three changed cells of one row add one. The writer
// and LogChainCheck must count the same way, or lines in the short form would fail the check.
qint64 changedRowCount(const std::vector<TableChange>& changes) {
  std::set<std::pair<int, QString>> rows;
  for (const TableChange& c : changes) rows.insert({c.number, c.name});
  return static_cast<qint64>(rows.size());
}

QByteArray logLine(const TableLogEntry& e) {
  JsonWriter w;
  writeLogEntry(w, e, true);
  return QByteArray::fromStdString(w.str());  // one line, ended by a line feed
}

// The caller supplies the table, the version before, the changes and the link to the previous
// line; the rest is filled in here on a copy of the entry. `before` is used only when the list of
// changes turns out too long.
QByteArray newLogLine(TableLogEntry e, const QByteArray& before) {
  const QDateTime now = QDateTime::currentDateTime();
  // The conversion to a fixed offset is what puts the offset into the text: Qt's ISO format leaves
  // it out for a plain local time.
  e.time = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
  // Who changed the table: this process's user, unless the change is made for another
  // (the table's service records its caller, known from the kernel).
  if (e.uid < 0) {
    e.uid = static_cast<qint64>(::getuid());
    e.user = userName(::getuid());
  }
  e.host = QSysInfo::machineHostName();
  if (e.program.isEmpty()) e.program = QStringLiteral("Mirelka " MIRELKA_VERSION_STRING);
  // Computed here from the bytes that are about to be stored, replacing whatever the caller had
  // set, so that hash and table in one line agree.
  e.after = sha256Hex(e.table);
  QByteArray line = logLine(e);
  // One is taken off for the line feed, which does not count towards the limit. With no changes
  // listed there is nothing to shorten, and the line is returned as it is.
  if (line.size() - 1 <= TableLog::kMaxLineBytes || e.changes.empty()) return line;
  // Too many changes to list: the tables before and after say them all.
  e.changedRows = changedRowCount(e.changes);
  // Cleared after the count above was taken from it. The number of rows set there is also what
  // makes writeLogEntry add the table before.
  e.changes.clear();
  e.tableBefore = before;
  return logLine(e);
}

// Reads in chunks of 256 KiB and hands over each line as soon as its line feed is seen. A stop
// asked for by `visit` still returns true, so callers must keep their own reason for stopping.
// Lines before a bad one have already been visited when false comes back.
bool TableLog::read(const QString& logPath, bool withTables, const std::function<bool(TableLogEntry&&)>& visit,
                    QString* error, bool* missing) {
  TableFile file;
  if (!openLog(logPath, file, error, missing)) return false;
  // Holds the start of a line whose end has not been read yet, carried over from one chunk to the
  // next.
  QByteArray pending;
  qint64 offset = 0, lineNo = 0;
  std::vector<char> chunk(256 * 1024);
  for (;;) {
    qint64 got = 0;
    if (!readAt(file.descriptor(), chunk.data(), static_cast<qint64>(chunk.size()), offset, got)) {
      if (error) *error = QStringLiteral("Не удалось прочитать файл %1: %2").arg(logPath, systemErrorText(errno));
      return false;
    }
    if (got == 0) break;
    offset += got;
    pending.append(chunk.data(), static_cast<qsizetype>(got));
    qsizetype start = 0;
    for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
      ++lineNo;
      TableLogEntry entry;
      if (!parseLine(pending.mid(start, end - start), lineNo, withTables, entry, error)) return false;
      if (!visit(std::move(entry))) return true;
    }
    pending.remove(0, start);
    // Keeps a file without line feeds from being gathered whole in memory. The number is one
    // higher because the unfinished line has not been counted yet.
    if (pending.size() > kMaxLineBytes) {
      if (error) *error = QStringLiteral("строка %1 журнала %2 слишком длинна").arg(lineNo + 1).arg(logPath);
      return false;
    }
  }
  // A last line without its line feed is one being written now: it is not yet a record.
  return true;
}

// Reads blocks from the end backwards, so the cost follows the lines asked for and not the length
// of the log. The tables are decoded and checked; if a line fails, `lines` may already hold those
// before it.
bool TableLog::readLast(const QString& logPath, int count, std::vector<TableLogEntry>& lines, QString* error,
                        bool* missing, bool* systemError) {
  lines.clear();
  if (systemError) *systemError = false;
  TableFile file;
  bool absent = false;
  if (!openLog(logPath, file, error, &absent)) {
    if (missing) *missing = absent;
    if (systemError) *systemError = !absent && file.errorNumber() != EINVAL;  // EINVAL: no regular file
    return false;
  }
  if (missing) *missing = false;
  // Read backwards from the end until `count` whole lines are had (or the start).
  const qint64 size = file.status().st_size;
  qint64 from = size;
  QByteArray tail;
  // An upper bound on what is read: for one line, two times kMaxLineBytes, that is 8 MiB.
  const qint64 most = static_cast<qint64>(count + 1) * kMaxLineBytes;
  // One line feed more than `count` is needed, since the piece before the first one may be cut.
  // For two lines, "x\nA\nB\n" has three: the empty piece at the end and "x" are dropped below,
  // and A and B remain.
  while (from > 0 && tail.count('\n') <= count && size - from < most) {
    const qint64 step = qMin<qint64>(from, 256 * 1024);
    QByteArray block(static_cast<qsizetype>(step), Qt::Uninitialized);
    qint64 got = 0;
    const bool read = readAt(file.descriptor(), block.data(), step, from - step, got);
    if (!read || got != step) {
      const int e = read ? EIO : errno;  // a log that shrank while read is not read either
      if (error) *error = QStringLiteral("Не удалось прочитать файл %1: %2").arg(logPath, systemErrorText(e));
      if (systemError) *systemError = true;
      return false;
    }
    from -= step;
    tail.prepend(block);
  }
  QList<QByteArray> parts = tail.split('\n');
  parts.removeLast();  // after the last line feed: nothing, or a line still being written
  if (from > 0 && !parts.isEmpty()) parts.removeFirst();  // cut at its start
  // A block can bring in many short lines at once, so there may be more than `count`; the oldest
  // are passed over.
  const qsizetype first = qMax<qsizetype>(0, parts.size() - count);
  for (qsizetype i = first; i < parts.size(); ++i) {
    TableLogEntry entry;
    if (!parseLine(parts[i], i + 1, true, entry, error)) return false;
    lines.push_back(std::move(entry));
  }
  return true;
}

namespace {

// Walks the log's lines on intact chains up to the line `anchor` (to the end without one),
// noting the line that records the version `sha256`. False with the reason when the chains
// break first, the anchor is not reached, or the log cannot be read.
bool walkChain(const QString& logPath, const QString& sha256, const QString& anchor, qint64& versionLine,
               QString* error) {
  // Zero means that no line has the version; lines are numbered from 1.
  versionLine = 0;
  QString broken;
  qint64 last = 0;
  bool reached = false;
  LogChainCheck chain;
  QString readError;
  // Tables are not asked for, so the chain check covers versions and line hashes but not the lists
  // of changes.
  const bool read = TableLog::read(logPath, false, [&](TableLogEntry&& e) {
    broken = chain.next(e);
    if (!broken.isEmpty()) return false;
    last = e.line;
    // Tested before the anchor, so the anchor's own line can be the one found. With an anchor the
    // walk goes on and a later line of the same version replaces an earlier one; without one it
    // ends at the first.
    if (!sha256.isEmpty() && e.after == sha256) versionLine = e.line;
    if (!anchor.isEmpty() && e.lineSha256 == anchor) {
      reached = true;
      return false;
    }
    // Without an anchor, the first line of the version is enough.
    return anchor.isEmpty() ? versionLine == 0 : true;
  }, &readError);
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // The order matters: a walk stopped by a broken chain also returns true from read and has not
  // reached the anchor, so the break must be reported before the missing anchor.
  if (!read) return fail(readError);
  if (!broken.isEmpty()) return fail(QStringLiteral("журнал прерывается: %1").arg(broken));
  if (!anchor.isEmpty() && !reached)
    return fail(QStringLiteral("журнал переписан или обрезан после строки %1: строки, записанной при расчёте, в нём нет")
                    .arg(last));
  return true;
}

}  // namespace

// No version is sought, only the anchor. With an empty anchor the walk goes to the end, and the
// answer is whether the whole log is on intact chains.
bool TableLog::reaches(const QString& logPath, const QString& anchor, QString* error) {
  qint64 unused = 0;
  return walkChain(logPath, QString(), anchor, unused, error);
}

// Works in two passes: the first checks the chains without decoding tables and finds the line
// number, the second fetches the bytes of that line.
std::optional<QByteArray> TableLog::version(const QString& logPath, const QString& sha256, QString* error,
                                            const QString& anchor) {
  qint64 line = 0;
  if (!walkChain(logPath, sha256, anchor, line, error)) return std::nullopt;
  if (line == 0) {
    if (error) *error = QStringLiteral("в журнале нет версии %1").arg(sha256);
    return std::nullopt;
  }
  // The table is decoded only for the line that has the version.
  std::optional<QByteArray> bytes;
  QString readError;
  // This pass reads with tables, so parseLine proves the bytes against "after" before they arrive
  // here, and a table that fails its hash in an earlier line ends the pass with readError.
  TableLog::read(logPath, true, [&](TableLogEntry&& e) {
    if (e.line != line) return true;
    // Compared again because the log is opened anew and may have changed since the first pass. If
    // the line no longer has the version, or is gone, `bytes` stays empty and the message below
    // says so.
    if (e.after == sha256) bytes = std::move(e.table);
    return false;
  }, &readError);
  if (!bytes && error) *error = readError.isEmpty() ? QStringLiteral("журнал изменился во время чтения") : readError;
  return bytes;
}

// Compares the line with what was kept of the one before, then keeps this one's values whether or
// not a problem was found. Lines must come in the order of the log, and a new check needs a new
// object. Only the first problem of a line is told.
QString LogChainCheck::next(const TableLogEntry& e) {
  QString problem;
  // The first line given has nothing to be compared with, so a check may also begin in the middle
  // of a log.
  if (!first_) {
    // Versions are compared first, then the link by hash. A line without a link is accepted only
    // until some line has had one; from then on a missing link is a break.
    if (e.before != after_)
      problem = QStringLiteral("строка %1: её версия «до» не версия «после» строки %2 (строка удалена, вставлена или "
                               "изменена)")
                    .arg(e.line)
                    .arg(e.line - 1);
    else if (!e.previousLine.isEmpty() && e.previousLine != lineSha_)
      problem = QStringLiteral("строка %1: не продолжает строку %2 (строка %2 изменена, или между ними удалена или "
                               "вставлена строка)")
                    .arg(e.line)
                    .arg(e.line - 1);
    else if (e.previousLine.isEmpty() && chained_)
      problem = QStringLiteral("строка %1: нет ссылки на строку %2, хотя строки до неё связаны").arg(e.line).arg(e.line - 1);
  }
  // The changes a line records must be the difference of its table from the previous one's.
  std::optional<std::vector<ComponentRecord>> records;
  if (problem.isEmpty() && !e.table.isEmpty()) {
    records = ComponentTable::RecordsOf(e.table);
    // A line that records its table before instead of its changes is checked against it.
    const auto listed = [&]() -> bool {
      // records_ may be dereferenced here because the condition below calls this only when
      // records_ is set or changedRows is not negative, and the latter case takes the other
      // return.
      if (e.changedRows < 0) return tableChanges(*records_, *records) == e.changes;
      // Uses the line's own table before, so it works even when the previous line came without a
      // table.
      return changedRowCount(tableChanges(ComponentTable::RecordsOf(e.tableBefore), *records)) == e.changedRows;
    };
    // A line with no version before must list no changes. For others the list is compared only if
    // there is something to compare with; a first line in the middle of a log passes unchecked.
    if (e.before.isEmpty() ? !e.changes.empty() : (records_ || e.changedRows >= 0) && !listed())
      problem = e.before.isEmpty()
                    ? QStringLiteral("строка %1: первая версия таблицы, но записаны изменения").arg(e.line)
                    : QStringLiteral("строка %1: её список изменений не разница её таблицы и таблицы строки %2")
                          .arg(e.line)
                          .arg(e.line - 1);
  }
  first_ = false;
  after_ = e.after;
  lineSha_ = e.lineSha256;
  chained_ = chained_ || !e.previousLine.isEmpty();
  // Empty when this line had a problem or came without a table; the next line's list is then not
  // compared with a table that does not belong before it.
  records_ = std::move(records);
  return problem;
}

// Walks the log from its start and lets each match replace the one before, so the last remains.
// Changes are filed under the row's name after the change, so those made under another name do not
// match.
std::optional<TableLogEntry> TableLog::lastChangeOfK(const QString& logPath, int number, const QString& name) {
  std::optional<TableLogEntry> setter;
  read(logPath, false, [&](TableLogEntry&& e) {
    for (const TableChange& c : e.changes)
      if (c.number == number && c.name == name && (c.field == QStringLiteral("K") || c.field == QStringLiteral("строка"))) {
        // Moves away the entry whose changes are being walked, so the loop must end right here.
        setter = std::move(e);
        break;
      }
    return true;
  }, nullptr);
  return setter;
}

// Closing takes nothing back: if undo is needed, it must be called while the object lives.
TableLog::~TableLog() {
  if (fd_ >= 0) ::close(fd_);
}

// Use a fresh object for each append, since the descriptor and the size kept for undo describe
// just one.
bool TableLog::append(const QString& logPath, const QByteArray& lines, const struct stat& tableStatus, bool create,
                      QString* error) {
  path_ = logPath;
  const QByteArray name = logPath.toLocal8Bit();
  // `undone` is false when the cut back failed as well; the message then warns that the last line
  // tells of a version that was not written.
  const auto fail = [&](int e, bool undone = true) {
    if (error) {
      *error = QStringLiteral("Не удалось записать журнал изменений %1: %2").arg(logPath, systemErrorText(e));
      if (!undone) *error += QStringLiteral("; его последняя строка описывает версию, которая не была записана");
    }
    return false;
  };
  // Only the read and write bits are taken over: a table with mode 0755 gives a log with 0644.
  const mode_t mode = tableStatus.st_mode & 0666;
  if (!create) {
    fd_ = ::open(name.constData(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } else {
    // Made exclusively: a log that is there after all was not what the caller read.
    fd_ = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    // Remembered for undo, which removes a log made here instead of leaving an empty one.
    created_ = fd_ >= 0;
    if (created_) {
      // The log is kept like the table: its group and mode, whatever the umask.
      (void)::fchown(fd_, static_cast<uid_t>(-1), tableStatus.st_gid);
      (void)::fchmod(fd_, mode);
    }
  }
  if (fd_ < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(errno);
  // The open flags keep the call from waiting on a device or taking a terminal; anything that is
  // not a regular file is refused here, before a byte is written.
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // A line without its line feed at the end is an append that failed and could not be
  // taken back (the table's lock keeps every other writer out): it is cut off, so that it
  // never joins the next line.
  if (st.st_size > 0) {
    const qint64 span = qMin<qint64>(st.st_size, kMaxLineBytes);
    QByteArray tail(static_cast<qsizetype>(span), Qt::Uninitialized);
    qint64 got = 0;
    if (!readAt(fd_, tail.data(), span, st.st_size - span, got)) return fail(errno);
    if (got != span) return fail(EIO);
    if (!tail.endsWith('\n')) {
      const qsizetype feed = tail.lastIndexOf('\n');
      if (feed >= 0 || span == st.st_size) {
        // With 100 bytes read whole and the last line feed at 79, the new end is 100 - 100 + 79 +
        // 1 = 80. With no line feed in the whole file, feed is -1 and the end is 0.
        const qint64 end = st.st_size - span + feed + 1;
        if (::ftruncate(fd_, end) != 0) return fail(errno);
        st.st_size = end;
      }
    }
  }
  // Set after the cut and before the first write: undo returns to this size and does not bring the
  // cut piece back. Until this point undo has nothing to do and returns true.
  sizeBefore_ = st.st_size;
  qint64 done = 0;
  while (done < lines.size()) {
    const ssize_t n = ::write(fd_, lines.constData() + done, static_cast<size_t>(lines.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before undo runs, whose own calls may overwrite errno. A write of zero bytes sets no
      // errno and is reported as a full disk.
      const int e = n < 0 ? errno : ENOSPC;
      return fail(e, undo());
    }
    done += n;
  }
  // The line must be on the disk before the caller goes on to write the table; if that cannot be
  // assured, it is taken back like a failed write.
  if (::fsync(fd_) != 0) {
    const int e = errno;
    return fail(e, undo());
  }
  return true;
}

// Returns true when there is nothing to take back, so it may be called after an append that failed
// early or had already undone itself.
bool TableLog::undo() {
  if (fd_ < 0 || sizeBefore_ < 0) return true;
  const qint64 size = sizeBefore_;
  // Cleared before the attempt, so a later call does not cut the log a second time.
  sizeBefore_ = -1;
  // A new log is removed whole, so that the next save finds none and can create it exclusively.
  if (created_ && size == 0) return ::unlink(path_.toLocal8Bit().constData()) == 0;
  return ::ftruncate(fd_, size) == 0 && ::fsync(fd_) == 0;
}

}  // namespace mirelka
