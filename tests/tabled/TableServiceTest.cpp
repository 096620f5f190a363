// The installed table's service, mirelka-tabled, as a real process on a socket of its own:
// what a member of the group may change and how it is recorded, and the hostile requests it
// must refuse without touching the table (malformed, oversized, slow, naming rows that are
// not there, from a caller outside the group or without a name). The tests that need other
// users of the system create them, and are skipped without root.
#include "components/ComponentLog.h"
#include "components/ComponentTable.h"
#include "components/TableFile.h"
#include "components/TableService.h"
#include "platform/Fingerprint.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/types.h>

#include <cstring>
#include <memory>

using namespace mirelka;
using test::readAll;
using test::ScopedEnv;
using test::TempDir;

namespace {

QByteArray tenRows() { return test::tenComponents(); }

QString myName() {
  const passwd* p = ::getpwuid(::getuid());
  return p ? QString::fromLocal8Bit(p->pw_name) : QString();
}

QString myGroup() {
  const group* g = ::getgrgid(::getgid());
  return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

// Sends raw bytes as a client and returns the reply's bytes; `pauseMs` between bytes makes
// a slow client.
QByteArray rawRequest(const QString& socket, const QByteArray& bytes, int pauseMs = 0) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(socket);
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  if (pauseMs == 0) {
    (void)::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
  } else {
    for (char c : bytes) {
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
      QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
  }
  ::shutdown(fd, SHUT_WR);
  QByteArray reply;
  char chunk[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30'000) <= 0) break;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    reply.append(chunk, n);
  }
  ::close(fd);
  return reply;
}

// The same bytes sent by a process of another user (root only), as the service meets its
// callers in use. The child does nothing but system calls between fork and _exit.
QByteArray rawRequestAs(uid_t uid, gid_t gid, const QString& socket, const QByteArray& bytes) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(socket);
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
  int pipe[2];
  if (::pipe(pipe) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    (void)::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
      if (::write(pipe[1], chunk, static_cast<size_t>(n)) != n) ::_exit(5);
    ::_exit(0);
  }
  ::close(pipe[1]);
  QByteArray reply;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;) reply.append(chunk, n);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return reply;
}

QJsonObject setRow(int number, const QString& name, double k) {
  return {{QStringLiteral("request"), QStringLiteral("set")},
          {QStringLiteral("rows"), QJsonArray{QJsonObject{{QStringLiteral("number"), number},
                                                          {QStringLiteral("name"), name},
                                                          {QStringLiteral("K"), k}}}}};
}

class TableServiceTest : public ::testing::Test {
 protected:
  TableServiceTest() {
    EXPECT_TRUE(QDir().mkpath(folder()));
    dir.write(QStringLiteral("table/CompsTable.csv"), tenRows());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  }
  ~TableServiceTest() override {
    if (service) {
      service->terminate();
      service->waitForFinished(5000);
    }
  }
  QString folder() const { return dir.file(QStringLiteral("table")); }
  QString table() const { return dir.file(QStringLiteral("table/CompsTable.csv")); }
  QString log() const { return dir.file(QStringLiteral("table/CompsTable.log")); }
  QString socket() const { return dir.file(QStringLiteral("table.socket")); }

  // Starts the service for the members of `group` (by default this process's own group),
  // through the program `before` where given. `activated`: started by `before`
  // (systemd-socket-activate) on its socket, given no --socket of its own, so that it serves
  // only what it was handed.
  void start(const QString& group = myGroup(), const QStringList& before = {}, bool activated = false) {
    service = std::make_unique<QProcess>();
    service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {QStringLiteral("--folder"), folder(), QStringLiteral("--group"), group};
    if (!activated) args = QStringList{QStringLiteral("--socket"), socket()} + args;
    if (before.isEmpty()) service->start(QStringLiteral(MIRELKA_TABLED_PROGRAM), args);
    else service->start(before.first(), before.mid(1) + QStringList{QStringLiteral(MIRELKA_TABLED_PROGRAM)} + args);
    ASSERT_TRUE(service->waitForStarted());
    for (int i = 0; i < 500 && !QFile::exists(socket()); ++i) QThread::msleep(10);
    ASSERT_TRUE(QFile::exists(socket()));
    // The activator binds the socket's name before it listens (the service itself renames a
    // listening socket into place): a request in between would be refused. Wait for the
    // kernel to list it as listening, without connecting (which would start the service).
    if (!activated) return;
    bool listening = false;
    for (int i = 0; i < 500 && !(listening = isListening(socket())); ++i) QThread::msleep(10);
    ASSERT_TRUE(listening);
  }
  // Whether /proc/net/unix lists a socket bound at `path` that accepts connections.
  static bool isListening(const QString& path) {
    QFile sockets(QStringLiteral("/proc/net/unix"));
    if (!sockets.open(QIODevice::ReadOnly)) return true;  // cannot tell: go on as before
    for (const QByteArray& line : sockets.readAll().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      // Num RefCount Protocol Flags Type St Inode Path; flag 0x10000: __SO_ACCEPTCON.
      if (fields.size() >= 8 && fields[7] == QFile::encodeName(path) && (fields[3].toUInt(nullptr, 16) & 0x10000))
        return true;
    }
    return false;
  }
  QJsonObject ask(const QJsonObject& request) {
    const tableservice::Reply reply = tableservice::ask(request);
    EXPECT_TRUE(reply.reached) << reply.error.toStdString();
    return reply.body;
  }
  std::vector<TableLogEntry> logLines() const {
    std::vector<TableLogEntry> lines;
    TableLog::read(log(), false, [&](TableLogEntry&& e) {
      lines.push_back(std::move(e));
      return true;
    }, nullptr);
    return lines;
  }
  // The command line as another process, with the environment given.
  int cli(const QStringList& args, const QStringList& env = {}, QString* err = nullptr,
          const QStringList& before = {}) const {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("PUBLIC"));
    e.insert(QStringLiteral("MIRELKA_TABLE_SOCKET"), socket());
    e.insert(QStringLiteral("MIRELKA_TABLE_FOLDER"), folder());
    for (const QString& kv : env) e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(e);
    if (before.isEmpty()) p.start(QStringLiteral(MIRELKA_CLI_PROGRAM), QStringList{QStringLiteral("components")} + args);
    else p.start(before.first(), before.mid(1) + QStringList{QStringLiteral(MIRELKA_CLI_PROGRAM), QStringLiteral("components")} + args);
    EXPECT_TRUE(p.waitForFinished(60'000));
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  }

  TempDir dir;
  std::unique_ptr<QProcess> service;
  ScopedEnv socketEnv{"MIRELKA_TABLE_SOCKET", QFile::encodeName(socket())};
  ScopedEnv folderEnv{"MIRELKA_TABLE_FOLDER", QFile::encodeName(folder())};
  ScopedEnv publicEnv{"PUBLIC", std::nullopt};
};

// A member changes K, removes a row and restores a version; each change is logged as the
// caller (the kernel's uid, named from the password database) by the service, whatever the
// caller's environment says.
TEST_F(TableServiceTest, AMemberChangesTheTableAndIsRecordedAsThemselves) {
  start();
  const QJsonObject set = ask(setRow(2, QStringLiteral("компонент2"), 1.95));
  ASSERT_TRUE(set.value(u"ok").toBool()) << QJsonDocument(set).toJson().toStdString();
  EXPECT_EQ(set.value(u"user").toString(), myName());
  EXPECT_EQ(set.value(u"sha256").toString(), sha256Hex(readAll(table())));
  EXPECT_TRUE(readAll(table()).contains("2;компонент2;---;1,950000;0") ||
              readAll(table()).contains(test::cp1251(QStringLiteral("2;компонент2;---;1,950000;0"))));
  const QString firstVersion = logLines().front().after;

  // The command line goes through the service for this table; USER and LOGNAME lie.
  QString err;
  ASSERT_EQ(cli({QStringLiteral("set"), QStringLiteral("компонент3"), QStringLiteral("2,5")},
                {QStringLiteral("USER=mallory"), QStringLiteral("LOGNAME=mallory")}, &err),
            0)
      << err.toStdString();
  const QJsonObject removed = ask({{QStringLiteral("request"), QStringLiteral("remove")},
                                   {QStringLiteral("rows"), QJsonArray{QJsonObject{{QStringLiteral("number"), 10},
                                                                                   {QStringLiteral("name"), QStringLiteral("компонент10")}}}}});
  ASSERT_TRUE(removed.value(u"ok").toBool()) << QJsonDocument(removed).toJson().toStdString();
  ComponentTable t;
  t.setSourcePath(table());
  ASSERT_TRUE(t.Load());
  ASSERT_EQ(t.records.size(), 9u);
  EXPECT_DOUBLE_EQ(t.records[1].coef, 1.95);
  EXPECT_DOUBLE_EQ(t.records[2].coef, 2.5);

  std::vector<TableLogEntry> lines = logLines();
  ASSERT_EQ(lines.size(), 4u);  // the version found on disk, then the three changes
  for (const TableLogEntry& e : lines) {
    EXPECT_EQ(e.user, myName());
    EXPECT_EQ(e.uid, static_cast<qint64>(::getuid()));
    EXPECT_TRUE(e.program.startsWith(QStringLiteral("mirelka-tabled "))) << e.program.toStdString();
  }
  ASSERT_EQ(cli({QStringLiteral("restore"), firstVersion}, {}, &err), 0) << err.toStdString();
  EXPECT_EQ(sha256Hex(readAll(table())), firstVersion);
  EXPECT_EQ(cli({QStringLiteral("log")}), 0);
}

// Started by its socket as systemd starts it (the listening socket handed over as
// descriptor 3, LISTEN_PID and LISTEN_FDS set): the same service on the socket it was given.
TEST_F(TableServiceTest, StartedByItsSocketItServesTheSameRequests) {
  const QString activate = QStandardPaths::findExecutable(QStringLiteral("systemd-socket-activate"));
  if (activate.isEmpty()) GTEST_SKIP() << "systemd-socket-activate (systemd) is not installed";
  start(myGroup(), {activate, QStringLiteral("-l"), socket()}, true);
  const QJsonObject set = ask(setRow(3, QStringLiteral("компонент3"), 2.5));
  EXPECT_TRUE(set.value(u"ok").toBool()) << QJsonDocument(set).toJson().toStdString();
  EXPECT_EQ(set.value(u"sha256").toString(), sha256Hex(readAll(table())));
  EXPECT_TRUE(ask(setRow(4, QStringLiteral("компонент4"), 2.5)).value(u"ok").toBool());  // the same process, again
}

// Every request the service must refuse, each answered with its reason, the table and its
// log untouched, and the service still serving the next.
TEST_F(TableServiceTest, HostileRequestsAreRefusedAndChangeNothing) {
  start();
  ASSERT_TRUE(ask(setRow(1, QStringLiteral("компонент1"), 1.5)).value(u"ok").toBool());
  const QByteArray tableBefore = readAll(table()), logBefore = readAll(log());
  const QString version = sha256Hex(tableBefore);
  struct Case {
    const char* what;
    QByteArray request;
    const char* reason;  // a part of the refusal
  };
  const QByteArray huge = "{\"request\":\"set\",\"rows\":[" + QByteArray(300 * 1024, ' ') + "]}";
  const Case cases[] = {
      {"no JSON", "K=5", "не является объектом JSON"},
      {"an array", "[1,2]", "не является объектом JSON"},
      {"an unknown request", R"({"request":"chown","path":"/etc/passwd"})", "неизвестный запрос"},
      {"no rows", R"({"request":"set"})", "нет списка строк"},
      {"an empty list", R"({"request":"set","rows":[]})", "ни одной строки"},
      {"a number as text", R"({"request":"set","rows":[{"number":"2","name":"компонент2","K":2}]})", "не является целым"},
      {"a fraction", R"({"request":"set","rows":[{"number":2.5,"name":"компонент2","K":2}]})", "не является целым"},
      {"K below 0", R"({"request":"set","rows":[{"number":2,"name":"компонент2","K":-1}]})", "больше 0"},
      {"K as text", R"({"request":"set","rows":[{"number":2,"name":"компонент2","K":"1e999"}]})", "больше 0"},
      {"a row not there", R"({"request":"set","rows":[{"number":42,"name":"компонент42","K":2}]})", "нет строки"},
      {"a name not of that row", R"({"request":"remove","rows":[{"number":2,"name":"компонент3"}]})", "нет строки"},
      {"one good row and one bad", R"({"request":"set","rows":[{"number":2,"name":"компонент2","K":2},{"number":99,"name":"x","K":2}]})", "нет строки"},
      {"another version", QByteArray(R"({"request":"set","expect":")") + QByteArray(64, 'a') + R"(","rows":[{"number":2,"name":"компонент2","K":2}]})", "уже не версия"},
      {"a version as a path", R"({"request":"restore","sha256":"../../etc/shadow"})", "SHA-256"},
      {"a version never logged", QByteArray(R"({"request":"restore","sha256":")") + QByteArray(64, 'b') + "\"}", ""},
      {"a user named by the caller", R"({"request":"set","user":"root","uid":0,"rows":[{"number":42,"name":"x","K":2}]})", "нет строки"},
      {"oversized", huge, "длиннее"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray bytes = rawRequest(socket(), c.request);
    const QJsonObject reply = QJsonDocument::fromJson(bytes).object();
    EXPECT_FALSE(reply.value(u"ok").toBool(true)) << bytes.toStdString();
    EXPECT_FALSE(reply.value(u"error").toString().isEmpty()) << bytes.toStdString();
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QString::fromUtf8(c.reason))) << bytes.toStdString();
    EXPECT_EQ(readAll(table()), tableBefore);
    EXPECT_EQ(readAll(log()), logBefore);
  }
  // Still serving, and the version it was asked to expect is the one there.
  QJsonObject good = setRow(2, QStringLiteral("компонент2"), 2);
  good.insert(QStringLiteral("expect"), version);
  EXPECT_TRUE(ask(good).value(u"ok").toBool());
}

// A client sending its request a byte at a time is cut off at the time limit, with the
// reason; the service then serves the next.
TEST_F(TableServiceTest, ASlowRequestIsDroppedAtTheTimeLimit) {
  start();
  const QByteArray slow = QJsonDocument(setRow(2, QStringLiteral("компонент2"), 2)).toJson(QJsonDocument::Compact);
  const QByteArray bytes = rawRequest(socket(), slow, 200);  // 60-odd bytes at 5 a second: over 10 s
  EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("не получен целиком"))) << bytes.toStdString();
  EXPECT_EQ(readAll(table()), tenRows());
  EXPECT_TRUE(ask(setRow(2, QStringLiteral("компонент2"), 2)).value(u"ok").toBool());
}

// A caller outside the group may ask whether it may change the table, and is told why not;
// every change it asks for is refused, and the command line says the reason.
TEST_F(TableServiceTest, ACallerOutsideTheGroupIsRefusedWithTheReason) {
  if (::getgid() == 65534) GTEST_SKIP() << "this process runs in the group nogroup";
  start(QStringLiteral("nogroup"));
  const QJsonObject check = ask({{QStringLiteral("request"), QStringLiteral("check")}});
  EXPECT_FALSE(check.value(u"ok").toBool(true));
  EXPECT_TRUE(check.value(u"error").toString().contains(QStringLiteral("не входит в группу nogroup")));
  EXPECT_FALSE(ask(setRow(2, QStringLiteral("компонент2"), 2)).value(u"ok").toBool(true));
  QString err;
  EXPECT_EQ(cli({QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")}, {}, &err), 1);
  EXPECT_TRUE(err.contains(QStringLiteral("не входит в группу nogroup"))) << err.toStdString();
  EXPECT_EQ(readAll(table()), tenRows());
  EXPECT_FALSE(QFile::exists(log()));
}

// What lies in the service's folder is not trusted either: a pipe at the table's name is
// refused at once (no read waits on it), and links at the lock's or the temporary file's
// name are never written through.
TEST_F(TableServiceTest, NoRegularFileOrALinkInTheFolderIsNeverWrittenThrough) {
  start();
  const QByteArray outside = "outside, untouched\n";
  const QString target = dir.write(QStringLiteral("outside.txt"), outside);
  // A link at the temporary file's name: removed as a save's leftover, never followed.
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(tableTemporaryPath(table())).constData()), 0);
  const QJsonObject saved = ask(setRow(2, QStringLiteral("компонент2"), 2));
  EXPECT_TRUE(saved.value(u"ok").toBool()) << QJsonDocument(saved).toJson().toStdString();
  EXPECT_EQ(readAll(target), outside);
  const QByteArray afterSave = readAll(table());
  // A link at the lock file's name: refused.
  ASSERT_TRUE(QFile::remove(tableLockPath(table())));
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(tableLockPath(table())).constData()), 0);
  QJsonObject reply = ask(setRow(3, QStringLiteral("компонент3"), 2));
  EXPECT_FALSE(reply.value(u"ok").toBool(true));
  EXPECT_TRUE(reply.value(u"error").toString().contains(tableLockPath(table()))) << reply.value(u"error").toString().toStdString();
  EXPECT_EQ(readAll(target), outside);
  EXPECT_EQ(readAll(table()), afterSave);
  ASSERT_TRUE(QFile::remove(tableLockPath(table())));
  // A pipe at the table's name: refused as no regular file, without waiting on it.
  ASSERT_TRUE(QFile::rename(table(), table() + QStringLiteral(".kept")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(table()).constData(), 0644), 0);
  reply = ask(setRow(3, QStringLiteral("компонент3"), 2));
  EXPECT_FALSE(reply.value(u"ok").toBool(true));
  EXPECT_TRUE(reply.value(u"error").toString().contains(QStringLiteral("не является обычным файлом")))
      << reply.value(u"error").toString().toStdString();
}

// Two operators who read the same K: the second's change is refused for that row with the
// value in the file and who set it, when, at which log line.
TEST_F(TableServiceTest, AConflictNamesTheValueInTheFileAndWhoSetIt) {
  start();
  QJsonObject first = setRow(4, QStringLiteral("компонент4"), 2);
  ASSERT_TRUE(ask(first).value(u"ok").toBool());
  QJsonObject second = setRow(4, QStringLiteral("компонент4"), 3);
  QJsonArray rows = second.value(u"rows").toArray();
  QJsonObject row = rows[0].toObject();
  row.insert(QStringLiteral("was"), 1.0);
  rows[0] = row;
  second.insert(QStringLiteral("rows"), rows);
  const QJsonObject reply = ask(second);
  EXPECT_FALSE(reply.value(u"ok").toBool(true));
  const QJsonObject refused = reply.value(u"rows").toArray().first().toObject();
  EXPECT_EQ(refused.value(u"number").toInt(), 4);
  EXPECT_DOUBLE_EQ(refused.value(u"file").toDouble(), 2.0);
  EXPECT_EQ(refused.value(u"setBy").toString(), myName());
  EXPECT_EQ(refused.value(u"line").toInt(), 2);
  EXPECT_FALSE(refused.value(u"setAt").toString().isEmpty());
  EXPECT_TRUE(tableservice::refusalText(reply).contains(QStringLiteral("в файле 2,000000")))
      << tableservice::refusalText(reply).toStdString();
  // The same K written by both is no conflict.
  row.insert(QStringLiteral("K"), 2.0);
  rows[0] = row;
  second.insert(QStringLiteral("rows"), rows);
  EXPECT_TRUE(ask(second).value(u"ok").toBool());
}

// ---- Users of the system (root only: the test creates them) ------------------------------

class SystemUsers {
 public:
  SystemUsers() {
    group_ = QStringLiteral("mtgrp%1").arg(::getpid());
    member_ = QStringLiteral("mtop%1").arg(::getpid());
    outsider_ = QStringLiteral("mtout%1").arg(::getpid());
    ok_ = QProcess::execute(QStringLiteral("groupadd"), {group_}) == 0 &&
          QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-G"), group_, member_}) == 0 &&
          QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("-M"), outsider_}) == 0;
  }
  ~SystemUsers() {
    QProcess::execute(QStringLiteral("userdel"), {member_});
    QProcess::execute(QStringLiteral("userdel"), {outsider_});
    QProcess::execute(QStringLiteral("groupdel"), {group_});
  }
  bool ok() const { return ok_; }
  const QString& group() const { return group_; }
  QStringList as(const QString& user, const QString& umask = QStringLiteral("022")) const {
    // setpriv with the user's groups from the database, then the umask, then the program.
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + user,
            QStringLiteral("--init-groups"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("umask %1; exec \"$@\"").arg(umask), QStringLiteral("sh")};
  }
  const QString& member() const { return member_; }
  static uid_t uidOf(const QString& user) {
    const passwd* p = ::getpwnam(QFile::encodeName(user).constData());
    return p ? p->pw_uid : 0;
  }
  static gid_t gidOf(const QString& user) {
    const passwd* p = ::getpwnam(QFile::encodeName(user).constData());
    return p ? p->pw_gid : 0;
  }
  const QString& outsider() const { return outsider_; }

 private:
  QString group_, member_, outsider_;
  bool ok_ = false;
};

// With users of the system: a member's change is recorded as that member, whose umask 000
// changes nothing of the files' owner and modes; the outsider is refused; a uid the password
// database does not know is refused; a membership taken away counts at the next request.
TEST_F(TableServiceTest, UsersOfTheSystemAsTheServiceMeetsThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create users";
  SystemUsers users;
  ASSERT_TRUE(users.ok());
  ::chmod(QFile::encodeName(table()).constData(), 0644);
  start(users.group());
  ASSERT_EQ(::chmod(QFile::encodeName(socket()).constData(), 0666), 0);

  QString err;
  EXPECT_EQ(cli({QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("2")},
                {QStringLiteral("USER=root")}, &err, users.as(users.member(), QStringLiteral("000"))),
            0)
      << err.toStdString();
  std::vector<TableLogEntry> lines = logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().user, users.member());
  for (const auto& [file, mode] : {std::pair{table(), 0644u}, std::pair{log(), 0644u},
                                   std::pair{tableLockPath(table()), 0600u}}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
    EXPECT_EQ(st.st_mode & 07777, mode) << file.toStdString();
    EXPECT_EQ(st.st_uid, ::geteuid()) << file.toStdString();
  }
  const QByteArray afterMember = readAll(table());
  EXPECT_EQ(cli({QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("3")}, {}, &err,
                users.as(users.outsider())),
            1);
  EXPECT_TRUE(err.contains(QStringLiteral("не входит в группу"))) << err.toStdString();
  // Hostile requests sent by the member itself and by the outsider, not by root: each
  // refused with its reason, nothing changed.
  const struct {
    const char* what;
    QString user;
    QByteArray request;
    const char* reason;
  } hostile[] = {
      {"malformed, by the member", users.member(), "{\"request\":", "не является объектом JSON"},
      {"oversized, by the member", users.member(), QByteArray(300 * 1024, '{'), "длиннее"},
      {"a row not there, by the member", users.member(),
       R"({"request":"remove","rows":[{"number":99,"name":"компонент99"}]})", "нет строки"},
      {"a version as a path, by the member", users.member(), R"({"request":"restore","sha256":"../../etc/shadow"})",
       "SHA-256"},
      {"a user named in the request, by the outsider", users.outsider(),
       R"({"request":"set","user":"root","uid":0,"rows":[{"number":2,"name":"компонент2","K":7}]})", "не входит в группу"},
  };
  for (const auto& h : hostile) {
    SCOPED_TRACE(h.what);
    const QByteArray bytes = rawRequestAs(SystemUsers::uidOf(h.user), SystemUsers::gidOf(h.user), socket(), h.request);
    const QJsonObject reply = QJsonDocument::fromJson(bytes).object();
    EXPECT_FALSE(reply.value(u"ok").toBool(true)) << bytes.toStdString();
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QString::fromUtf8(h.reason))) << bytes.toStdString();
    EXPECT_EQ(readAll(table()), afterMember);
  }
  EXPECT_EQ(cli({QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("3")}, {}, &err,
                {QStringLiteral("setpriv"), QStringLiteral("--reuid=54321"), QStringLiteral("--regid=54321"),
                 QStringLiteral("--clear-groups")}),
            1);
  EXPECT_TRUE(err.contains(QStringLiteral("uid 54321 нет в базе пользователей"))) << err.toStdString();
  // The member leaves the group: refused from the next request on.
  ASSERT_EQ(QProcess::execute(QStringLiteral("gpasswd"), {QStringLiteral("-d"), users.member(), users.group()}), 0);
  EXPECT_EQ(cli({QStringLiteral("set"), QStringLiteral("компонент2"), QStringLiteral("4")}, {}, &err,
                users.as(users.member())),
            1);
  EXPECT_EQ(readAll(table()), afterMember);
}

// A folder the administrator gave to another owner is not written: the service says the
// folder is not its own.
TEST_F(TableServiceTest, AFolderThatIsNotTheServicesIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
  start(QStringLiteral("root"));
  const QJsonObject reply = ask(setRow(2, QStringLiteral("компонент2"), 2));
  EXPECT_FALSE(reply.value(u"ok").toBool(true));
  EXPECT_TRUE(reply.value(u"error").toString().contains(QStringLiteral("не принадлежит службе")))
      << reply.value(u"error").toString().toStdString();
  EXPECT_EQ(readAll(table()), tenRows());
}

}  // namespace
