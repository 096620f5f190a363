#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace mirelka::tabled {

// What the service is: the folder of the table it writes and the group whose members may
// change it.
struct Service {
  QString folder;
  QString group;
};

// The caller as the kernel names it (SO_PEERCRED) and the databases of users and groups
// say now: its name, or why it may not change the table.
struct Caller {
  uid_t uid = 0;
  QString user;
  QString refusal;  // empty: a member of the group
};
Caller identify(uid_t uid, const QString& group);

// One request, read whole, answered: the reply's bytes (a JSON object). Nothing the caller
// sends names who it is; the change is recorded as the caller's.
QByteArray answer(const Service& service, const Caller& caller, const QByteArray& request);

// The reply to a request that could not be read (too long, too slow).
QByteArray refusal(const QString& why);

}  // namespace mirelka::tabled
