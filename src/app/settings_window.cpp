// The settings window (language, compression on save, rights panel) and the
// relabelling of the whole interface when the language changes.
#include "app/editor_app.h"

#include "app/fit_row.h"
#include "app/plain_text.h"
#include "app/style.h"
#include "app/toolkit_translations.h"
#include "assembly/modify_tab.h"
#include "resources/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace korvane {

namespace {
// The author link shows the address without its scheme and opens it over https.
constexpr const char* kAuthorAddress = "www.korvane.org";
}  // namespace

void EditorApp::open_settings() {
    if (_settings_win) {
        _settings_win->raise();
        _settings_win->activateWindow();
        _settings_win->setFocus();
        return;
    }
    const i18n::Catalogue t = get_t();
    // A non-modal window owned by the main window, on top of it.
    auto* win = new QDialog(this);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setModal(false);
    win->setWindowTitle(i18n::tr(t, "settings"));
    win->resize(420, 380);
    _settings_win = win;

    auto* col = new QVBoxLayout(win);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* heading = plain_label(i18n::tr(t, "settings"), win);
    heading->setFont(style::arial(16, true));
    heading->setContentsMargins(20, 15, 20, 10);
    col->addWidget(heading);

    auto* lang_row = new QWidget(win);
    auto* lang_layout = new QHBoxLayout(lang_row);
    lang_layout->setContentsMargins(20, 5, 20, 5);
    lang_layout->setSpacing(10);
    lang_layout->addWidget(plain_label(i18n::tr(t, "language") + " :", lang_row));
    _settings_lang_combo = new QComboBox(lang_row);
    _settings_lang_combo->setFixedWidth(150);
    const QString fr = i18n::tr_or(t, "language_fr", "Français");
    const QString en = i18n::tr_or(t, "language_en", "English");
    _settings_lang_combo->addItems({fr, en});
    _settings_lang_var = lang == "fr" ? fr : en;
    _settings_lang_combo->setCurrentText(_settings_lang_var);
    connect(_settings_lang_combo, &QComboBox::activated, win, [this](int index) {
        _settings_lang_var = _settings_lang_combo->itemText(index);
        _on_settings_lang_change(_settings_lang_var);
    });
    lang_layout->addWidget(_settings_lang_combo);
    lang_layout->addStretch(1);
    col->addWidget(lang_row);

    auto* compress_row = new QWidget(win);
    auto* compress_layout = new QHBoxLayout(compress_row);
    compress_layout->setContentsMargins(20, 5, 20, 5);
    auto* chk_compress =
        new QCheckBox(i18n::tr_or(t, "compress_on_save", "Compresser à la sauvegarde"), win);
    chk_compress->setChecked(prefs::get_bool(prefs::load_preferences(), "compress_on_save"));
    connect(chk_compress, &QCheckBox::clicked, win, [](bool checked) {
        prefs::Preferences update = prefs::Preferences::object();
        update["compress_on_save"] = checked;
        prefs::save_preferences(update);
    });
    compress_layout->addWidget(chk_compress);
    compress_layout->addStretch(1);
    col->addWidget(compress_row);

    auto* rights_holder = new QWidget(win);
    auto* rights_holder_layout = new QVBoxLayout(rights_holder);
    rights_holder_layout->setContentsMargins(20, 20, 20, 20);
    auto* rights = new QFrame(rights_holder);
    style::style_frame(rights, "#2a2a2a", 6, 1, "#444444");
    auto* rights_layout = new QVBoxLayout(rights);
    rights_layout->setContentsMargins(15, 12, 15, 12);
    rights_layout->setSpacing(2);
    auto* notice = plain_label(i18n::tr(t, "copyright"), rights);
    notice->setFont(style::arial(10));
    notice->setWordWrap(true);
    notice->setMaximumWidth(360);
    notice->setStyleSheet("background: transparent; color: #DCE4EE;");
    rights_layout->addWidget(notice);
    rights_layout->addSpacing(12);
    auto* by_row = new QWidget(rights);
    auto* by_layout = new QHBoxLayout(by_row);
    by_layout->setContentsMargins(0, 0, 0, 0);
    by_layout->setSpacing(0);
    auto* by = plain_label(i18n::tr_or(t, "copyright_by", "Par "), by_row);
    by->setFont(style::arial(10));
    by->setStyleSheet("background: transparent; color: #DCE4EE;");
    auto* link = new QPushButton(kAuthorAddress, by_row);
    link->setFont(style::arial(10));
    // The rights panel is dark in both themes: its link takes the dark
    // palette's accent and hover (the light accent gave 3.7:1 on the panel,
    // and 2.9:1 on the light hover).
    style::style_button(link, style::ButtonLook("transparent", theme::COLORS_DARK().at("hover"),
                                                theme::COLORS_DARK().at("accent")));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QPushButton::clicked, win,
            [] { QDesktopServices::openUrl(QUrl(QString("https://") + kAuthorAddress)); });
    by_layout->addWidget(by);
    by_layout->addWidget(link);
    by_layout->addStretch(1);
    rights_layout->addWidget(by_row);
    rights_holder_layout->addWidget(rights);
    col->addWidget(rights_holder);

    auto* close = new QPushButton(i18n::tr(t, "close"), win);
    style::style_button(close, style::ButtonLook());
    connect(close, &QPushButton::clicked, win, &QWidget::close);
    auto* close_row = new QHBoxLayout();
    close_row->setContentsMargins(20, 15, 20, 15);
    close_row->addStretch(1);
    close_row->addWidget(close);
    close_row->addStretch(1);
    col->addLayout(close_row);
    col->addStretch(1);

    win->show();
}

void EditorApp::_on_settings_lang_change(const QString& choice) {
    const i18n::Catalogue t = get_t();
    lang = choice == i18n::tr_or(t, "language_en", "English") ? "en" : "fr";
    apply_language();
    if (_settings_win) {
        // The change comes from the window's own combo box: it is deleted
        // once its signal has returned, and a new one shows at once.
        QWidget* old = _settings_win;
        _settings_win.clear();
        old->hide();
        old->deleteLater();
        open_settings();
    }
}

void EditorApp::apply_language() {
    const i18n::Catalogue t = get_t();
    // The toolkit's own dialogs and box buttons follow the interface.
    toolkit_translations_->use_language(lang);
    _update_title();

    // Renaming the tabs is the program's choice of tab: nothing is handed over.
    const bool merge_selected = tabview->currentWidget() == tab_merge;
    tab_names["merge"] = i18n::tr(t, "tab_merge");
    tab_names["edit"] = i18n::tr(t, "tab_edit");
    tabview->setTabText(tabview->indexOf(tab_merge), tab_names["merge"]);
    tabview->setTabText(tabview->indexOf(tab_edit), tab_names["edit"]);
    _select_tab(merge_selected ? tab_merge : tab_edit);

    if (merge_tab)
        merge_tab->update_language();

    const auto label = [&](QWidget* w, const char* key) {
        if (auto* b = qobject_cast<QPushButton*>(w))
            b->setText(i18n::tr(t, key));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(i18n::tr(t, key));
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            c->setText(i18n::tr(t, key));
    };
    label(btn_open, "open_pdf");
    label(btn_save, "save");
    label(btn_save_as, "save_as");
    label(lbl_target_page, "target_page");
    set_section_header(btn_toggle_add, add_section_expanded, "add_section", t);
    label(btn_add_text, "add_text");
    label(btn_add_censure, "add_censure");
    label(btn_select_mode, editor_->is_text_mode ? "censure_active" : "censure_select");
    set_section_header(btn_toggle_shapes, shapes_section_expanded, "shapes", t);
    label(btn_add_rect, "rect");
    label(btn_add_circle, "circle");
    label(btn_add_triangle, "triangle");
    label(btn_add_line, "line");
    label(btn_add_image, "add_image");
    set_section_header(btn_toggle_prop, prop_section_expanded, "properties", t);
    label(btn_color, "color");
    label(lbl_thickness_title, "thickness");
    label(chk_filled, "filled");
    label(btn_delete_obj, "delete");
    label(btn_bring_front, "bring_front");
    label(btn_send_back, "send_back");
    stack_row_->refit();
    label(float_btn_color, "color");
    label(float_chk_filled, "filled");
    lbl_page_numbers->setText(i18n::tr_or(t, "page_numbers", "Numérotation") + ":");
    btn_add_page_numbers->setText(i18n::tr_or(t, "add_page_numbers", "Ajouter numéros"));

    page_num_combo->clear();
    page_num_combo->addItems({i18n::tr_or(t, "pos_bottom_left", "bas gauche"),
                              i18n::tr_or(t, "pos_bottom_right", "bas droite"),
                              i18n::tr_or(t, "pos_top_left", "haut gauche"),
                              i18n::tr_or(t, "pos_top_right", "haut droite")});
    page_num_combo->setCurrentIndex(0);
}

}  // namespace korvane
