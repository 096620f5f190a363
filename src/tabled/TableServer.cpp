/*
 * Decides whether a caller may change the component table and carries out one JSON request against
 * it. identify turns a uid into a Caller, and a refusal in it makes answer turn down every known
 * kind of request. answer then checks the folder; a check ends there, a restore goes to Restore,
 * and set and remove share one Update callback. That callback first gathers the faulty rows and
 * alters the records only when there are none, so a request is applied whole or not at all.
 */
#include "tabled/TableServer.h"

#include "components/ComponentLog.h"
#include "components/ComponentTable.h"
#include "components/TableService.h"
#include "platform/Fingerprint.h"
#include "platform/SystemError.h"

#include "mirelka_version.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <climits>
#include <cmath>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mirelka::tabled {

namespace {

// The most rows one request may name: more than any table of components holds.
constexpr qsizetype kMaxRows = 20'000;

QByteArray reply(const QJsonObject& body) { return QJsonDocument(body).toJson(QJsonDocument::Compact) + '\n'; }

QJsonObject refused(const QString& why, const QJsonArray& rows = {}) {
  QJsonObject o{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
  if (!rows.isEmpty()) o.insert(QStringLiteral("rows"), rows);
  return o;
}

// K as the file holds it: what "the same value" means.
QString coefText(double coef) {
  // Both sides of a comparison go through the same formatting, so two doubles that give the same
  // cell text count as equal even when their bits differ.
  ComponentRecord r;
  r.coef = coef;
  return recordCells(r).at(3);
}

// A row the request names: its number and name, both checked for their type.
struct Named {
  int number = 0;
  QString name;
  double coef = 0;
  // Tells a request without "was" from one where it is 0; without "was" the row skips the conflict
  // test in answer.
  bool hasWas = false;
  double was = 0;
};

// Returns an empty string on success, otherwise the reason. Rows are appended as they are checked,
// so after a failure the vector may hold the ones before the fault and must not be used.
QString readRows(const QJsonObject& request, const char16_t* key, bool withK, std::vector<Named>& rows,
                 bool optional = false) {
  const QJsonValue value = request.value(QStringView(key));
  // Only an absent key is let through here: a JSON null is not undefined and is refused below as
  // no list. An optional list may also be empty.
  if (optional && value.isUndefined()) return {};
  if (!value.isArray()) return QStringLiteral("в запросе нет списка строк");
  const QJsonArray array = value.toArray();
  if (array.isEmpty() && !optional) return QStringLiteral("запрос не называет ни одной строки");
  if (array.size() > kMaxRows) return QStringLiteral("запрос называет больше %1 строк").arg(kMaxRows);
  for (const QJsonValue& v : array) {
    if (!v.isObject()) return QStringLiteral("строка запроса не является объектом");
    const QJsonObject o = v.toObject();
    Named n;
    const double number = o.value(u"number").toDouble(std::nan(""));
    // 3.0 passes as 3, while 3.5 differs from its floor and is refused. The range must be tested
    // before the cast, because converting a double outside int's range is undefined.
    if (!o.value(u"number").isDouble() || number != std::floor(number) || number < INT_MIN || number > INT_MAX)
      return QStringLiteral("номер строки не является целым числом");
    n.number = static_cast<int>(number);
    if (!o.value(u"name").isString()) return QStringLiteral("у строки %1 нет имени").arg(n.number);
    n.name = o.value(u"name").toString();
    if (withK) {
      n.coef = o.value(u"K").toDouble(std::nan(""));
      if (!o.value(u"K").isDouble() || !std::isfinite(n.coef) || n.coef <= 0)
        return QStringLiteral("K строки %1 не является конечным числом больше 0").arg(n.number);
      if (o.contains(u"was")) {
        n.hasWas = true;
        n.was = o.value(u"was").toDouble(std::nan(""));
        if (!o.value(u"was").isDouble()) return QStringLiteral("прежний K строки %1 не является числом").arg(n.number);
      }
    }
    rows.push_back(n);
  }
  return {};
}

// The record a request's row names: the one of that number and name, or −1 with the reason.
int findRow(const std::vector<ComponentRecord>& records, const Named& n, QString& why) {
  // The scan goes on after a hit: a second row with the same number and name makes the request
  // ambiguous, and it is refused rather than applied to the first.
  int found = -1;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].id != n.number || records[i].name != n.name) continue;
    if (found >= 0) {
      why = QStringLiteral("в таблице несколько строк с этим номером и именем");
      return -1;
    }
    found = static_cast<int>(i);
  }
  if (found < 0) why = QStringLiteral("в таблице нет строки с этим номером и именем");
  return found;
}

QJsonObject rowObject(const Named& n) {
  return {{QStringLiteral("number"), n.number}, {QStringLiteral("name"), n.name}};
}

// Who set the K now in the file of the row: the last line of the log that changed it (or
// added the row).
void whoSet(const QString& logPath, int number, const QString& name, QJsonObject& row) {
  // With no such entry in the log the row stays as it is, and the reply simply lacks these three
  // fields.
  const std::optional<TableLogEntry> setter = TableLog::lastChangeOfK(logPath, number, name);
  if (!setter) return;
  row.insert(QStringLiteral("setBy"), setter->user);
  row.insert(QStringLiteral("setAt"), setter->time);
  row.insert(QStringLiteral("line"), setter->line);
}

}  // namespace

Caller identify(uid_t uid, const QString& group) {
  Caller caller;
  caller.uid = uid;
  // The strings of the passwd entry lie in this buffer, so it must live as long as they are read.
  // The call returns its error code directly; a missing user is code 0 with a null result.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* user = nullptr;
  // A database that could not be read is told as such, never taken for a user not there.
  if (const int e = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user); e != 0) {
    caller.refusal = QStringLiteral("не удалось прочитать базу пользователей системы: %1").arg(systemErrorText(e));
    return caller;
  }
  if (!user) {
    caller.refusal = QStringLiteral("пользователя с uid %1 нет в базе пользователей системы").arg(uid);
    return caller;
  }
  caller.user = QString::fromLocal8Bit(user->pw_name);
  const gid_t primary = user->pw_gid;
  const QByteArray userName = user->pw_name;
  std::vector<char> groupBuffer(65536);
  struct group groupEntry {};
  struct group* found = nullptr;
  const QByteArray groupName = group.toLocal8Bit();
  if (const int e = ::getgrnam_r(groupName.constData(), &groupEntry, groupBuffer.data(), groupBuffer.size(), &found);
      e != 0) {
    caller.refusal = QStringLiteral("не удалось прочитать базу групп системы: %1").arg(systemErrorText(e));
    return caller;
  }
  if (!found) {
    caller.refusal = QStringLiteral("группы %1 нет в системе").arg(group);
    return caller;
  }
  const gid_t wanted = found->gr_gid;
  // The groups of the user as the group database says now (not the caller's process's).
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // count goes in as the room available and comes back as the number of groups. For a user in 100
  // groups the first call fails with 100, the vector grows from 64 to 100 and the second call
  // succeeds. A count that does not grow ends the loop, which would otherwise repeat forever.
  while (::getgrouplist(userName.constData(), primary, groups.data(), &count) < 0) {
    if (count <= static_cast<int>(groups.size()) || count > 65536) {
      // No sensible answer: only what was filled in is looked at.
      count = static_cast<int>(groups.size());
      break;
    }
    groups.resize(static_cast<std::size_t>(count));
  }
  // Cuts off the unused tail: with 5 groups in 64 places the other 59 are zeros and would match a
  // group whose gid is 0.
  groups.resize(static_cast<std::size_t>(qBound(0, count, static_cast<int>(groups.size()))));
  // The list includes the primary group, so a user who has the group only as primary is a member
  // too. Returning with refusal still empty is what grants the right.
  for (gid_t g : groups)
    if (g == wanted) return caller;
  caller.refusal = QStringLiteral("пользователь %1 не входит в группу %2")
                       .arg(caller.user, group);
  return caller;
}

QByteArray refusal(const QString& why) { return reply(refused(why)); }

QByteArray answer(const Service& service, const Caller& caller, const QByteArray& request) {
  QJsonParseError parsed{};
  const QJsonDocument document = QJsonDocument::fromJson(request, &parsed);
  if (parsed.error != QJsonParseError::NoError || !document.isObject())
    return reply(refused(QStringLiteral("запрос не является объектом JSON")));
  const QJsonObject o = document.object();
  // A missing or non-string "request" becomes an empty kind and is refused as unknown.
  const QString kind = o.value(u"request").toString();
  if (kind != u"check" && kind != u"set" && kind != u"remove" && kind != u"restore")
    return reply(refused(QStringLiteral("неизвестный запрос «%1»").arg(kind)));
  if (!caller.refusal.isEmpty()) return reply(refused(caller.refusal));

  // The folder must be the service's own: one the administrator gave to someone else is not
  // written (its files could not keep their owner, and others may write there).
  const QString path = QDir(service.folder).filePath(QString::fromUtf16(ComponentTable::kFileName));
  struct stat folder {};
  if (::stat(QFile::encodeName(service.folder).constData(), &folder) != 0)
    return reply(refused(QStringLiteral("папка %1 недоступна: %2").arg(service.folder, systemErrorText(errno))));
  if (folder.st_uid != ::geteuid())
    return reply(refused(QStringLiteral("папка %1 не принадлежит службе таблицы компонентов (её владелец — uid %2)")
                             .arg(service.folder)
                             .arg(folder.st_uid)));
  // A positive check means that both the membership and the folder's owner have passed; the table
  // itself has not been opened.
  if (kind == u"check") return reply({{QStringLiteral("ok"), true}, {QStringLiteral("user"), caller.user}});

  ComponentTable table;
  table.setSourcePath(path);
  // The identity comes from caller, never from a field of the request.
  table.actor = {static_cast<qint64>(caller.uid), caller.user,
                 QStringLiteral("mirelka-tabled " MIRELKA_VERSION_STRING)};
  QJsonArray rows;
  if (kind == u"restore") {
    // A restore does not look at "expect", and its successful reply carries an empty list of rows.
    const QString sha = o.value(u"sha256").toString();
    if (!isSha256Text(sha)) return reply(refused(QStringLiteral("версия не является SHA-256 из 64 шестнадцатеричных цифр")));
    if (!table.Restore(sha)) return reply(refused(table.lastError));
  } else {
    // A set may remove rows in the same change (the dialog's K edits and Delete, saved at
    // once); a remove removes only.
    std::vector<Named> named, removed;
    // The same key "rows" means different things: for set, rows with a new K; for remove, rows to
    // drop, whose K is not read.
    if (const QString why = kind == u"set" ? readRows(o, u"rows", true, named) : readRows(o, u"rows", false, removed);
        !why.isEmpty())
      return reply(refused(why));
    if (kind == u"set") {
      if (const QString why = readRows(o, u"remove", false, removed, true); !why.isEmpty()) return reply(refused(why));
    }
    // readRows limits each list by itself, so 12000 edits with 9000 removals would pass there;
    // together they make 21000 and are refused.
    if (named.size() + removed.size() > static_cast<std::size_t>(kMaxRows))
      return reply(refused(QStringLiteral("запрос называет больше %1 строк").arg(kMaxRows)));
    const QString expect = o.value(u"expect").toString();
    // Without "expect" the string stays empty and the callback skips the version test.
    if (o.contains(u"expect") && !isSha256Text(expect))
      return reply(refused(QStringLiteral("ожидаемая версия не является SHA-256 из 64 шестнадцатеричных цифр")));
    QJsonArray refusedRows;
    // An empty string from the callback accepts the change and a text refuses it. The version is
    // compared in here, against the records about to be changed.
    const bool done = table.Update([&](std::vector<ComponentRecord>& records, const QString& sha256) {
      if (!expect.isEmpty() && sha256 != expect)
        return QStringLiteral("таблица уже не версия %1: её SHA-256 теперь %2").arg(expect, sha256);
      // at runs parallel to named and gone to removed, with -1 for a row not found. The indexes
      // are used only once refusedRows is known to be empty, so no -1 reaches records.
      std::vector<int> at, gone;
      for (const Named& n : removed) {
        QString why;
        const int i = findRow(records, n, why);
        gone.push_back(i);
        if (i < 0) {
          QJsonObject row = rowObject(n);
          row.insert(QStringLiteral("reason"), why);
          refusedRows.append(row);
        }
      }
      for (const Named& n : named) {
        QString why;
        const int i = findRow(records, n, why);
        at.push_back(i);
        QJsonObject row = rowObject(n);
        if (i < 0) {
          row.insert(QStringLiteral("reason"), why);
          refusedRows.append(row);
          continue;
        }
        const ComponentRecord& r = records[static_cast<std::size_t>(i)];
        // A conflict: another operator changed this K since the caller read it.
        if (n.hasWas && coefText(r.coef) != coefText(n.was) && coefText(r.coef) != coefText(n.coef)) {
          row.insert(QStringLiteral("reason"), QStringLiteral("K изменён другим пользователем: в файле %1, прочитано %2")
                                                   .arg(coefText(r.coef), coefText(n.was)));
          row.insert(QStringLiteral("file"), r.coef);
          whoSet(tableLogPath(path), n.number, n.name, row);
          refusedRows.append(row);
        }
      }
      if (!refusedRows.isEmpty()) return QStringLiteral("изменение отклонено");
      // The edits come before the removals because the indexes in at refer to the records in their
      // original positions.
      for (std::size_t k = 0; k < named.size(); ++k) {
        ComponentRecord& r = records[static_cast<std::size_t>(at[k])];
        QJsonObject row = rowObject(named[k]);
        row.insert(QStringLiteral("old"), r.coef);
        row.insert(QStringLiteral("K"), named[k].coef);
        rows.append(row);
        r.coef = named[k].coef;
      }
      if (!removed.empty()) {
        // Marking first keeps the indexes in gone valid and drops a row named twice only once: of
        // four records with gone {2, 0}, records 1 and 3 stay, in their order.
        std::vector<bool> drop(records.size(), false);
        for (std::size_t k = 0; k < removed.size(); ++k) {
          drop[static_cast<std::size_t>(gone[k])] = true;
          QJsonObject row = rowObject(removed[k]);
          row.insert(QStringLiteral("removed"), true);
          rows.append(row);
        }
        std::vector<ComponentRecord> kept;
        for (std::size_t i = 0; i < records.size(); ++i)
          if (!drop[i]) kept.push_back(std::move(records[i]));
        records = std::move(kept);
      }
      return QString();
    });
    // When the failure is not about single rows, such as a version mismatch, refusedRows is empty
    // and the reply has no "rows".
    if (!done) return reply(refused(table.lastError, refusedRows));
  }
  return reply({{QStringLiteral("ok"), true},
                {QStringLiteral("user"), caller.user},
                {QStringLiteral("sha256"), table.fingerprint.sha256},
                {QStringLiteral("rows"), rows}});
}

}  // namespace mirelka::tabled
