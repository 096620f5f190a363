#pragma once

#include <QJsonObject>
#include <QString>

namespace mirelka {

// The installed component table (the one in the machine-wide folder, /var/lib/mirelka) is
// written by its service only, mirelka-tabled, running as the system user mirelka: the
// operators may read it, and change it through the service, which knows each caller from
// the kernel and lets the members of the group mirelka change it. This is the service's
// protocol and the clients' side of it.
//
// One request per connection, a JSON object sent whole (the client then shuts its side
// down), and one JSON object back:
//   {"request": "check"}                                   may this caller change the table?
//   {"request": "set", "expect": SHA256?, "rows": [{"number", "name", "K", "was"?}],
//    "remove": [{"number", "name"}]?}                    new K, and rows removed at once
//   {"request": "remove", "expect": SHA256?, "rows": [{"number", "name"}]}
//   {"request": "restore", "sha256": SHA256}               a version on the log's intact chain
// Rows are named by number and name together. The reply: {"ok": true, "user", "sha256",
// "rows": [...]} or {"ok": false, "error": the reason, "rows": [{"number", "name",
// "reason", and for a conflict "file" (K in the file), "setBy", "setAt", "line"}]}.
namespace tableservice {

// A request longer than this is refused unread; one not received whole within the time is
// dropped; a reply is at most this long.
constexpr qint64 kMaxRequestBytes = 256 * 1024;
constexpr int kRequestTimeoutMs = 10'000;
constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;
// The group whose members may change the installed table.
constexpr const char* kGroup = "mirelka";

// Where the clients find the service: MIRELKA_TABLE_SOCKET where it is set (tests, a
// service started by hand), else /run/mirelka/table.socket.
QString socketPath();

// The folder of the installed table: /var/lib/mirelka (as built), or, for a service started
// by hand on a folder of its own (the tests), MIRELKA_TABLE_FOLDER where MIRELKA_TABLE_SOCKET
// is set too. It only tells the clients where to read; the service writes its own folder.
QString installedFolder();

// Whether `tablePath` is the installed table, which only the service writes.
bool isInstalledTable(const QString& tablePath);

struct Reply {
  bool reached = false;  // false: no answer (error says why: no service, a timeout)
  QJsonObject body;
  QString error;
};

// Sends one request and waits for its answer (at most the request time and a little more).
Reply ask(const QJsonObject& request);

// The reply's refusal in one text for the operator: the reason and each row refused, a
// conflict with the value in the file and who set it when.
QString refusalText(const QJsonObject& reply);

}  // namespace tableservice
}  // namespace mirelka
