#pragma once
// Widgets for texts from the catalogue. Those texts can come from a language
// file on disk, so they are shown exactly as written: never read as markup,
// which would draw pictures from any path, follow links or change the look.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace korvane {

// A label that shows its text as plain text.
QLabel* plain_label(const QString& text, QWidget* parent);

// Shows a modal message box whose title and text are plain text; returns
// the standard button that closed it (the escape button when the box was
// dismissed).
QMessageBox::StandardButton exec_plain_message(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton escape = QMessageBox::NoButton);

// The same box with buttons of the given texts, left to right; returns the
// index of the button that closed it, escape when the box was dismissed.
int exec_plain_choice(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text, const QStringList& buttons, int default_button,
                      int escape);

// The same for an error box whose details (the raw text of the failure)
// are kept under the box's details button; none when details is empty.
void exec_plain_error(QWidget* parent, const QString& title, const QString& text,
                      const QString& details);

}  // namespace korvane
