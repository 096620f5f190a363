#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace mirelka::test {

// A temporary folder removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const;
  // Writes bytes to a file of the folder (creating sub-folders) and returns its path.
  QString write(const QString& name, const QByteArray& bytes) const;
  // Writes a shell script ("#!/bin/sh", then `body`) that its owner may run, and returns
  // its path.
  QString writeScript(const QString& name, const QByteArray& body) const;

 private:
  QTemporaryDir dir_;
};

QByteArray readAll(const QString& path);

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<QByteArray>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  QByteArray name_;
  std::optional<QByteArray> saved_;
};

// Text in the code page of the files (Windows-1251), for building fixtures.
QByteArray cp1251(const QString& text);

// A component table of ten rows, "компонент1" to "компонент10", K 1 each.
QByteArray tenComponents();

// Limits this process's address space to what it holds now and 4 MiB more, so that no
// thread's stack (8 MiB) can be mapped: 0 when no thread can be made any more, 3 when the
// limit could not be set, 4 when threads are still made (the case is not met).
int leaveNoRoomForAThread();

}  // namespace mirelka::test
