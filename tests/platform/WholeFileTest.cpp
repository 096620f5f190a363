/*
 * Checks how a whole file is read under a size limit, and how each refusal is reported. Both tests
 * run a table of paths through readWholeRegularFile: the first looks at the returned kind and the
 * bytes, the second at the form that returns a bool and gives an errno value.
 */
#include "platform/WholeFile.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

using namespace mirelka;
using mirelka::test::TempDir;

namespace {

TEST(WholeFileTest, WhatIsReadAndWhatIsRefused) {
  TempDir dir;
  const QString file = dir.file(QStringLiteral("report.xml"));
  const QByteArray content(100000, 'x');  // more than one read's buffer
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  const QString pipe = dir.file(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);  // no writer: a blocking open would wait

  struct Case {
    const char* what;
    QString path;
    qint64 limit;
    WholeFileRead expected;
    int error;  // errno for a SystemError
  };
  // The limit is inclusive: 100000 bytes pass with a limit of 100000 and are TooLarge with 99999.
  const Case cases[] = {
      {"a regular file", file, 1 << 20, WholeFileRead::Read, 0},
      {"exactly at the limit", file, content.size(), WholeFileRead::Read, 0},
      {"beyond the limit", file, content.size() - 1, WholeFileRead::TooLarge, 0},
      {"a folder", dir.path(), 1 << 20, WholeFileRead::Folder, 0},
      {"a pipe", pipe, 1 << 20, WholeFileRead::NotRegular, 0},
      {"a device", QStringLiteral("/dev/zero"), 1 << 20, WholeFileRead::NotRegular, 0},
      {"a missing file", dir.file(QStringLiteral("missing")), 1 << 20, WholeFileRead::SystemError, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Old content in the buffer shows whether a refusal clears it. For TooLarge the content is
    // left unchecked, so callers should not rely on it.
    QByteArray bytes("left from before");
    errno = 0;
    EXPECT_EQ(readWholeRegularFile(c.path, c.limit, bytes), c.expected);
    if (c.expected == WholeFileRead::SystemError) EXPECT_EQ(errno, c.error);
    if (c.expected == WholeFileRead::Read) EXPECT_EQ(bytes, content);
    else if (c.expected != WholeFileRead::TooLarge) EXPECT_TRUE(bytes.isEmpty());
  }
}

TEST(WholeFileTest, TheErrnoFormNamesEachRefusal) {
  TempDir dir;
  const QString pipe = dir.file(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  struct Case {
    const char* what;
    QString path;
    qint64 limit;
    int error;
  };
  // Devices and pipes share EFBIG with a file over the limit, so this form cannot tell them apart;
  // a folder has EISDIR to itself.
  const Case cases[] = {
      {"a folder", dir.path(), 1 << 20, EISDIR},
      {"a device", QStringLiteral("/dev/zero"), 1 << 20, EFBIG},
      {"a pipe", pipe, 1 << 20, EFBIG},
      {"beyond the limit", dir.write(QStringLiteral("big"), QByteArray(100, 'x')), 99, EFBIG},
      {"a missing file", dir.file(QStringLiteral("missing")), 1 << 20, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray bytes;
    int error = 0;
    errno = 0;
    EXPECT_FALSE(readWholeRegularFile(c.path, c.limit, bytes, &error));
    // The same code has to arrive both through the pointer and in errno, which is reset before
    // each call so that no earlier value can pass.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(errno, c.error);
  }
}

}  // namespace
