/*
 * Builds what the tests lean on: files and scripts in a temporary folder, environment variables
 * put back at the end of a scope, fixture text in the files' code page, and a process left without
 * room for a new thread. Failures inside TempDir are recorded with EXPECT, so the calling test
 * runs on.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace mirelka::test {

TempDir::TempDir() { EXPECT_TRUE(dir_.isValid()); }

QString TempDir::file(const QString& name) const { return dir_.filePath(name); }

QString TempDir::write(const QString& name, const QByteArray& bytes) const {
  const QString path = file(name);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  EXPECT_EQ(f.write(bytes), bytes.size());
  return path;
}

QString TempDir::writeScript(const QString& name, const QByteArray& body) const {
  const QString path = write(name, "#!/bin/sh\n" + body + "\n");
  EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) << path.toStdString();
  return path;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // A missing file and an empty one look alike to the caller.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name) {
  // saved_ stays empty for a variable that was not set, so the destructor unsets it instead of
  // leaving it set to nothing.
  if (qEnvironmentVariableIsSet(name)) saved_ = qgetenv(name);
  if (value) qputenv(name, *value);
  else qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (saved_) qputenv(name_.constData(), *saved_);
  else qunsetenv(name_.constData());
}

QByteArray cp1251(const QString& text) {
  const QByteArray saved = ansiCodePage();
  setAnsiCodePage(kDefaultAnsiCodePage);
  QByteArray bytes = toAnsi(text);
  setAnsiCodePage(saved);
  return bytes;
}

QByteArray tenComponents() {
  QString text = QStringLiteral("№;Компонент;Примечание;K;Группа\r\n");
  for (int i = 1; i <= 10; ++i) text += QStringLiteral("%1;компонент%1;---;1,000000;0\r\n").arg(i);
  return cp1251(text);
}

int leaveNoRoomForAThread() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages <= 0) return 3;
  // The first number of statm is the whole address space in pages: 25000 pages of 4096 bytes give
  // 102400000, and 4 MiB more makes 106594304. The hard limit drops too, so an unprivileged
  // process cannot raise it again.
  const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (4u << 20);
  const rlimit limit{bytes, bytes};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  try {
    std::thread probe([] {});
    probe.join();
    return 4;
  } catch (const std::system_error&) {
  }
  return 0;
}

}  // namespace mirelka::test
