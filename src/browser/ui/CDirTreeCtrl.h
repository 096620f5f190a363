#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <functional>

namespace mirelka {

// An ordered array of strings that sorts itself: ascending, ignoring letter case under the
// program's collation, strings that compare equal keeping their order.
class CSortStringArray : public QStringList {
 public:
  using QStringList::QStringList;
  void SortAscending();
};

// The folder tree of the chromatogram browser. It shows either the file-system root and
// the mounted volumes a user picks from (drive mode, an empty root) or one root folder
// with everything below it; a folder's subfolders are read only when its node is opened,
// and again at every opening. Selecting a node is reported through QTreeWidget's
// itemSelectionChanged signal; ItemPath gives the node's folder.
class CDirTreeCtrl : public QTreeWidget {
 public:
  explicit CDirTreeCtrl(QWidget* parent = nullptr);

  // Fills the tree anew; an empty root means all drives. False (with lastError) when the
  // drives cannot be listed.
  bool ShowFolderTree(const QString& root);
  // Expands the tree along the path and selects the node of its last folder; exactly one
  // selection change is reported, for that node (none when it was selected already).
  // False, with the selection unchanged, when the folder does not exist or is not in the
  // tree.
  bool SelectFolderPath(const QString& path);
  // The full folder path of a node, without a trailing separator (except "/" itself).
  QString ItemPath(const QTreeWidgetItem* node) const;
  // Whether the path lies under one of the top-level nodes and is a folder that exists and
  // can be listed.
  bool FolderExists(const QString& path) const;
  // The child of parent (nullptr: the top level) with the text: an exact match first,
  // else the first that matches ignoring letter case; nullptr when none.
  QTreeWidgetItem* FindChildByText(QTreeWidgetItem* parent, const QString& text) const;

  // The root folder of the root-folder mode, ending in "/"; empty in drive mode.
  QString rootPath;
  // The text of the last failure of ShowFolderTree or of inserting a node.
  QString lastError;

  // Where the drive mode takes its top-level folders from (tests put their own folders
  // there); by default the file-system root and the mounted volumes (logicalDriveRoots).
  void setDriveLister(std::function<QStringList()> lister) { driveLister_ = std::move(lister); }

 private:
  // A node of a folder, with one placeholder child: its subfolders are not read yet.
  QTreeWidgetItem* addFolderNode(QTreeWidgetItem* parent, const QString& text);
  // Replaces the node's children with nodes of the subfolders of its folder, read now.
  void listSubfolders(QTreeWidgetItem* node);
  // Replaces the node's children with one placeholder.
  void forgetSubfolders(QTreeWidgetItem* node);
  void onItemExpanded(QTreeWidgetItem* node);
  void onItemCollapsed(QTreeWidgetItem* node);
  // The first top-level node whose folder holds the path (a clean absolute path).
  QTreeWidgetItem* topLevelNodeOf(const QString& path) const;
  // The node of a path among the nodes read so far, without reading anything.
  QTreeWidgetItem* loadedNodeOf(const QString& path) const;

  std::function<QStringList()> driveLister_;
  // The folder icon; a selected node shows it open.
  QIcon folderIcon_;
};

}  // namespace mirelka
