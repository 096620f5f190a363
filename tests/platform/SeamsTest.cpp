/*
 * Checks the replaceable process-wide services for messages and for opening files, and the small
 * helpers that give the program name, paths and the window title. The message and shell tests
 * install a recorder through a scoped object in an inner block, call the global accessor there,
 * and read the recorder once the block has ended. The recorder is declared outside that block, so
 * it outlives the scope that refers to it.
 */
#include "platform/Messages.h"
#include "platform/Program.h"
#include "platform/Shell.h"
#include "platform/StringTable.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace mirelka;

namespace {

TEST(Messages, RecorderTakesTextCaptionIconAndButtons) {
  RecordingMessages recorder;
  // StderrMessages answers No to a YesNo question, so a Yes can be told apart from its answer.
  recorder.answer = MessageAnswer::Yes;
  {
    ScopedMessages scope(recorder);
    EXPECT_EQ(messages().show(QStringLiteral("Текст"), QStringLiteral("Ошибка"), MessageIcon::Error,
                              MessageButtons::YesNo),
              MessageAnswer::Yes);
    showMessage(QStringLiteral("Второй"), QStringLiteral("mirelka"), MessageIcon::Warning);
  }
  ASSERT_EQ(recorder.entries.size(), 2u);
  EXPECT_EQ(recorder.entries[0].text, QStringLiteral("Текст"));
  EXPECT_EQ(recorder.entries[0].caption, QStringLiteral("Ошибка"));
  EXPECT_EQ(recorder.entries[0].icon, MessageIcon::Error);
  EXPECT_EQ(recorder.entries[0].buttons, MessageButtons::YesNo);
  // showMessage takes no buttons argument; its entry has to carry Ok.
  EXPECT_EQ(recorder.entries[1].buttons, MessageButtons::Ok);
  // Out of the scope, messages no longer reach the recorder.
  showMessage(QStringLiteral("после"), QString(), MessageIcon::None);
  EXPECT_EQ(recorder.entries.size(), 2u);
}

TEST(Messages, StandardErrorAnswersNoToQuestions) {
  StderrMessages sink;
  EXPECT_EQ(sink.show(QStringLiteral("?"), QString(), MessageIcon::Question, MessageButtons::YesNo),
            MessageAnswer::No);
  EXPECT_EQ(sink.show(QStringLiteral("?"), QString(), MessageIcon::Warning, MessageButtons::YesNoDefaultNo),
            MessageAnswer::No);
  EXPECT_EQ(sink.show(QStringLiteral("!"), QString(), MessageIcon::Error, MessageButtons::Ok), MessageAnswer::Ok);
}

TEST(Shell, RecorderAndDefault) {
  EXPECT_FALSE(shell().open(QStringLiteral("/tmp/report.html")));  // nothing is opened by default
  RecordingShell recorder;
  {
    ScopedShell scope(recorder);
    EXPECT_TRUE(shell().open(QStringLiteral("/tmp/report.html")));
  }
  EXPECT_EQ(recorder.opened, QStringList{QStringLiteral("/tmp/report.html")});
}

TEST(Program, NameIsTheExecutableWithoutExtension) {
  // Tied to the build: renaming the test binary, or placing it outside a folder named bin, fails
  // this test.
  EXPECT_EQ(programName(), QStringLiteral("test_platform"));
  EXPECT_TRUE(fileBesideExecutable(QStringLiteral("Mirelka.xsl")).endsWith(QStringLiteral("/bin/Mirelka.xsl")));
  EXPECT_EQ(joinPath(QStringLiteral("/a/"), QStringLiteral("b")), QStringLiteral("/a/b"));
  EXPECT_EQ(joinPath(QStringLiteral("/a"), QStringLiteral("b")), QStringLiteral("/a/b"));
  // An empty folder adds no separator, otherwise the relative name would become a path from the
  // root.
  EXPECT_EQ(joinPath(QString(), QStringLiteral("b")), QStringLiteral("b"));
}

TEST(StringTable, WindowTitleCarriesTheVersion) {
  EXPECT_EQ(versionText(), QStringLiteral("ver1.17"));
  EXPECT_EQ(mainWindowTitle(),
            QStringLiteral("Ровела    ver1.17       Анализ атмосферного воздуха по ПНД Ф 13.1:2:3.25-99"));
}

}  // namespace
