// The browser's folder tree: the root-folder and drive modes, folders read as their nodes
// open, node paths, finding and selecting the node of a folder; the alphabetical sorting
// of names and the choice of drives among the mounted volumes.
#include "browser/Drives.h"
#include "browser/ui/CDirTreeCtrl.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirelka;

namespace {

// Column 0 of the direct children, in the order the tree shows them. An unread node gives a list
// of one empty string and a folder read as empty gives an empty list, so comparisons tell the two
// apart.
QStringList childTexts(const QTreeWidgetItem* node) {
  QStringList texts;
  for (int i = 0; i < node->childCount(); ++i) texts << node->child(i)->text(0);
  return texts;
}

// Not read yet: one child with an empty text, nothing below it.
bool isUnread(const QTreeWidgetItem* node) {
  // The count is tested first because child(0) is null for a node without children. A folder
  // opened and found empty has no children at all, so it does not count as unread. The placeholder
  // is what gives a closed node something to open.
  return node->childCount() == 1 && node->child(0)->text(0).isEmpty() && node->child(0)->childCount() == 0;
}

// Removes an empty folder by its raw name at the end of the scope: the removal of a
// temporary folder goes by names Qt can decode, and leaves the others behind.
struct EmptyFolderRemoval {
  // Raw bytes and not a QString: a name outside UTF-8 would not survive the conversion there and
  // back.
  QByteArray path;
  // rmdir takes an empty folder only, and its result is ignored. As a local of the test body the
  // object goes before the fixture's temporary folder does, so the parent is free of the entry by
  // the time it is removed.
  ~EmptyFolderRemoval() { ::rmdir(path.constData()); }
};

// Each test gets its own temporary folder and its own tree. Tests build folders with mkdir(), show
// them with ShowFolderTree() and then look at the nodes through top() and nodeAt(); a node's
// children are there to be found only after that node was read.
class DirTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { test::uiApp(); }

  // Makes the parents too and accepts a folder that is already there, so "diskA/Data" works with
  // or without an earlier "diskA". Returns the absolute path. The check is an EXPECT since ASSERT
  // cannot be used in a function that returns a value.
  QString mkdir(const QString& relative) const {
    const QString path = tmp.file(relative);
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
  }
  // Looked up at each call, as ShowFolderTree() replaces the top-level nodes; null when the tree
  // is empty.
  QTreeWidgetItem* top() const { return tree.topLevelItem(0); }
  // The node reached from a node through the children of the texts.
  QTreeWidgetItem* nodeAt(QTreeWidgetItem* node, const QStringList& texts) const {
    for (const QString& text : texts) {
      // A null parent means the top level to FindChildByText(), so without this stop a step that
      // found nothing would carry on the search among the top-level nodes.
      if (!node) return nullptr;
      node = tree.FindChildByText(node, text);
    }
    return node;
  }

  // Declared before the tree, so it is destroyed after it: the folders on disk outlast the nodes
  // that show them.
  test::TempDir tmp;
  CDirTreeCtrl tree;
};

// --- root-folder mode ------------------------------------------------------------------

TEST_F(DirTreeTest, RootFolderShowsItsFoldersOnlyInAlphabeticalOrder) {
  // "A/inner" also makes "A"; its inner folder must not turn up among the children of the root,
  // which are read one level deep.
  for (const char* name : {"b", "A", "c", "Б", "а", "A/inner", ".hidden"}) mkdir(QString::fromUtf8(name));
  tmp.write("file.txt", "x");
  tmp.write("Я.txt", "x");
  ASSERT_TRUE(QFile::link(tmp.file("c"), tmp.file("link to c")));            // a folder to open
  ASSERT_TRUE(QFile::link(tmp.file("file.txt"), tmp.file("link to file")));  // a file
  ASSERT_TRUE(QFile::link(tmp.file("gone"), tmp.file("dangling")));          // nothing

  // rootPath keeps the spelling given and gains a separator only when it has none: "/t" becomes
  // "/t/", while "/t/" and "/t//" stay. The node's text has no trailing separator in all three
  // cases. The same tree is used again, so the single top-level node also shows that each call
  // replaces the tree before it.
  for (const QString& root : {tmp.path(), tmp.path() + "/", tmp.path() + "//"}) {
    SCOPED_TRACE(root.toStdString());
    ASSERT_TRUE(tree.ShowFolderTree(root));
    EXPECT_EQ(tree.rootPath, root.endsWith('/') ? root : root + "/");
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(top()->text(0), tmp.path());
    EXPECT_TRUE(top()->isExpanded());
    // The Russian collation puts Cyrillic before Latin, each ignoring case; hidden
    // folders, files and links to anything but a folder are not shown.
    EXPECT_EQ(childTexts(top()), (QStringList{"а", "Б", "A", "b", "c", "link to c"}));
    // Showing the root reads the root alone; each child waits with its placeholder until it is
    // opened.
    for (int i = 0; i < top()->childCount(); ++i) {
      EXPECT_TRUE(isUnread(top()->child(i))) << i;
      EXPECT_FALSE(top()->child(i)->isExpanded()) << i;
    }
  }
  // The last root shown ended in "//", yet the path is joined with one separator, and the link
  // keeps its own name instead of turning into the folder it points to.
  EXPECT_EQ(tree.ItemPath(nodeAt(top(), {"link to c"})), tmp.file("link to c"));
}

TEST_F(DirTreeTest, NodesAreFixedLabelsWithAFolderIconShownOpenWhenSelected) {
  mkdir("Data");
  ASSERT_TRUE(tree.ShowFolderTree(tmp.path()));
  EXPECT_TRUE(tree.isHeaderHidden());
  EXPECT_EQ(tree.columnCount(), 1);
  EXPECT_EQ(tree.editTriggers(), QAbstractItemView::NoEditTriggers);
  for (QTreeWidgetItem* node : {top(), top()->child(0)}) {
    EXPECT_FALSE(node->flags() & Qt::ItemIsEditable);
    const QIcon icon = node->icon(0);
    ASSERT_FALSE(icon.isNull());
    // Compared as images, since QPixmap offers no comparison of contents.
    EXPECT_NE(icon.pixmap(16, QIcon::Normal).toImage(), icon.pixmap(16, QIcon::Selected).toImage());
  }
  // The busy cursor and the suspended redrawing end with the reading.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(tree.updatesEnabled());
}

TEST_F(DirTreeTest, ARootFolderThatIsMissingShowsAloneAndEmpty) {
  mkdir("other");
  ASSERT_TRUE(tree.ShowFolderTree(tmp.path()));
  // The result is true for a missing root as well: it does not tell whether the folder exists. The
  // node has no placeholder either, as the root is read at once.
  ASSERT_TRUE(tree.ShowFolderTree(tmp.file("missing")));  // the earlier tree is gone
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(top()->text(0), tmp.file("missing"));
  EXPECT_EQ(top()->childCount(), 0);
}

// --- drive mode --------------------------------------------------------------------------

TEST_F(DirTreeTest, DriveModeShowsEachDriveUnreadUntilItIsOpened) {
  const QString a = mkdir("diskA"), b = mkdir("diskB");
  mkdir("diskA/Data");
  mkdir("diskA/Archive");
  mkdir("diskB/x");
  // One drive is given with a trailing separator and must be shown without it. The lambda refers
  // to the locals a and b while the tree belongs to the fixture, so the lister must not be called
  // once the test body has ended.
  tree.setDriveLister([&] { return QStringList{a, b + "/"}; });
  ASSERT_TRUE(tree.ShowFolderTree(tmp.path()));
  // An empty path selects the drive mode. The root folder shown just before proves that its node
  // and rootPath do not linger.
  ASSERT_TRUE(tree.ShowFolderTree(QString()));
  EXPECT_TRUE(tree.rootPath.isEmpty());
  ASSERT_EQ(tree.topLevelItemCount(), 2);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), a);
  EXPECT_EQ(tree.topLevelItem(1)->text(0), b);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(tree.topLevelItem(i)->isExpanded()) << i;
    EXPECT_TRUE(isUnread(tree.topLevelItem(i))) << i;
  }
  // Expanding from code reads the folder just as a key press does. Only this drive is read, and
  // only one level of it; the other keeps its placeholder.
  tree.topLevelItem(0)->setExpanded(true);
  EXPECT_EQ(childTexts(tree.topLevelItem(0)), (QStringList{"Archive", "Data"}));
  EXPECT_TRUE(isUnread(nodeAt(tree.topLevelItem(0), {"Data"})));
  EXPECT_TRUE(isUnread(tree.topLevelItem(1)));
}

TEST_F(DirTreeTest, NoDrivesIsAnErrorAndAnEmptyTree) {
  mkdir("x");
  // A list whose only entry is empty holds no drive and must fail like the empty list.
  for (const QStringList& drives : {QStringList{}, QStringList{QString()}}) {
    SCOPED_TRACE(drives.size());
    ASSERT_TRUE(tree.ShowFolderTree(tmp.path()));
    // Cleared in each round so that the message of the round before cannot satisfy the check. The
    // tree is filled first for a like reason: the count of zero then shows that a failed call
    // removes the earlier nodes.
    tree.lastError.clear();
    tree.setDriveLister([&] { return drives; });
    EXPECT_FALSE(tree.ShowFolderTree(QString()));
    EXPECT_EQ(tree.lastError, "Error Getting Logical DriveStrings!");
    EXPECT_EQ(tree.topLevelItemCount(), 0);
  }
}

TEST_F(DirTreeTest, TheDrivesOfTheSystemBeginWithTheFileSystemRoot) {
  // No lister is set here, so the mounted volumes of the machine decide. The checks are therefore
  // limited to what holds on any machine: the root first, then absolute paths without a trailing
  // separator.
  ASSERT_TRUE(tree.ShowFolderTree(QString()));
  ASSERT_GE(tree.topLevelItemCount(), 1);
  EXPECT_EQ(top()->text(0), "/");
  EXPECT_TRUE(isUnread(top()));
  for (int i = 1; i < tree.topLevelItemCount(); ++i) {
    const QString text = tree.topLevelItem(i)->text(0);
    EXPECT_TRUE(text.startsWith('/') && !text.endsWith('/')) << text.toStdString();
  }
}

// --- reading as nodes open -------------------------------------------------------------

TEST_F(DirTreeTest, OpeningAgainRereadsTheFolder) {
  mkdir("Data/2019");
  ASSERT_TRUE(tree.ShowFolderTree(tmp.path()));
  ASSERT_TRUE(test::showActive(tree));
  QTreeWidgetItem* data = nodeAt(top(), {"Data"});
  ASSERT_NE(data, nullptr);
  // The arrow keys act on the current item, so the node has to be made current before they are
  // sent.
  tree.setCurrentItem(data);

  QTest::keyClick(&tree, Qt::Key_Right);  // opened as the user opens it
  EXPECT_TRUE(data->isExpanded());
  EXPECT_EQ(childTexts(data), QStringList{"2019"});
  mkdir("Data/2020");
  ASSERT_TRUE(QDir(tmp.file("Data/2019")).removeRecursively());
  EXPECT_EQ(childTexts(data), QStringList{"2019"});  // nothing is read while it stays open

  // Closing drops the children and puts the placeholder back, so pointers to nodes below a closed
  // node must not be used afterwards; the node itself stays. Opening it again starts from the
  // disk: 2019 does not linger and 2020 appears.
  QTest::keyClick(&tree, Qt::Key_Left);
  EXPECT_FALSE(data->isExpanded());
  EXPECT_TRUE(isUnread(data));
  data->setExpanded(true);
  EXPECT_EQ(childTexts(data), QStringList{"2020"});
}

TEST_F(DirTreeTest, AFolderGoneSinceListedOpensEmpty) {
  mkdir("gone/sub");
  mkdir("kept/sub");
  ASSERT_TRUE(tree.ShowFolderTree(tmp.path()));
  QTreeWidgetItem* gone = nodeAt(top(), {"gone"});
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(QDir(tmp.file("gone")).removeRecursively());
  // The node was listed while the folder existed. Opening it takes the placeholder away and finds
  // nothing to put in its place.
  gone->setExpanded(true);
  EXPECT_EQ(gone->childCount(), 0);
  // The path comes from the texts of the nodes, not from the disk, so it stays the same after the
  // folder is gone.
  EXPECT_EQ(tree.ItemPath(gone), tmp.file("gone"));
  // The rest of the tree reads as before.
  QTreeWidgetItem* kept = nodeAt(top(), {"kept"});
  ASSERT_NE(kept, nullptr);
  kept->setExpanded(true);
  EXPECT_EQ(childTexts(kept), QStringList{"sub"});
}

TEST_F(DirTreeTest, AFolderThatCannotBeReadOpensEmptyAndDoesNotCount) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop the superuser";
  const QString locked = mkdir("locked");
  mkdir("locked/inside");
  ASSERT_TRUE(tree.ShowFolderTree(tmp.path()));
  // The bits are taken away only after the tree has listed the folder, so its node is there to be
  // opened. The folder still exists on disk: for FolderExists() and SelectFolderPath() a folder
  // counts only if it can be listed.
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
  QTreeWidgetItem* node = nodeAt(top(), {"locked"});
  ASSERT_NE(node, nullptr);
  node->setExpanded(true);
  EXPECT_EQ(node->childCount(), 0);
  EXPECT_FALSE(tree.FolderExists(locked));
  EXPECT_FALSE(tree.SelectFolderPath(locked));
  ::chmod(QFile::encodeName(locked).constData(), 0700);  // so that the folder can be removed
}

TEST_F(DirTreeTest, NamesOfAnyKindAreListedOrLeftOutWithoutHarm) {
  // The last name has 255 characters, the longest a file name may be on Linux.
  const QStringList names{"with space", "#1 [run] 50%", "Метан", "tab\there", "new\nline", QString(255, 'z')};
  // The inner folder shows that the text of a node leads back to the right folder: were a name
  // altered on its way into the tree, opening the node would not find "sub".
  for (const QString& name : names) mkdir(name + "/sub");
  // A name in another encoding than the file names' UTF-8 cannot be spelled in a path.
  const QByteArray foreign = QFile::encodeName(tmp.path()) + '/' + test::cp1251("Проба");
  ASSERT_EQ(::mkdir(foreign.constData(), 0755), 0);
  // Made only after mkdir succeeded, and kept to the end of the test so that the folder is there
  // during the reading.
  const EmptyFolderRemoval removal{foreign};

  ASSERT_TRUE(tree.ShowFolderTree(tmp.path()));
  EXPECT_EQ(childTexts(top()), (QStringList{"#1 [run] 50%", "Метан", "new\nline", "tab\there", "with space",
                                            QString(255, 'z')}));
  for (int i = 0; i < top()->childCount(); ++i) {
    // Fetched again in each turn: a successful SelectFolderPath() rereads the folders on its way,
    // so nodes held from an earlier turn may have been replaced.
    QTreeWidgetItem* node = top()->child(i);
    node->setExpanded(true);
    EXPECT_EQ(childTexts(node), QStringList{"sub"}) << i;
    EXPECT_TRUE(QFileInfo(tree.ItemPath(node)).isDir()) << i;
    EXPECT_TRUE(tree.SelectFolderPath(tree.ItemPath(node->child(0)))) << i;
  }
}

// --- node paths --------------------------------------------------------------------------

TEST_F(DirTreeTest, ItemPathJoinsTheTextsUpToTheTopLevel) {
  // The paths need not exist, since drives are not read until they are opened.
  tree.setDriveLister([] { return QStringList{"/", "/media/usb/"}; });
  ASSERT_TRUE(tree.ShowFolderTree(QString()));
  QTreeWidgetItem* root = tree.topLevelItem(0);
  QTreeWidgetItem* usb = tree.topLevelItem(1);
  // Nodes as reading /srv and /media/usb/Data would make them; naming them reads nothing.
  auto* srv = new QTreeWidgetItem(root, QStringList{"srv"});
  auto* lab = new QTreeWidgetItem(srv, QStringList{"lab"});
  auto* data = new QTreeWidgetItem(usb, QStringList{"Data"});
  auto* year = new QTreeWidgetItem(data, QStringList{"2019"});
  const struct {
    const QTreeWidgetItem* node;
    QString path;
  } cases[] = {
      {root, "/"},       {srv, "/srv"},        {lab, "/srv/lab"}, {usb, "/media/usb"},
      {data, "/media/usb/Data"}, {year, "/media/usb/Data/2019"}, {nullptr, QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(tree.ItemPath(c.node), c.path);
  EXPECT_EQ(tree.ItemPath(usb->child(0)), "/media/usb");  // a placeholder stands for its folder
}

// --- finding nodes and folders -------------------------------------------------------------

TEST_F(DirTreeTest, FindChildByTextPrefersTheExactName) {
  tree.setDriveLister([] { return QStringList{"/", "/media/usb"}; });
  ASSERT_TRUE(tree.ShowFolderTree(QString()));
  QTreeWidgetItem* usb = tree.topLevelItem(1);
  // Removes the placeholder, so that the four nodes made below are the only children.
  // takeChildren() hands over the ownership, hence the deletion here.
  qDeleteAll(usb->takeChildren());
  QList<QTreeWidgetItem*> kids;
  for (const char* name : {"DATA", "data", "Метан", "Data"})
    kids << new QTreeWidgetItem(usb, QStringList{QString::fromUtf8(name)});
  const struct {
    QTreeWidgetItem* parent;
    QString text;
    QTreeWidgetItem* expected;
  } cases[] = {
      {usb, "Data", kids[3]},        // exact, though others match ignoring case
      {usb, "data", kids[1]},
      {usb, "dAtA", kids[0]},        // else the first ignoring case
      {usb, "МЕТАН", kids[2]},       // Cyrillic ignoring case
      {usb, "Мета", nullptr},
      {usb, QString(), nullptr},     // not a placeholder
      {tree.topLevelItem(0), QString(), nullptr},
      {nullptr, "/media/usb", usb},  // the top level
      {nullptr, "/", tree.topLevelItem(0)},
      {nullptr, "/media", nullptr},
  };
  // An exact match anywhere in the list wins over an earlier one that differs in case: "Data"
  // gives the fourth child although "DATA" comes first, while "dAtA" has no exact match and gives
  // "DATA".
  for (const auto& c : cases) EXPECT_EQ(tree.FindChildByText(c.parent, c.text), c.expected) << c.text.toStdString();
}

TEST_F(DirTreeTest, FolderExistsForListableFoldersWithinTheTree) {
  const QString lab = mkdir("srv/lab");
  mkdir("srv/lab/Data/2019");
  mkdir("srv/lab/.hidden");
  // Exists and begins with the text of the root ".../srv/lab", so a refusal can only come from
  // comparing whole components, not from a missing folder.
  mkdir("srv/laboratory");
  tmp.write("srv/lab/notes.txt", "x");
  ASSERT_TRUE(QFile::link(lab + "/Data", lab + "/Data link"));
  ASSERT_TRUE(QFile::link(lab + "/notes.txt", lab + "/notes link"));
  // Only the root is read here. "Data/2019" has no node yet and is still found, so the answer does
  // not depend on which nodes were opened.
  ASSERT_TRUE(tree.ShowFolderTree(lab));
  const struct {
    QString path;
    bool exists;
    const char* what;
  } cases[] = {
      {lab, true, "the root folder"},
      {lab + "/", true, "with a trailing separator"},
      {lab + "/Data/2019", true, "below, never opened"},
      {lab + "/Data/2019/", true, "below, with a trailing separator"},
      {lab + "/Data link", true, "a link to a folder"},
      {lab + "/.hidden", true, "a hidden folder is a folder"},
      {lab + "/data", false, "another case is another name"},
      {lab + "/notes.txt", false, "a file"},
      {lab + "/notes link", false, "a link to a file"},
      {lab + "/Missing", false, "missing"},
      {tmp.file("srv/laboratory"), false, "the root's text but not at a component boundary"},
      {tmp.file("srv"), false, "above the root"},
      {lab + "/Data/../../laboratory", false, "leaves the root"},
      {"srv/lab", false, "relative"},
      {QString(), false, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree.FolderExists(c.path), c.exists) << c.what;

  // "/" holds every absolute path; the first top-level node holding a path decides.
  tree.setDriveLister([&] { return QStringList{lab + "/Data", "/"}; });
  ASSERT_TRUE(tree.ShowFolderTree(QString()));
  EXPECT_TRUE(tree.FolderExists(tmp.file("srv/laboratory")));
  EXPECT_TRUE(tree.FolderExists(lab + "/Data/2019"));
  EXPECT_FALSE(tree.FolderExists(lab + "/notes.txt"));
  EXPECT_FALSE(tree.FolderExists("srv/lab"));
}

// --- selecting the node of a folder ----------------------------------------------------

// The root folder srv/lab in a temporary folder, with srv/laboratory beside it.
class SelectFolderPathTest : public DirTreeTest {
 protected:
  void SetUp() override {
    DirTreeTest::SetUp();
    lab = mkdir("srv/lab");
    for (const char* folder : {"Data/2019/Jan", "Data/2019/Feb", "Data/2020", "Archive", ".hidden/inner"})
      mkdir("srv/lab/" + QString::fromUtf8(folder));
    mkdir("srv/laboratory");
    tmp.write("srv/lab/Data/notes.txt", "x");
    ASSERT_TRUE(tree.ShowFolderTree(lab));
  }
  // The path of the selected node, provided it is the only one selected and also the current one.
  // Otherwise a text that no absolute path can equal, so the comparison fails with a readable
  // message.
  QString selectedPath() const {
    const QList<QTreeWidgetItem*> selected = tree.selectedItems();
    return selected.size() == 1 && selected.first() == tree.currentItem() ? tree.ItemPath(selected.first())
                                                                          : QStringLiteral("<no single selection>");
  }

  // Absolute and without a trailing separator, as ItemPath() gives the root node.
  QString lab;
};

TEST_F(SelectFolderPathTest, ADeepFolderOpensTheWayAndIsReportedOnce) {
  // Connected after SetUp() has shown the tree, so the count covers only the calls made here. Four
  // folders lie on the way from the root to Jan, yet one change is reported.
  QSignalSpy changes(&tree, &QTreeWidget::itemSelectionChanged);
  const QString jan = lab + "/Data/2019/Jan";
  ASSERT_TRUE(tree.SelectFolderPath(jan));
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(selectedPath(), jan);
  QTreeWidgetItem* node = tree.currentItem();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(0), "Jan");
  // The loop starts at the selected node itself, so that one must be open too, not only its
  // parents.
  for (const QTreeWidgetItem* n = node; n; n = n->parent()) EXPECT_TRUE(n->isExpanded()) << n->text(0).toStdString();
  EXPECT_EQ(childTexts(node->parent()), (QStringList{"Feb", "Jan"}));
  EXPECT_EQ(childTexts(node->parent()->parent()), (QStringList{"2019", "2020"}));

  // The same folder again, however spelled: the walk rereads the way, the selection stays.
  for (const QString& again : {jan, jan + "/", lab + "//Data/./2019/../2019/Jan"}) {
    ASSERT_TRUE(tree.SelectFolderPath(again)) << again.toStdString();
    EXPECT_EQ(changes.count(), 1) << again.toStdString();
    EXPECT_EQ(selectedPath(), jan);
  }

  // A folder made since the way was last read, another folder, the root folder: one
  // report each.
  mkdir("srv/lab/Data/2021");
  mkdir("srv/lab/Later");
  const QString cases[] = {lab + "/Data/2021", lab + "/Later", lab + "/Archive", lab};
  // One report was counted for Jan already, so the four selections bring the count to 2, 3, 4 and
  // 5.
  int expected = 1;
  for (const QString& path : cases) {
    ASSERT_TRUE(tree.SelectFolderPath(path)) << path.toStdString();
    EXPECT_EQ(changes.count(), ++expected) << path.toStdString();
    EXPECT_EQ(selectedPath(), path);
  }
  EXPECT_EQ(tree.currentItem(), top());
}

TEST_F(SelectFolderPathTest, AFolderItCannotSelectLeavesTheSelectionAlone) {
  const QString jan = lab + "/Data/2019/Jan";
  ASSERT_TRUE(tree.SelectFolderPath(jan));
  QTreeWidgetItem* before = tree.currentItem();
  ASSERT_NE(before, nullptr);
  // A matching node is thus not enough: the folder must still be on disk for the selection to
  // move.
  ASSERT_TRUE(QDir().rmdir(lab + "/Data/2019/Feb"));  // its node is still there
  // A folder that exists and can be listed, so being outside the root is the only ground for
  // refusing it.
  test::TempDir elsewhere;

  QSignalSpy changes(&tree, &QTreeWidget::itemSelectionChanged);
  const struct {
    QString path;
    const char* what;
  } cases[] = {
      {lab + "/Data/2019/Mar", "missing"},
      {lab + "/Data/2019/Feb", "removed since it was listed"},
      {lab + "/Data/notes.txt", "a file"},
      {lab + "/.hidden/inner", "below a hidden folder, which the tree does not show"},
      {lab + "/.hidden", "a hidden folder"},
      {elsewhere.path(), "outside the tree"},
      {tmp.file("srv/laboratory"), "the root's text but not at a component boundary"},
      {lab + "/../laboratory", "leaves the root"},
      {"Data/2019", "relative"},
      {QString(), "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(tree.SelectFolderPath(c.path)) << c.what;
    EXPECT_EQ(changes.count(), 0) << c.what;
    // Comparing the pointer is stricter than comparing the path: a reread branch would have a new
    // node with the same path.
    ASSERT_EQ(tree.currentItem(), before) << c.what;  // the very node: nothing was reread
    EXPECT_EQ(selectedPath(), jan) << c.what;
  }
  EXPECT_TRUE(nodeAt(top(), {"Data", "2019"})->isExpanded());
}

TEST_F(SelectFolderPathTest, ClosingABranchMovesTheSelectionToItsNode) {
  ASSERT_TRUE(tree.SelectFolderPath(lab + "/Data/2019/Jan"));
  QTreeWidgetItem* data = nodeAt(top(), {"Data"});
  ASSERT_NE(data, nullptr);
  QSignalSpy changes(&tree, &QTreeWidget::itemSelectionChanged);
  // Closing removes the current node along with the rest of the branch. The selection has to pass
  // to the closed node in one step, with a single report and no moment without a selection being
  // announced.
  data->setExpanded(false);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(tree.currentItem(), data);
  EXPECT_EQ(selectedPath(), lab + "/Data");
  EXPECT_TRUE(isUnread(data));
}

// Needs a file system that tells case apart. "Data" sorts before "data" because the collation
// holds them equal and "D" has the lower code point. Each path must then lead to its own node at
// both levels, which a search ignoring case would mix up.
TEST_F(DirTreeTest, OfFoldersThatDifferInCaseOnlyTheExactOneIsSelected) {
  const QString root = mkdir("cases");
  for (const char* folder : {"data/in", "Data/in", "Data/IN"}) mkdir("cases/" + QString::fromUtf8(folder));
  ASSERT_TRUE(tree.ShowFolderTree(root));
  EXPECT_EQ(childTexts(top()), (QStringList{"Data", "data"}));  // equal names keep code-point order
  for (const char* folder : {"data", "Data", "data/in", "Data/in", "Data/IN"}) {
    const QString path = root + '/' + QString::fromUtf8(folder);
    ASSERT_TRUE(tree.SelectFolderPath(path)) << folder;
    EXPECT_EQ(tree.ItemPath(tree.currentItem()), path) << folder;
  }
}

TEST_F(DirTreeTest, InDriveModeTheDriveHoldingTheFolderOpens) {
  const QString a = mkdir("diskA"), b = mkdir("diskB");
  // Both drives hold the same "x/y", so only the beginning of the path can decide which one opens.
  mkdir("diskA/x/y");
  mkdir("diskB/x/y");
  tree.setDriveLister([&] { return QStringList{a, b}; });
  ASSERT_TRUE(tree.ShowFolderTree(QString()));
  QSignalSpy changes(&tree, &QTreeWidget::itemSelectionChanged);
  ASSERT_TRUE(tree.SelectFolderPath(b + "/x/y"));
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(tree.ItemPath(tree.currentItem()), b + "/x/y");
  EXPECT_TRUE(tree.topLevelItem(1)->isExpanded());
  EXPECT_TRUE(isUnread(tree.topLevelItem(0)));
  // A drive itself is selected without being opened.
  ASSERT_TRUE(tree.SelectFolderPath(a));
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0));
  EXPECT_TRUE(isUnread(tree.topLevelItem(0)));
}

// --- sorting -------------------------------------------------------------------------------

TEST(SortStringArray, SortsAlphabeticallyIgnoringCaseAndKeepsEqualStringsInOrder) {
  // The sort is stable for strings equal but for case: in {b, A, c, B, a} "A" stands before "a"
  // and "b" before "B", and so they stay. With ё taken as е, "ёлка" and "ель" agree in two letters
  // and к before ь decides.
  const struct {
    QStringList input, sorted;
    const char* what;
  } cases[] = {
      {{}, {}, "nothing"},
      {{"b"}, {"b"}, "one string"},
      {{"b", "A", "c", "B", "a"}, {"A", "a", "b", "B", "c"}, "Latin, equal ignoring case in their order"},
      {{"data", "DATA", "Data"}, {"data", "DATA", "Data"}, "all equal"},
      {{"Метан", "азот", "Бутан", "этан", "ёлка", "ель", "Еда"},
       {"азот", "Бутан", "Еда", "ёлка", "ель", "Метан", "этан"},
       "Cyrillic; ё is е for the order of letters"},
      {{"b", "A", "Б", "а"}, {"а", "Б", "A", "b"}, "Cyrillic before Latin"},
      {{"/d/b", "/d/A", "/d/а"}, {"/d/а", "/d/A", "/d/b"}, "full paths of one folder"},
  };
  // The array is compared as the plain list it derives from, so the check covers contents and
  // order.
  for (const auto& c : cases) {
    CSortStringArray array;
    array.append(c.input);
    array.SortAscending();
    EXPECT_EQ(static_cast<const QStringList&>(array), c.sorted) << c.what;
  }
}

// --- drives ----------------------------------------------------------------------------------

TEST(PickDriveRoots, KeepsTheVolumesAUserPicksFilesFrom) {
  // Neither the type nor the place decides alone: ext4 is kept at /home and dropped at /boot,
  // while squashfs is dropped even below /mnt. With no type given, the device decides: "/dev/sdf1"
  // is kept and "none" is not. A record that leaves out the fourth value counts as ready.
  const struct {
    MountRecord mount;
    bool kept;
  } cases[] = {
      {{"/media/user/USB", "vfat", "/dev/sdb1"}, true},
      {{"/run/media/u/X", "exfat", "/dev/sdc1"}, true},
      {{"/media/cdrom", "iso9660", "/dev/sr0"}, true},
      {{"/mnt/win", "fuseblk", "/dev/sdd1"}, true},
      {{"/home", "ext4", "/dev/sda3"}, true},
      {{"/srv/lab", "xfs", "/dev/sda5"}, true},
      {{"/mnt/share", "cifs", "//server/share"}, true},
      {{"/mnt/smb", "smb3", "//server/data"}, true},
      {{"/mnt/nfs", "nfs4", "server:/export"}, true},
      {{"/home/u/remote", "fuse.sshfs", "u@host:/data"}, true},
      {{"/mnt/odd", "", "/dev/sdf1"}, true},  // type unknown, but a device
      {{"/mnt/none", "", "none"}, false},
      {{"/proc", "proc", "proc"}, false},
      {{"/proc/sys/fs/binfmt_misc", "binfmt_misc", "binfmt_misc"}, false},
      {{"/sys", "sysfs", "sysfs"}, false},
      {{"/sys/fs/cgroup", "cgroup2", "cgroup2"}, false},
      {{"/dev", "devtmpfs", "udev"}, false},
      {{"/dev/pts", "devpts", "devpts"}, false},
      {{"/dev/shm", "tmpfs", "tmpfs"}, false},
      {{"/run", "tmpfs", "tmpfs"}, false},
      {{"/run/media", "ext4", "/dev/sdc2"}, false},  // only volumes below it
      {{"/run/user/1000/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse"}, false},
      {{"/boot", "ext4", "/dev/sda1"}, false},
      {{"/boot/efi", "vfat", "/dev/sda2"}, false},
      {{"/snap/core/1", "squashfs", "/dev/loop0"}, false},
      {{"/mnt/image", "squashfs", "/dev/loop1"}, false},
      {{"/var/lib/docker/overlay2/x/merged", "overlay", "overlay"}, false},
      {{"/etc/hosts", "ext4", "/dev/vda"}, false},  // a container's file
      {{"/usr", "ext4", "/dev/sda6"}, false},
      {{"/tmp", "tmpfs", "tmpfs"}, false},
      {{"/mnt/ram", "ramfs", "ramfs"}, false},
      {{"/media/user/Gone", "ext4", "/dev/sde1", false}, false},  // not ready
      {{"media/relative", "ext4", "/dev/sdg1"}, false},
      {{"", "ext4", "/dev/sdh1"}, false},
  };
  // Each mount is passed alone, so no row depends on another. The root is expected in each result
  // although no row contains it.
  for (const auto& c : cases) {
    const QStringList expected = c.kept ? QStringList{"/", c.mount.path} : QStringList{"/"};
    EXPECT_EQ(pickDriveRoots({c.mount}), expected) << c.mount.path.toStdString();
  }

  // The root first whatever its type, then the rest sorted, each once.
  const std::vector<MountRecord> mounts{
      {"/mnt/share", "cifs", "//server/share"}, {"/", "overlay", "overlay"},     {"/proc", "proc", "proc"},
      {"/media/user/USB", "vfat", "/dev/sdb1"}, {"/home", "ext4", "/dev/sda3"},  {"/mnt/share", "cifs", "//server/share"},
      {"/media/user/USB/", "vfat", "/dev/sdb1"}, {"/", "ext4", "/dev/sda4"},     {"/run/media/u/X", "exfat", "/dev/sdc1"},
      {"/boot", "ext4", "/dev/sda1"},
  };
  // Ten records give five drives: /proc and /boot are dropped, and "/", "/mnt/share" and
  // "/media/user/USB" each occur twice, the last once with a trailing separator that must not make
  // it a second drive.
  EXPECT_EQ(pickDriveRoots(mounts), (QStringList{"/", "/home", "/media/user/USB", "/mnt/share", "/run/media/u/X"}));
  EXPECT_EQ(pickDriveRoots({}), QStringList{"/"});
}

TEST(LogicalDriveRoots, AreTheRootThenSortedVolumesOutsideTheSystem) {
  // Runs on the real mounts of the machine, so it checks rules and not a fixed list.
  const QStringList drives = logicalDriveRoots();
  ASSERT_FALSE(drives.isEmpty());
  EXPECT_EQ(drives.first(), "/");
  QStringList rest = drives.mid(1);
  for (const QString& drive : rest) {
    EXPECT_TRUE(drive.startsWith('/') && !drive.endsWith('/')) << drive.toStdString();
    // The separator is added before comparing, so that only the folder itself and what lies below
    // it are ruled out: "/dev/x" is, "/devices" is not.
    for (const char* system : {"/proc", "/sys", "/dev", "/boot"})
      EXPECT_FALSE(drive == system || drive.startsWith(QString::fromUtf8(system) + '/')) << drive.toStdString();
  }
  // Comparing with a copy that was sorted and rid of duplicates checks both properties at once.
  // The root is left out, as it comes first by rule and not by sorting.
  QStringList sorted = rest;
  sorted.sort();
  sorted.removeDuplicates();
  EXPECT_EQ(rest, sorted);
}

}  // namespace
