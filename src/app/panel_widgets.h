#pragma once
// Building blocks shared by the side panel and the floating toolbar.

#include "resources/translations.h"
#include "widgets/style.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace korvane::panel {

QWidget* transparent_frame(QWidget* parent);

// The panel's buttons and check boxes take no keyboard focus: they are
// worked with the pointer, and a button that disables or hides itself after
// its click would otherwise pass the focus on to the next field, the page
// combo box, where the shortcuts stop working and typed keys edit its text.
QPushButton* make_button(const QString& text, QWidget* parent, const style::ButtonLook& look,
                         const char* name);
// An editable combo box whose typed text adds nothing to its list.
QComboBox* make_combo(QWidget* parent, const QStringList& values, const char* name);

// "-", a value label and "+" side by side: the size and thickness steppers.
struct Stepper {
    QPushButton* minus;
    QLabel* value;
    QPushButton* plus;
};
// names: the three controls' object names.
Stepper add_stepper(QWidget* parent, QHBoxLayout* row, int width, bool fixed_label,
                    const char* const (&names)[3]);
// A stepper centred on a row of its own at the end of column.
Stepper add_stepper_row(QWidget* parent, QVBoxLayout* column, const char* const (&names)[3]);

// The font labels, in table order.
QStringList font_labels();
// The four corner texts of page numbering, in the current language.
QStringList position_labels(const i18n::Catalogue& t);

}  // namespace korvane::panel
