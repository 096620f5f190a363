// The XML document wrapper and the transformation into a file.
#include "platform/Shell.h"
#include "report/CXMLWrapper.h"
#include "platform/SystemError.h"
#include "support/TestSupport.h"

#include <QFile>

#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace mirelka;

namespace {

// Builds small documents through CXMLWrapper and compares the serialized bytes, then runs style
// sheets over such a document with TransformXmlToFile and checks the return code, the output file
// and what the recording shell was asked to open. The transformation tests share a fixture that
// fills the document before each test and keeps sheets and output in one temporary folder. The
// last test also runs a thread that counts connections to a loopback socket.
const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

const QByteArray kListSheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>\n"
    "<xsl:template match=\"/Document\"><p><xsl:for-each select=\"*\"><b><xsl:value-of select=\".\"/></b>"
    "</xsl:for-each></p></xsl:template>\n"
    "</xsl:stylesheet>\n";

TEST(XmlWrapper, ElementsGoWhereTheyAreAddedInCallOrder) {
  CXMLWrapper x;
  ASSERT_TRUE(x.InitDocument());
  // A null parent stands for the document element, so b, list and a become siblings in call order,
  // not sorted by name.
  x.AddTextElement(nullptr, QStringLiteral("b"), QStringLiteral("2"));
  CXMLWrapper::Element list = x.AddElement(nullptr, QStringLiteral("list"));
  // In element text only the angle brackets and the ampersand come out as entities; both quote
  // characters stay as they are.
  x.AddTextElement(list, QStringLiteral("one"), QStringLiteral("а<б>&\"'"));
  x.AddTextElement(list, QStringLiteral("empty"), QString());
  x.AddTextElement(nullptr, QStringLiteral("a"), QStringLiteral("1"));
  EXPECT_EQ(x.serialize(), kDeclaration + "<Document><b>2</b><list><one>а&lt;б&gt;&amp;\"'</one><empty/></list>"
                                          "<a>1</a></Document>\n");
}

TEST(XmlWrapper, ControlCharactersNeverBreakTheDocument) {
  CXMLWrapper x;
  ASSERT_TRUE(x.InitDocument());
  x.AddTextElement(nullptr, QStringLiteral("t"), QStringLiteral("a\x01\x1f""b\tc\u0000"));
  EXPECT_EQ(x.serialize(), kDeclaration + "<Document><t>ab\tc</t></Document>\n");
  EXPECT_THROW(x.AddElement(nullptr, QStringLiteral("not a name")), XmlError);
}

TEST(XmlWrapper, WithoutTheSkeletonThereIsNothingToAddTo) {
  CXMLWrapper x;  // InitDocument not called: no document element yet
  EXPECT_THROW(x.AddElement(nullptr, QStringLiteral("a")), XmlError);
}

class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.InitDocument());
    x.AddTextElement(nullptr, QStringLiteral("date"), QStringLiteral("14.12.2026"));
    x.AddTextElement(nullptr, QStringLiteral("sample"), QStringLiteral("Проба <1>"));
  }
  // Overwrites the same sheet.xsl on every call and returns TransformXmlToFile's code, 0 for a
  // saved page and 1 for a failure. A relative href in the sheet is looked up in dir, beside it.
  int transform(const QByteArray& sheet, const QString& output, bool open) {
    const QString sheetPath = dir.write(QStringLiteral("sheet.xsl"), sheet);
    return TransformXmlToFile(x.document(), sheetPath, output, open);
  }

  test::TempDir dir;
  CXMLWrapper x;
  // shellScope is built from shell, so shell comes first: members are destroyed in reverse order,
  // and the scope ends while its shell still exists.
  RecordingShell shell;
  ScopedShell shellScope{shell};
};

TEST_F(TransformTest, SavesThePageAndOpensItOnlyWhenAsked) {
  const QString out = dir.file(QStringLiteral("report.html"));
  EXPECT_EQ(transform(kListSheet, out, false), 0);
  EXPECT_TRUE(shell.opened.isEmpty());
  EXPECT_EQ(test::readAll(out).trimmed(), QByteArray("<p><b>14.12.2026</b><b>Проба &lt;1&gt;</b></p>"));
  EXPECT_EQ(transform(kListSheet, out, true), 0);
  EXPECT_EQ(shell.opened, QStringList{out});
}

TEST_F(TransformTest, FailuresGiveOneAndLeaveNoFile) {
  const QString out = dir.file(QStringLiteral("report.html"));
  // The first sheet does not parse and the second parses but is no style sheet. The last two are
  // well-formed style sheets whose templates would reach outside, one writing written.txt and the
  // other loading a document over http.
  const struct {
    const char* what;
    QByteArray sheet;
  } cases[] = {
      {"not XML", "<xsl:stylesheet"},
      {"XML but no style sheet", "<?xml version=\"1.0\"?><html/>"},
      {"a style sheet that writes a file",
       "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
       "<xsl:template match=\"/\"><xsl:document href=\"" +
           QFile::encodeName(dir.file(QStringLiteral("written.txt"))) +
           "\" method=\"text\">x</xsl:document><p/></xsl:template></xsl:stylesheet>"},
      {"a style sheet that reads the network",
       "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
       "<xsl:template match=\"/\"><p><xsl:value-of select=\"document('http://127.0.0.1:9/x.xml')\"/></p>"
       "</xsl:template></xsl:stylesheet>"},
  };
  // The page is asked to be opened each time, so that an opening after a failure would show in
  // shell.opened at the end.
  for (const auto& c : cases) {
    const int result = transform(c.sheet, out, true);
    EXPECT_EQ(result, 1) << c.what;
    EXPECT_FALSE(QFile::exists(out)) << c.what;
  }
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("written.txt"))));
  EXPECT_EQ(TransformXmlToFile(x.document(), dir.file(QStringLiteral("missing.xsl")), out, true), 1);
  // The sheet is good here, so the 1 comes from the output path, whose folder does not exist. The
  // call also leaves ok.xsl for the next check, where only the null document is wrong.
  EXPECT_EQ(TransformXmlToFile(x.document(), dir.write(QStringLiteral("ok.xsl"), kListSheet),
                               dir.file(QStringLiteral("no/such/folder/r.html")), true),
            1);
  EXPECT_EQ(TransformXmlToFile(nullptr, dir.file(QStringLiteral("ok.xsl")), out, true), 1);
  EXPECT_FALSE(QFile::exists(out));
  EXPECT_TRUE(shell.opened.isEmpty());
}

// A style sheet the system cannot read is told so, with its path and the reason.
TEST_F(TransformTest, AStyleSheetThatCannotBeReadIsToldWithTheReason) {
  const QString out = dir.file(QStringLiteral("report.html"));
  const QString folder = dir.file(QStringLiteral("folder.xsl"));
  // On Linux the system opens a folder for reading and fails only at the read, with EISDIR, while
  // a missing file already fails at the open, with ENOENT.
  QDir().mkpath(folder);
  const std::pair<QString, int> cases[] = {{folder, EISDIR}, {dir.file(QStringLiteral("missing.xsl")), ENOENT}};
  for (const auto& [sheet, error] : cases) {
    QString reason;
    EXPECT_EQ(TransformXmlToFile(x.document(), sheet, out, false, &reason), 1);
    EXPECT_EQ(reason, QStringLiteral("Не удалось прочитать таблицу стилей %1: %2.").arg(sheet, systemErrorText(error)));
    EXPECT_FALSE(QFile::exists(out));
  }
}

// A style sheet's external entities are never fetched: the page holds nothing of the file.
TEST_F(TransformTest, ExternalEntitiesOfTheStyleSheetAreNotRead) {
  const QString secret = dir.write(QStringLiteral("secret.txt"), "the secret of the laboratory");
  const QByteArray sheet = "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY e SYSTEM \"" +
                           QFile::encodeName(secret) +
                           "\">]><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                           "<xsl:template match=\"/\"><p>[&e;]</p></xsl:template></xsl:stylesheet>";
  const QString out = dir.file(QStringLiteral("report.html"));
  // The code is not checked, since a refusal or a page without the text will both do. With no
  // page, readAll gives an empty array and the check below still holds.
  transform(sheet, out, false);
  EXPECT_FALSE(test::readAll(out).contains("secret"));
}

}  // namespace

namespace {

// The style sheet's own imports and includes with a network address are refused before
// anything is fetched: a listening socket never sees a connection.
TEST_F(TransformTest, ImportsAndIncludesFromTheNetworkAreNotFetched) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  // The zeroed address leaves the port at 0, so the kernel picks a free one at bind. getsockname
  // then writes it back in network byte order, hence ntohs for the URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(::listen(server, 8), 0);
  const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/sheet.xsl";
  // Whoever connects is answered at once with nothing, so a fetch ends quickly.
  std::atomic<int> connections{0};
  std::atomic<bool> stop{false};
  // The 50 ms timeout lets the loop see stop when nobody connects. From here to the join the
  // checks are EXPECT: a failing ASSERT would return with the thread still joinable, and its
  // destructor would terminate the program.
  std::thread answering([&] {
    while (!stop) {
      pollfd p{server, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        const int client = ::accept(server, nullptr, nullptr);
        if (client >= 0) {
          ++connections;
          ::close(client);
        }
      }
    }
  });
  const QString out = dir.file(QStringLiteral("report.html"));
  for (const QByteArray element : {QByteArray("import"), QByteArray("include")}) {
    const QByteArray sheet = "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" "
                             "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:" +
                             element + " href=\"" + url +
                             "\"/><xsl:template match=\"/\"><p/></xsl:template></xsl:stylesheet>";
    EXPECT_EQ(transform(sheet, out, false), 1) << element.constData();
  }
  // A local import still works.
  dir.write(QStringLiteral("part.xsl"),
            "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><p>imported</p></xsl:template></xsl:stylesheet>");
  // This sheet has no template of its own, so the word can only come from part.xsl. It shows that
  // the refusal above does not cover every import.
  EXPECT_EQ(transform("<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" "
                      "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:import href=\"part.xsl\"/>"
                      "</xsl:stylesheet>",
                      out, false),
            0);
  EXPECT_TRUE(test::readAll(out).contains("imported"));
  // The join comes before the close, so the thread never polls a closed descriptor, and before the
  // count is read, so the count is final.
  stop = true;
  answering.join();
  ::close(server);
  EXPECT_EQ(connections, 0);
}

}  // namespace
