#pragma once

#include "browser/Catalogue.h"
#include "widgets/CFormDialog.h"

#include <QStringList>

#include <optional>
#include <vector>

class QTreeWidget;

namespace mirelka {

class CDirTreeCtrl;

// The browser in which the operator finds chromatograms and picks one or more: a folder
// tree, the chromatograms of the selected folder newest first, three value filters
// (method, sampling place, sampling point) and a type filter, and the passport of the
// focused chromatogram. Run it modally; on the result kOpen, chosenFiles holds the full
// paths of the chosen files in list order (possibly none).
class COpenChrmDlg : public CFormDialog {
 public:
  enum Result { kOpen = 1, kCancel = 2 };
  enum Control {
    kMethodLabel = 2061, kMethod = 2062, kPlaceLabel = 2063, kPlace = 2064, kPointLabel = 2065, kPoint = 2066,
    kFolderText = 2067, kTree = 2069, kType = 2070, kTypeLabel = 2201, kWholeFileSystem = 2081,
    kList = 2059, kPassport = 2060,
  };

  explicit COpenChrmDlg(QWidget* parent = nullptr);
  ~COpenChrmDlg() override;

  static DialogTemplate dialogTemplate();

  // Set by the caller before the dialog runs: only one row can be selected.
  bool singleSelection = false;
  // The result: the chosen files' full paths.
  QStringList chosenFiles;

  QString currentFolder;
  QString lastOpenPath1;  // the folder remembered for the whole file system
  QString lastOpenPath2;  // the folder remembered under the root folder
  int openDirType = 0;    // 1: the tree shows the whole file system; 0: the root folder
  int typeFilter = 0;
  std::vector<ChrmEntry> entries;
  QString anyMethod, anyPlace, anyPoint;

  void accept() override;
  void reject() override;

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnFolderMode();
  void OnTreeSelectionChanged();
  void OnTypeChanged();
  void Refresh();
  void FillList();
  void OnListItemChanged();
  QTreeWidget* list() const;
  CDirTreeCtrl* tree() const;

  // The folder the last refresh listed, while the folder-mode handler runs.
  std::optional<QString> refreshedFolder_;
};

}  // namespace mirelka
