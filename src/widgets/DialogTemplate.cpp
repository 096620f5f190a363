/*
 * Turns the rows of a template into child widgets of a dialog. buildDialogControls settles the
 * font first, since dialog units are measured from it, then makes, names, places and styles one
 * control per row and links the tab order as it goes. The decimal object name given there is the
 * key that controlId reads back. The "sorted" property that makeControl puts on combo and list
 * boxes tells addString where an item belongs, for the template's items and for later ones alike.
 */
#include "widgets/DialogTemplate.h"

#include "platform/Names.h"
#include "widgets/CGridCtrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <cstdlib>

namespace mirelka {

// Callers pass 32-bit values in 64-bit parameters, which keeps both the product and its doubling
// below within range. The quotient must fit in an int as well, because the result is narrowed to
// one.
int mulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return 0;
  // Operands are 32-bit values, so the product fits in 64 bits. Round the magnitude and
  // give it the sign of the exact quotient.
  const std::int64_t product = a * b;
  // The sign is settled apart from the magnitude, since integer division truncates towards zero. A
  // zero product with a negative c counts as negative here, which changes nothing: -0 is 0.
  const bool negative = (product < 0) != (c < 0);
  const std::uint64_t p = static_cast<std::uint64_t>(product < 0 ? -product : product);
  const std::uint64_t d = static_cast<std::uint64_t>(c < 0 ? -c : c);
  // Adds half a divisor before dividing, with both sides doubled so that an odd d needs no
  // fraction. For 7 * 6 / 4 = 10.5 this is (84 + 4) / 8 = 11, and with -7 the result is -11.
  const std::uint64_t q = (2 * p + d) / (2 * d);
  return static_cast<int>(negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q));
}

DialogUnits DialogUnits::ofFont(const QFont& font) {
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetrics metrics(font);
  DialogUnits units;
  // The average over the 52 letters, with half of 52 added to round to nearest: a total advance of
  // 350 gives 376 / 52 = 7, where plain division would give 6.
  units.baseX = (metrics.horizontalAdvance(letters) + 26) / 52;
  units.baseY = metrics.height();
  return units;
}

QFont dialogFont(const DialogTemplate& dialogTemplate) {
  // The templates name the classic Windows dialog fonts; here the desktop's own family
  // stands in for them, at the template's size.
  QFont font = QApplication::font();
  // Qt accepts only point sizes above 0; with any other value the desktop font keeps its own size.
  if (dialogTemplate.fontPointSize > 0) font.setPointSize(dialogTemplate.fontPointSize);
  return font;
}

namespace {

Qt::Alignment textAlignment(unsigned style) {
  // CenterText wins when both alignment flags are set.
  if (style & CenterText) return Qt::AlignHCenter;
  if (style & RightText) return Qt::AlignRight;
  return Qt::AlignLeft;
}

// Never returns null: a Custom row that has no make function, or whose function returns null, ends
// as a plain QWidget. buildDialogControls relies on this and uses the result unchecked.
QWidget* makeControl(QWidget& dialog, const ControlTemplate& t) {
  // Splitting an empty string would yield one empty item, so an empty text is turned into an empty
  // list first.
  const QStringList items = t.text.isEmpty() ? QStringList() : t.text.split(QLatin1Char('\n'));
  switch (t.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(t.text, &dialog);
      button->setDefault(t.style & DefaultButton);
      return button;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(t.text, &dialog);
      label->setAlignment(textAlignment(t.style) | Qt::AlignTop);
      label->setWordWrap(t.style & MultiLine);
      return label;
    }
    case ControlKind::Edit: {
      if (t.style & MultiLine) {
        auto* edit = new QPlainTextEdit(t.text, &dialog);
        edit->setReadOnly(t.style & ReadOnly);
        return edit;
      }
      auto* edit = new QLineEdit(t.text, &dialog);
      edit->setAlignment(textAlignment(t.style));
      edit->setReadOnly(t.style & ReadOnly);
      return edit;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(t.text, &dialog);
    case ControlKind::RadioButton:
      return new QRadioButton(t.text, &dialog);
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(&dialog);
      // Must be set before the items go in, because addString reads it to choose each place.
      combo->setProperty("sorted", bool(t.style & Sorted));
      for (const QString& item : items) addString(combo, item);
      return combo;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(&dialog);
      list->setProperty("sorted", bool(t.style & Sorted));
      list->setSelectionMode((t.style & SingleSelection) ? QAbstractItemView::SingleSelection
                                                           : QAbstractItemView::ExtendedSelection);
      for (const QString& item : items) addString(list, item);
      return list;
    }
    case ControlKind::ListView: {
      auto* list = new QTreeWidget(&dialog);
      list->setRootIsDecorated(false);
      list->setUniformRowHeights(true);
      list->setAllColumnsShowFocus(true);
      list->setSelectionBehavior(QAbstractItemView::SelectRows);
      list->setSelectionMode((t.style & SingleSelection) ? QAbstractItemView::SingleSelection
                                                           : QAbstractItemView::ExtendedSelection);
      list->header()->setSectionsClickable(!(t.style & NoSortHeader));
      list->header()->setStretchLastSection(false);
      // A QTreeWidget starts with one column; with none, the columns are left to whoever fills the
      // list.
      list->setColumnCount(0);
      return list;
    }
    case ControlKind::Grid: {
      auto* grid = new CGridCtrl(&dialog);
      grid->setSelectionMode((t.style & SingleSelection) ? QAbstractItemView::SingleSelection
                                                           : QAbstractItemView::ExtendedSelection);
      grid->setHeaderSortButtons(!(t.style & NoSortHeader));
      return grid;
    }
    case ControlKind::TreeView: {
      auto* tree = new QTreeWidget(&dialog);
      tree->setHeaderHidden(true);
      tree->setColumnCount(1);
      return tree;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(t.text, &dialog);
    case ControlKind::Custom:
      if (t.make) {
        if (QWidget* made = t.make(dialog)) return made;
      }
      break;
  }
  return new QWidget(&dialog);
}

// A button's text broken into lines at blanks so that each fits the button's width, as a
// multi-line button shows it.
QString wrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  QString line;
  for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + u' ' + word;
    // A line is closed only when it already holds a word, so a single word wider than the button
    // stays whole on a line of its own. If "Add to" fits and "Add to list" does not, the result is
    // "Add to" above "list". Runs of blanks shrink to one.
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines.join(u'\n');
}

}  // namespace

void buildDialogControls(QWidget& dialog, const DialogTemplate& dialogTemplate) {
  const QFont font = dialogFont(dialogTemplate);
  // Set before the controls are made, so that they inherit the font and the combo box's size hint
  // is measured with it.
  dialog.setFont(font);
  if (!dialogTemplate.caption.isEmpty()) dialog.setWindowTitle(dialogTemplate.caption);
  const DialogUnits units = DialogUnits::ofFont(font);

  QWidget* previous = nullptr;
  std::vector<QWidget*> frames;
  for (const ControlTemplate& t : dialogTemplate.controls) {
    QWidget* control = makeControl(dialog, t);
    control->setObjectName(QString::number(t.id));
    // With a baseX of 7, a width of 50 units becomes 350 / 4 = 87.5, rounded to 88 pixels.
    QRect rect = units.toPixels(t.x, t.y, t.w, t.h);
    // The height of a drop-down list in a template includes its open list; closed, it is
    // as tall as its text needs.
    if (t.kind == ControlKind::ComboBox) rect.setHeight(std::min(rect.height(), control->sizeHint().height()));
    control->setGeometry(rect);
    if (t.kind == ControlKind::PushButton && (t.style & MultiLine)) {
      auto* button = static_cast<QPushButton*>(control);
      // Keeps two horizontal dialog units free at either side, each side rounded on its own: 4
      // pixels with a baseX of 7. The cast above holds because makeControl returns a QPushButton
      // for this kind.
      button->setText(wrapToWidth(t.text, QFontMetrics(font), rect.width() - 2 * units.toPixelsX(2)));
    }
    control->setEnabled(!(t.style & Disabled));
    // The control leaves the Tab order but still takes focus from a click. This has to come before
    // the tab links below, which look at the focus policy.
    if (t.style & NoTabStop) control->setFocusPolicy(Qt::ClickFocus);
    // An explicit hide() outlasts showing the dialog, which would otherwise show its children too.
    if (t.style & Hidden) control->hide();
    if (t.kind == ControlKind::GroupBox) frames.push_back(control);
    // Controls that take no focus are left out of the chain, so previous is the last one that can
    // take it and the link passes over labels between two edit boxes.
    if (previous && control->focusPolicy() != Qt::NoFocus) QWidget::setTabOrder(previous, control);
    if (control->focusPolicy() != Qt::NoFocus) previous = control;
  }
  // A frame is drawn behind the controls that lie within it.
  for (QWidget* frame : frames) frame->lower();
  dialog.resize(units.toPixelsX(dialogTemplate.w), units.toPixelsY(dialogTemplate.h));
}

int controlId(const QWidget* control) {
  if (!control) return -1;
  bool ok = false;
  const int id = control->objectName().toInt(&ok);
  // A name that is no decimal number, such as that of a widget not built from a template, gives
  // -1.
  return ok ? id : -1;
}

namespace {

// A binary search that needs the present items to be in order already, as they are when all were
// added through addString. Adding b to a, b, b, c tests index 2 (not later, low = 3), then index 3
// (later, high = 3), and returns 3.
template <typename Texts>
int sortedPlace(bool sorted, int count, const QString& text, Texts textAt) {
  if (!sorted) return count;
  // After the items that do not come later, so equal texts keep their order of addition.
  int low = 0, high = count;
  while (low < high) {
    const int mid = (low + high) / 2;
    if (compareAlphabetically(textAt(mid), text) <= 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

}  // namespace

int addString(QWidget* control, const QString& text) {
  const bool sorted = control && control->property("sorted").toBool();
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    const int at = sortedPlace(sorted, combo->count(), text, [combo](int i) { return combo->itemText(i); });
    combo->insertItem(at, text);
    // The index holds only until a later addition to a sorted control lands at or before it.
    return at;
  }
  if (auto* list = qobject_cast<QListWidget*>(control)) {
    const int at = sortedPlace(sorted, list->count(), text, [list](int i) { return list->item(i)->text(); });
    list->insertItem(at, text);
    return at;
  }
  // Reached for null too, since qobject_cast passes null through.
  return -1;
}

}  // namespace mirelka
