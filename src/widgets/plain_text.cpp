/*
 * Builds labels and modal message boxes whose text Qt must not interpret. Each function sets the
 * plain text format before handing over the text, and the boxes are constructed with an empty text
 * for that reason. The boxes live on the stack and block in exec until closed.
 */
#include "widgets/plain_text.h"

#include <QLabel>
#include <QPushButton>

#include <vector>

namespace korvane {

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Qt's default format guesses whether a text is markup, so it is replaced before the text
    // arrives.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QMessageBox::StandardButton exec_plain_message(QWidget* parent, QMessageBox::Icon icon,
                                               const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton escape) {
    QMessageBox box(icon, title, QString(), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // With NoButton, Qt picks the escape button itself where it can, for instance when there is
    // only one.
    if (escape != QMessageBox::NoButton)
        box.setEscapeButton(escape);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int exec_plain_choice(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text, const QStringList& buttons, int default_button,
                      int escape) {
    QMessageBox box(icon, title, QString(), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Kept in the order of the given texts, so a position here is the index returned. The box owns
    // the buttons.
    std::vector<QPushButton*> pushed;
    for (const QString& label : buttons)
        pushed.push_back(box.addButton(label, QMessageBox::ActionRole));
    // An index out of range, such as -1, leaves the choice to Qt.
    if (default_button >= 0 && default_button < static_cast<int>(pushed.size()))
        box.setDefaultButton(pushed[static_cast<std::size_t>(default_button)]);
    if (escape >= 0 && escape < static_cast<int>(pushed.size()))
        box.setEscapeButton(pushed[static_cast<std::size_t>(escape)]);
    box.exec();
    for (std::size_t i = 0; i < pushed.size(); ++i)
        if (box.clickedButton() == pushed[i])
            return static_cast<int>(i);
    // Reached when no given button was clicked; escape is returned as passed, even out of range.
    return escape;
}

void exec_plain_error(QWidget* parent, const QString& title, const QString& text,
                      const QString& details) {
    QMessageBox box(QMessageBox::Critical, title, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Shown as plain text by the box itself.
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

}  // namespace korvane
