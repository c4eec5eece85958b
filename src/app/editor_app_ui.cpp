// What the Editor asks of the window: boxes, dialogs, the overlay and the
// side panel's texts.
#include "app/editor_app.h"

#include "app/find_bar.h"
#include "app/floating_toolbar.h"
#include "app/side_panel.h"
#include "widgets/plain_text.h"
#include "canvas/canvas.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace korvane {

i18n::Catalogue EditorApp::catalogue() {
    return get_t_();
}

void EditorApp::show_info(const QString& title, const QString& message) {
    // A handler set in dialog_script takes the message in place of the modal box; the ask_ methods
    // below give way to theirs in the same manner.
    if (dialog_script.on_info) {
        dialog_script.on_info(title, message);
        return;
    }
    exec_plain_message(this, QMessageBox::Information, title, message);
}

void EditorApp::place_loading_overlay() {
    // The overlay is a child of canvas_frame_ but not in its grid layout, so nothing else centres
    // it: it has to be placed again whenever its text or its button changes.
    if (!loading_overlay_ || !canvas_frame_)
        return;
    loading_overlay_->adjustSize();
    const QSize s = loading_overlay_->sizeHint();
    loading_overlay_->resize(s);
    // A 200 x 80 overlay in an 800 x 600 frame goes to (300, 260).
    loading_overlay_->move((canvas_frame_->width() - s.width()) / 2,
                          (canvas_frame_->height() - s.height()) / 2);
}

void EditorApp::show_loading(const QString& text) {
    // Painted when the event loop next runs.
    loading_label_->setText(text);
    // Placed after the text is set, because the size comes from the label; raised last, so that it
    // also covers the floating toolbar, a later child of the same frame.
    place_loading_overlay();
    loading_overlay_->show();
    loading_overlay_->raise();
}

void EditorApp::hide_loading() {
    loading_overlay_->hide();
}

void EditorApp::set_saving(bool saving) {
    // The objects are the save's until it ends: nothing that changes them
    // or replaces the document is offered; the pages still scroll and zoom.
    side_panel_->setEnabled(!saving);
    find_bar_->setEnabled(!saving);
    find_results_pane_->setEnabled(!saving);
    // Only the tab bar is disabled, not the tab widget: that would disable the canvas inside it
    // too.
    tabview_->tabBar()->setEnabled(!saving);
    if (saving)
        floating_toolbar_->hide();
    cancel_save_button_->setText(i18n::tr_or(get_t_(), "save_cancel", QStringLiteral("Annuler l'enregistrement")));
    cancel_save_button_->setVisible(saving);
    // The button that just appeared or went changes the overlay's size hint.
    place_loading_overlay();
    if (saving) {
        // The widget that had the focus may just have been disabled, so the focus is given
        // explicitly: to the cancel button during the save, back to the canvas after it.
        cancel_save_button_->setFocus(Qt::OtherFocusReason);
    } else {
        canvas_->setFocus(Qt::OtherFocusReason);
        // A request to close that waited for the save. The cancel button clears it, so a cancelled
        // save leaves the window open; it is cleared here before closing, so it serves once.
        if (close_when_saved_) {
            close_when_saved_ = false;
            // Closed from the event loop, not from inside the caller that is still ending its
            // save.
            QTimer::singleShot(0, this, [this] { close(); });
        }
    }
}

void EditorApp::flush_display() {
    // A paint of the overlay alone, straight away: no event is handled (no
    // input, timer or worker result runs in the middle of the caller).
    if (loading_overlay_->isVisible())
        loading_overlay_->repaint();
}

QString EditorApp::ask_open_pdf(const QString& initial_dir) {
    if (dialog_script.open_pdf)
        return dialog_script.open_pdf();
    return QFileDialog::getOpenFileName(this, QString(), initial_dir, "PDF (*.pdf)");
}

QString EditorApp::ask_save_pdf(const QString& initial_dir) {
    if (dialog_script.save_pdf)
        return dialog_script.save_pdf();
    // Built by hand because the static getSaveFileName takes no default suffix: "report" typed
    // without one comes back as "report.pdf". A cancelled dialog gives an empty string.
    QFileDialog dialog(this, QString(), initial_dir, "PDF (*.pdf)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("pdf");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString EditorApp::ask_open_image(const QString& initial_dir) {
    if (dialog_script.open_image)
        return dialog_script.open_image();
    return QFileDialog::getOpenFileName(
        this, QString(), initial_dir,
        "Images (*.png *.jpg *.jpeg *.gif *.bmp);;PNG (*.png);;JPEG (*.jpg *.jpeg);;Tous (*)");
}

std::optional<QString> EditorApp::ask_color(const QString& initial, const QString& title) {
    if (dialog_script.color)
        return dialog_script.color();
    const QColor chosen = QColorDialog::getColor(QColor(initial), this, title);
    // A cancelled dialog gives an invalid colour, told apart from a choice by nullopt. A chosen
    // one comes back as lower-case "#rrggbb", without alpha.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen.name(QColor::HexRgb).toLower();
}

EditorUi::ChangedFileAnswer EditorApp::ask_overwrite_changed_file(const QString& file_name) {
    const i18n::Catalogue t = get_t_();
    const QString message = i18n::tr(t, "file_changed_question").arg(file_name);
    // The answer is the position of the button in the list: 0 overwrites, 1 saves under another
    // name, 2 cancels. Reordering the labels means changing the tests below.
    const int answer = dialog_script.changed_file_question
                           ? dialog_script.changed_file_question(message)
                           : exec_plain_choice(this, QMessageBox::Warning, i18n::tr(t, "file_changed_title"), message,
                                               {i18n::tr(t, "file_changed_overwrite"),
                                                i18n::tr(t, "file_changed_save_as"),
                                                i18n::tr(t, "file_changed_cancel")},
                                               2, 2);
    if (answer == 0)
        return ChangedFileAnswer::Overwrite;
    if (answer == 1)
        return ChangedFileAnswer::SaveAs;
    // Any number but 0 and 1 ends here, so an unexpected answer never overwrites the file.
    return ChangedFileAnswer::Cancel;
}

bool EditorApp::text_entry_has_focus() {
    // The inline editor lives in the canvas, which keeps the application
    // focus while it types.
    if (editor_ && editor_->gestures().inline_editor() && editor_->gestures().inline_editor()->hasFocus())
        return true;
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit*>(focus))
        return true;
    // An editable combo box takes the focus on behalf of its line edit, so the test above misses
    // it; one that only offers a list takes no typed text.
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        return combo->isEditable();
    return false;
}

}  // namespace korvane
