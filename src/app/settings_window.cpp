// The settings window (language, compression on save, rights panel) and the
// relabelling of the whole interface when the language changes.
#include "app/editor_app.h"

#include "app/find_bar.h"

#include "app/floating_toolbar.h"
#include "widgets/plain_text.h"
#include "app/side_panel.h"
#include "widgets/style.h"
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
    if (settings_win_) {
        settings_win_->raise();
        settings_win_->activateWindow();
        settings_win_->setFocus();
        return;
    }
    const i18n::Catalogue t = get_t_();
    // A non-modal window owned by the main window, on top of it.
    auto* win = new QDialog(this);
    win->setObjectName("settings_window");
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setModal(false);
    win->setWindowTitle(i18n::tr(t, "settings"));
    win->resize(420, 380);
    settings_win_ = win;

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
    settings_lang_combo_ = new QComboBox(lang_row);
    settings_lang_combo_->setObjectName("settings_lang_combo");
    settings_lang_combo_->setFixedWidth(150);
    const QString fr = i18n::tr_or(t, "language_fr", "Français");
    const QString en = i18n::tr_or(t, "language_en", "English");
    settings_lang_combo_->addItems({fr, en});
    settings_lang_combo_->setCurrentText(lang_ == "fr" ? fr : en);
    connect(settings_lang_combo_, &QComboBox::activated, win, [this](int index) {
        on_settings_lang_change(settings_lang_combo_->itemText(index));
    });
    lang_layout->addWidget(settings_lang_combo_);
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

void EditorApp::on_settings_lang_change(const QString& choice) {
    const i18n::Catalogue t = get_t_();
    set_language(choice == i18n::tr_or(t, "language_en", "English") ? "en" : "fr");
    if (settings_win_) {
        // The change comes from the window's own combo box: it is deleted
        // once its signal has returned, and a new one shows at once.
        QWidget* old = settings_win_;
        settings_win_.clear();
        old->hide();
        // Out of the window's children at once (a search by name finds the
        // new one only); deleted at the next turn of the event loop.
        old->setParent(nullptr);
        old->deleteLater();
        open_settings();
    }
}

void EditorApp::set_language(const std::string& code) {
    lang_ = code == "en" ? "en" : "fr";
    apply_language();
}

void EditorApp::apply_language() {
    const i18n::Catalogue t = get_t_();
    // The toolkit's own dialogs and box buttons follow the interface.
    toolkit_translations_->use_language(lang_);
    update_title();

    // Renaming the tabs is the program's choice of tab: nothing is handed over.
    QWidget* selected = tabview_->currentWidget();
    tabview_->setTabText(tabview_->indexOf(tab_merge_), i18n::tr(t, "tab_merge"));
    tabview_->setTabText(tabview_->indexOf(tab_edit_), i18n::tr(t, "tab_edit"));
    select_tab(selected);

    if (merge_tab_)
        merge_tab_->update_language();
    side_panel_->relabel(editor_->censor_selection().active());
    floating_toolbar_->relabel();
    find_bar_->relabel();
}

}  // namespace korvane
