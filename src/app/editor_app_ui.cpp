// What the Editor asks of the window: boxes, dialogs, the overlay and the
// side panel's texts.
#include "app/editor_app.h"

#include "app/plain_text.h"
#include "platform/canvas.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace korvane {

i18n::Catalogue EditorApp::catalogue() {
    return get_t();
}

void EditorApp::show_error(const std::string& key, const QString& fallback,
                           const QString& details) {
    _show_error(key, fallback, details);
}

void EditorApp::show_info(const QString& title, const QString& message) {
    if (dialog_script.on_info) {
        dialog_script.on_info(title, message);
        return;
    }
    exec_plain_message(this, QMessageBox::Information, title, message);
}

void EditorApp::place_loading_overlay() {
    if (!loading_overlay || !canvas_frame)
        return;
    loading_overlay->adjustSize();
    const QSize s = loading_overlay->sizeHint();
    loading_overlay->resize(s);
    loading_overlay->move((canvas_frame->width() - s.width()) / 2,
                          (canvas_frame->height() - s.height()) / 2);
}

void EditorApp::show_loading(const QString& text) {
    loading_label->setText(text);
    place_loading_overlay();
    loading_overlay->show();
    loading_overlay->raise();
    flush_display();
}

void EditorApp::hide_loading() {
    loading_overlay->hide();
}

void EditorApp::flush_display() {
    // Paint what is pending now, without running user input in between.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString EditorApp::ask_open_pdf(const QString& initial_dir) {
    if (dialog_script.open_pdf)
        return dialog_script.open_pdf();
    return QFileDialog::getOpenFileName(this, QString(), initial_dir, "PDF (*.pdf)");
}

QString EditorApp::ask_save_pdf(const QString& initial_dir) {
    if (dialog_script.save_pdf)
        return dialog_script.save_pdf();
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
    if (!chosen.isValid())
        return std::nullopt;
    return chosen.name(QColor::HexRgb).toLower();
}

QString EditorApp::target_page_text() {
    return page_combo->currentText();
}

QString EditorApp::page_number_position_text() {
    return page_num_combo->currentText();
}

void EditorApp::set_page_choices(int page_count) {
    page_combo->clear();
    QStringList values;
    for (int i = 1; i <= page_count; ++i)
        values << QString::number(i);
    page_combo->addItems(values);
    page_combo->setEnabled(true);
    page_combo->setCurrentText("1");
}

bool EditorApp::text_entry_has_focus() {
    // The inline editor lives in the canvas, which keeps the application
    // focus while it types.
    if (editor_ && editor_->inline_editor() && editor_->inline_editor()->hasFocus())
        return true;
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit*>(focus))
        return true;
    if (auto* combo = qobject_cast<QComboBox*>(focus))
        return combo->isEditable();
    return false;
}

}  // namespace korvane
