#include "browser/ui/CDirTreeCtrl.h"

#include "browser/Drives.h"
#include "platform/Names.h"
#include "platform/Program.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

namespace mirelka {

void CSortStringArray::SortAscending() {
  if (size() < 2) return;
  std::stable_sort(begin(), end(),
                   [](const QString& a, const QString& b) { return compareAlphabetically(a, b) < 0; });
}

namespace {

const QLatin1Char kSeparator('/');

// Redrawing of a widget is suspended for a scope; a suspension around it is kept.
class RedrawSuspended {
 public:
  explicit RedrawSuspended(QWidget* widget) : widget_(widget), enabled_(widget->updatesEnabled()) {
    widget_->setUpdatesEnabled(false);
  }
  ~RedrawSuspended() { widget_->setUpdatesEnabled(enabled_); }
  RedrawSuspended(const RedrawSuspended&) = delete;
  RedrawSuspended& operator=(const RedrawSuspended&) = delete;

 private:
  QWidget* widget_;
  bool enabled_;
};

// The busy cursor for a scope.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// A path as the tree spells it: no trailing separator ("/" itself excepted), no doubled
// separators, "." and ".." resolved; so "/srv/lab/../etc" is "/srv/etc", which the root
// folder /srv/lab does not hold.
QString cleanFolderPath(const QString& path) { return path.isEmpty() ? QString() : QDir::cleanPath(path); }

// Whether the folder of a top-level node holds the path: its text is the path or a
// leading run of the path's components. File names are case-sensitive here, so the
// comparison is exact.
bool holdsPath(const QString& top, const QString& path) {
  if (top.isEmpty()) return false;
  if (top == QStringLiteral("/")) return path.startsWith(kSeparator);
  return path == top || path.startsWith(top + kSeparator);
}

// A folder whose content can be read: it exists (as itself or through a link), and the
// user may read and search it.
bool canList(const QString& folder) {
  const QFileInfo info(folder);
  return info.isDir() && info.isReadable() && info.isExecutable();
}

// The subfolders a node shows, as full paths in alphabetical order: folders and links to
// folders, without the hidden ones (dot names), as the file dialogs of this platform show
// them. A folder that cannot be read (gone, no permission) has none. A name the file
// names' encoding (UTF-8) cannot express is not listed: no path this program spells
// could open it. Equal names ignoring case (Data, data) come in code-point order.
CSortStringArray subfolderPaths(const QString& folder) {
  CSortStringArray paths;
  if (folder.isEmpty()) return paths;
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) paths << joinPath(folder, entry.fileName());
  paths.SortAscending();
  return paths;
}

// Whether the listing of the folder shows a subfolder of the name: the same rule as
// subfolderPaths, asked of one name.
bool isListedSubfolder(const QString& folder, const QString& name) {
  return canList(folder) && !name.startsWith(QLatin1Char('.')) && QFileInfo(joinPath(folder, name)).isDir();
}

bool isBelow(const QTreeWidgetItem* item, const QTreeWidgetItem* node) {
  for (item = item ? item->parent() : nullptr; item; item = item->parent())
    if (item == node) return true;
  return false;
}

// A node without a parent yet, with its placeholder child.
QTreeWidgetItem* makeFolderNode(const QString& text, const QIcon& icon) {
  auto* node = new QTreeWidgetItem(QStringList{text});
  node->setIcon(0, icon);
  node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  node->addChild(new QTreeWidgetItem);
  return node;
}

// The folder icon, shown open on the selected node.
QIcon makeFolderIcon(const QWidget* widget) {
  const QFileIconProvider provider;
  const QIcon closed = provider.icon(QFileIconProvider::Folder);
  const QIcon open = widget->style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, widget);
  const int extent = widget->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, widget);
  QIcon icon;
  for (const int size : {extent, 2 * extent}) {
    icon.addPixmap(closed.pixmap(size), QIcon::Normal);
    icon.addPixmap(open.pixmap(size), QIcon::Selected);
  }
  return icon;
}

}  // namespace

CDirTreeCtrl::CDirTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  folderIcon_ = makeFolderIcon(this);
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { onItemExpanded(node); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { onItemCollapsed(node); });
}

bool CDirTreeCtrl::ShowFolderTree(const QString& root) {
  const BusyCursor busy;
  const RedrawSuspended redraw(this);
  clear();
  if (!root.isEmpty()) {
    rootPath = root.endsWith(kSeparator) ? root : root + kSeparator;
    QTreeWidgetItem* node = addFolderNode(nullptr, cleanFolderPath(root));
    {
      const QSignalBlocker quiet(this);
      node->setExpanded(true);
    }
    listSubfolders(node);
    return true;
  }
  rootPath.clear();
  const QStringList drives = driveLister_ ? driveLister_() : logicalDriveRoots();
  QList<QTreeWidgetItem*> nodes;
  for (const QString& drive : drives)
    if (!drive.isEmpty()) nodes << makeFolderNode(cleanFolderPath(drive), folderIcon_);
  if (nodes.isEmpty()) {
    lastError = QStringLiteral("Error Getting Logical DriveStrings!");
    return false;
  }
  addTopLevelItems(nodes);
  return true;
}

QTreeWidgetItem* CDirTreeCtrl::addFolderNode(QTreeWidgetItem* parent, const QString& text) {
  QTreeWidgetItem* node = makeFolderNode(text, folderIcon_);
  if (parent) parent->addChild(node);
  else addTopLevelItem(node);
  return node;
}

void CDirTreeCtrl::listSubfolders(QTreeWidgetItem* node) {
  const BusyCursor busy;
  const RedrawSuspended redraw(this);
  qDeleteAll(node->takeChildren());
  QList<QTreeWidgetItem*> children;
  for (const QString& path : subfolderPaths(ItemPath(node)))
    children << makeFolderNode(path.mid(path.lastIndexOf(kSeparator) + 1), folderIcon_);
  node->addChildren(children);
}

void CDirTreeCtrl::forgetSubfolders(QTreeWidgetItem* node) {
  const RedrawSuspended redraw(this);
  qDeleteAll(node->takeChildren());
  node->addChild(new QTreeWidgetItem);
}

void CDirTreeCtrl::onItemExpanded(QTreeWidgetItem* node) { listSubfolders(node); }

void CDirTreeCtrl::onItemCollapsed(QTreeWidgetItem* node) {
  // A selection inside the closed branch moves up to its node, as the closed branch's
  // nodes are deleted; the move is one selection change.
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (!selected.isEmpty() && isBelow(selected.first(), node))
    setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
  else if (isBelow(currentItem(), node))
    selectionModel()->setCurrentIndex(indexFromItem(node), QItemSelectionModel::NoUpdate);
  forgetSubfolders(node);
}

QString CDirTreeCtrl::ItemPath(const QTreeWidgetItem* node) const {
  if (!node) return {};
  QStringList names;
  for (; node->parent(); node = node->parent())
    if (!node->text(0).isEmpty()) names.prepend(node->text(0));  // a placeholder adds nothing
  QString path = node->text(0);
  for (const QString& name : names) path = joinPath(path, name);
  return path;
}

QTreeWidgetItem* CDirTreeCtrl::topLevelNodeOf(const QString& path) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (holdsPath(topLevelItem(i)->text(0), path)) return topLevelItem(i);
  return nullptr;
}

bool CDirTreeCtrl::FolderExists(const QString& path) const {
  const QString folder = cleanFolderPath(path);
  return !folder.isEmpty() && topLevelNodeOf(folder) && canList(folder);
}

QTreeWidgetItem* CDirTreeCtrl::FindChildByText(QTreeWidgetItem* parent, const QString& text) const {
  if (text.isEmpty()) return nullptr;  // no folder has an empty name: that is a placeholder
  const int count = parent ? parent->childCount() : topLevelItemCount();
  const auto child = [&](int i) { return parent ? parent->child(i) : topLevelItem(i); };
  for (int i = 0; i < count; ++i)
    if (child(i)->text(0) == text) return child(i);
  for (int i = 0; i < count; ++i)
    if (namesEqual(child(i)->text(0), text)) return child(i);
  return nullptr;
}

QTreeWidgetItem* CDirTreeCtrl::loadedNodeOf(const QString& path) const {
  QTreeWidgetItem* node = topLevelNodeOf(path);
  if (!node) return nullptr;
  const QString top = node->text(0);
  for (const QString& name : path.mid(top.size()).split(kSeparator, Qt::SkipEmptyParts)) {
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < node->childCount() && !next; ++i)
      if (node->child(i)->text(0) == name) next = node->child(i);
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

bool CDirTreeCtrl::SelectFolderPath(const QString& path) {
  const QString target = cleanFolderPath(path);
  if (!FolderExists(target)) return false;
  QTreeWidgetItem* node = topLevelNodeOf(target);
  const QStringList names = target.mid(node->text(0).size()).split(kSeparator, Qt::SkipEmptyParts);

  // Every folder on the way must be one the tree lists (a hidden folder is not), or the
  // walk would stop half-way after rereading, and so closing, branches for nothing.
  QString folder = node->text(0);
  for (const QString& name : names) {
    if (!isListedSubfolder(folder, name)) return false;
    folder = joinPath(folder, name);
  }

  const QList<QTreeWidgetItem*> selectedBefore = selectedItems();
  const QString pathBefore = selectedBefore.isEmpty() ? QString() : ItemPath(selectedBefore.first());
  bool reached = true;
  {
    // Rereading a branch deletes its nodes, the selected one among them perhaps: none of
    // that is reported, only the final selection is.
    const QSignalBlocker quiet(this);
    const RedrawSuspended redraw(this);
    const auto reopen = [this](QTreeWidgetItem* item) {
      if (item->isExpanded()) {
        item->setExpanded(false);
        forgetSubfolders(item);
      }
      item->setExpanded(true);
      listSubfolders(item);
    };
    if (!names.isEmpty()) reopen(node);
    for (const QString& name : names) {
      QTreeWidgetItem* child = FindChildByText(node, name);
      if (!child) {  // the folder went away meanwhile
        reached = false;
        break;
      }
      reopen(child);
      node = child;
    }
    if (reached) {
      setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
    } else if (!selectedBefore.isEmpty()) {
      // The previous selection stays where its node still is.
      if (QTreeWidgetItem* before = loadedNodeOf(pathBefore))
        setCurrentItem(before, 0, QItemSelectionModel::ClearAndSelect);
      else
        clearSelection();
    }
  }
  if (!reached) return false;
  scrollToItem(node);
  if (selectedBefore.isEmpty() || pathBefore != target) emit itemSelectionChanged();
  return true;
}

}  // namespace mirelka
