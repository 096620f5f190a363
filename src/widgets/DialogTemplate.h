#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace mirelka {

// (a × b) / c with a 64-bit intermediate product, rounded to the nearest integer with
// halves away from zero; 0 when c is 0. The one rounding rule of dialog units and of the
// proportional resize modes.
int mulDivRound(std::int64_t a, std::int64_t b, std::int64_t c);

// The kinds of control a dialog template holds.
enum class ControlKind {
  PushButton,  // a push button; DefaultButton makes it the dialog's default button, MultiLine
               // breaks its text into lines that fit its width
  Label,       // static text; CenterText / RightText align it, MultiLine wraps it
  Edit,        // an edit box; MultiLine gives a scrolling multi-line box, ReadOnly a read-only one
  CheckBox,
  RadioButton,
  ComboBox,    // a drop-down list; Sorted keeps its items in alphabetical order
  ListBox,     // Sorted keeps its items in alphabetical order
  ListView,    // a list in report mode (columns with a header)
  Grid,        // the editable grid (CGridCtrl), a list in report mode
  TreeView,
  GroupBox,    // a frame with a title, drawn behind the controls it surrounds
  Custom,      // a control of the dialog's own class, made by the row's make function
};

// Style flags of a control; several are or-ed together.
enum ControlStyle : unsigned {
  NoStyle = 0,
  DefaultButton = 1u << 0,
  CenterText = 1u << 1,
  RightText = 1u << 2,
  MultiLine = 1u << 3,
  Sorted = 1u << 4,
  Hidden = 1u << 5,
  Disabled = 1u << 6,
  ReadOnly = 1u << 7,
  SingleSelection = 1u << 8,  // lists: one selected row at most
  NoSortHeader = 1u << 9,     // report lists: the header does not act as sort buttons
  NoTabStop = 1u << 10,
};

// One row of a template: the control's id, kind, text and rectangle in dialog units.
// For combo boxes and list boxes the text holds the initial items separated by "\n".
struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  QString text;
  int x = 0, y = 0, w = 0, h = 0;
  unsigned style = NoStyle;
  std::function<QWidget*(QWidget& dialog)> make = {};  // Custom controls only
};

// A dialog template: caption, client size in dialog units, font and controls in tab order.
struct DialogTemplate {
  int id = 0;
  QString caption;
  int w = 0, h = 0;
  int fontPointSize = 8;
  std::vector<ControlTemplate> controls;
};

// The dialog units of a font: the horizontal base unit is the average width of the Latin
// letters, the vertical one the character height. A horizontal dialog unit is a quarter
// of the horizontal base unit, a vertical one an eighth of the vertical base unit.
struct DialogUnits {
  int baseX = 0;
  int baseY = 0;

  static DialogUnits ofFont(const QFont& font);
  int toPixelsX(int units) const { return mulDivRound(units, baseX, 4); }
  int toPixelsY(int units) const { return mulDivRound(units, baseY, 8); }
  // Position and size are converted separately, as the dialog manager does.
  QRect toPixels(int x, int y, int w, int h) const {
    return QRect(toPixelsX(x), toPixelsY(y), toPixelsX(w), toPixelsY(h));
  }
};

// The font of a dialog made from a template: the desktop's own user-interface family at
// the template's point size.
QFont dialogFont(const DialogTemplate& dialogTemplate);

// Makes the controls of a template as children of the dialog, in template order (the tab
// order), and gives the dialog the template's caption, font and client size. Each
// control's object name is its id in decimal, so findControl finds it.
void buildDialogControls(QWidget& dialog, const DialogTemplate& dialogTemplate);

// The id a control was built with (its object name), or -1.
int controlId(const QWidget* control);

// The control of a dialog with the given id and type, or nullptr.
template <typename T>
T* findControl(const QWidget* dialog, int id) {
  return dialog->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Adds an item to a combo box or list box made from a template and returns its index:
// at its alphabetical place (Russian collation, ignoring case) when the control was made
// Sorted, at the end otherwise.
int addString(QWidget* control, const QString& text);

}  // namespace mirelka
