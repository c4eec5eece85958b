/*
 * Builds the main window and then runs what concerns the whole of it: the passage between the two
 * tabs, the title, the error and unsaved-changes boxes, and closing. The constructor paints a
 * splash first, creates the tabs behind it, and connects the tab signal only once both sides
 * exist. A tab click carries the document across through on_tab_changed, while select_tab raises a
 * flag that keeps the program's own choices from doing so. Whatever would lose the Editor's work
 * first goes through may_discard_changes, whose callback resumes the action after a background
 * save. Closing follows the same path and stores the preferences last.
 */
#include "app/editor_app.h"

#include "app/keybindings.h"
#include "editor/recovery_keeper.h"
#include "widgets/plain_text.h"
#include "widgets/style.h"
#include "app/toolkit_translations.h"
#include "assembly/modify_tab.h"
#include "resources/theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {
// Window sizes outside this range in a hand-edited preferences file are
// treated as absent: they would make the window unusable or fail to map.
constexpr int kMinWindowSide = 200;
constexpr int kMaxWindowSide = 16384;
}  // namespace

EditorApp::EditorApp() {
    // One reading of the preferences serves the whole start-up.
    const prefs::Preferences prefs = prefs::load_preferences();
    lang_ = prefs::get_string(prefs, "language");
    theme_ = prefs::get_string(prefs, "theme");
    // Reads lang_ at each call, so a holder of get_t_ follows a later language change, whereas the
    // local t stays in the start-up language.
    get_t_ = [this] { return i18n::get_translations(lang_); };
    const i18n::Catalogue t = get_t_();
    toolkit_translations_ = std::make_unique<ToolkitTranslations>();
    toolkit_translations_->use_language(lang_);

    const int width = prefs::get_int(prefs, "window_width", kMinWindowSide, kMaxWindowSide);
    const int height = prefs::get_int(prefs, "window_height", kMinWindowSide, kMaxWindowSide);
    resize(width, height);
    setWindowTitle(i18n::tr(t, "title"));

    auto* central = new QWidget(this);
    setCentralWidget(central);

    // Splash, drawn with the initial (dark) palette whatever the theme.
    splash_frame_ = new QFrame(central);
    style::style_frame(splash_frame_, theme::color("bg_dark"), 12, 1, theme::color("accent"));
    auto* splash_layout = new QVBoxLayout(splash_frame_);
    auto* splash_label = plain_label(i18n::tr_or(t, "loading", "Chargement..."), splash_frame_);
    splash_label->setFont(style::arial(18));
    splash_label->setAlignment(Qt::AlignCenter);
    splash_label->setStyleSheet("background: transparent; color: #DCE4EE;");
    splash_layout->addWidget(splash_label);
    // The splash sits in no layout, so its place is computed: 7.5% margins and 85% of each side. A
    // width of 1000 gives x = 75 and 850 wide, leaving 75 on the right. resizeEvent repeats the
    // sum.
    splash_frame_->setGeometry(int(width * 0.075), int(height * 0.075), int(width * 0.85),
                               int(height * 0.85));
    splash_frame_->show();
    show();
    // Painted at once, before the slow part, without running the event loop.
    repaint();

    // Must come before the top bar and the tabs: their style sheets take current_appearance() and
    // theme::color() as plain values while they are built.
    style::apply_appearance(*qApp,
                            theme_ == "dark" ? style::Appearance::Dark : style::Appearance::Light);
    theme::set_theme(theme_);

    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    build_top_bar(root);

    auto* tab_holder = new QWidget(central);
    auto* tab_layout = new QVBoxLayout(tab_holder);
    tab_layout->setContentsMargins(20, 10, 20, 20);
    tabview_ = new QTabWidget(tab_holder);
    tabview_->setObjectName("tabview");
    tabview_->tabBar()->setExpanding(false);
    const bool dark = style::current_appearance() == style::Appearance::Dark;
    // The values fill %1 to %5 in order: pane, unselected tab, tab text, selected tab, hovered
    // tab.
    tabview_->setStyleSheet(
        QString("QTabWidget::tab-bar { alignment: center; }"
                "QTabWidget::pane { background: %1; border: none; border-radius: 6px; }"
                "QTabBar::tab { background: %2; color: %3; padding: 6px 18px; margin: 0 1px;"
                " border-radius: 6px; font-size: 11pt; }"
                "QTabBar::tab:selected { background: %4; color: white; }"
                "QTabBar::tab:hover:!selected { background: %5; }")
            .arg(dark ? "#2B2B2B" : "#DBDBDB", dark ? "#4A4D50" : "#C9C9C9",
                 style::default_text_color(), style::default_button_fill(),
                 dark ? "#696969" : "#B0B0B0"));
    tab_layout->addWidget(tabview_);
    root->addWidget(tab_holder, 1);

    // Created without a parent; addTab below hands both pages to the tab widget, which then owns
    // them.
    tab_merge_ = new QWidget();
    tab_merge_->setObjectName("tab_merge");
    tab_edit_ = new QWidget();
    tab_edit_->setObjectName("tab_edit");
    tabview_->addTab(tab_merge_, i18n::tr(t, "tab_merge"));
    tabview_->addTab(tab_edit_, i18n::tr(t, "tab_edit"));
    // The program's own choice of tab hands nothing over between the tabs.
    select_tab(prefs::get_string(prefs, "default_tab") == "edit" ? tab_edit_ : tab_merge_);

    // Thumbnails are drawn on a worker thread: a scanned page takes longer
    // to decode than the window may wait.
    merge_tab_ = new ModifyTab(tab_merge_, get_t_, ThumbnailRenderer::Mode::Worker);
    merge_tab_->setObjectName("merge_tab");
    setup_edit_tab(prefs);
    wire_files_from_outside();
    apply_keybindings(*this);
    // Connected last, because on_tab_changed uses both merge_tab_ and editor_. The lambda tests
    // selecting_tab_ since Qt emits currentChanged for setCurrentWidget as well as for a click.
    connect(tabview_, &QTabWidget::currentChanged, this, [this] {
        if (!selecting_tab_)
            on_tab_changed();
    });

    delete splash_frame_;
    // resizeEvent tests this pointer, so it must be null before the next resize arrives.
    splash_frame_ = nullptr;
    repaint();
}

// Defined here and not in the header, where ToolkitTranslations and RecoveryKeeper are only
// declared: unique_ptr needs the complete types to delete them.
EditorApp::~EditorApp() = default;

void EditorApp::build_top_bar(QVBoxLayout* root) {
    auto* top_bar = new QWidget(centralWidget());
    top_bar->setObjectName("top_bar");
    top_bar->setAttribute(Qt::WA_TranslucentBackground);
    auto* grid = new QGridLayout(top_bar);
    // 20 px around the bar (none below), 5 px around the button.
    grid->setContentsMargins(25, 25, 25, 5);
    // The empty first column takes all the spare width and pushes the settings button to the right
    // edge.
    grid->setColumnStretch(0, 1);
    auto* btn_settings = new QPushButton(QString::fromUtf8("⚙"), top_bar);
    btn_settings->setObjectName("btn_settings");
    // A click on the button leaves the keyboard focus where it was, for instance in a text field.
    btn_settings->setFocusPolicy(Qt::NoFocus);
    btn_settings->setFixedSize(40, 40);
    btn_settings->setFont(style::arial(18));
    style::style_button(btn_settings, style::ButtonLook("transparent", theme::color("hover")));
    grid->addWidget(btn_settings, 0, 1);
    connect(btn_settings, &QPushButton::clicked, this, [this] { open_settings(); });
    root->addWidget(top_bar);
}

// Also reached from show() in the constructor, when only the splash exists; place_loading_overlay
// therefore has to cope with an overlay that is not built yet.
void EditorApp::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (splash_frame_) {
        const int w = centralWidget()->width();
        const int h = centralWidget()->height();
        splash_frame_->setGeometry(int(w * 0.075), int(h * 0.075), int(w * 0.85), int(h * 0.85));
    }
    place_loading_overlay();
}

ModifyTab* EditorApp::modify_tab_shown() {
    return tabview_ && tabview_->currentWidget() == tab_merge_ ? merge_tab_ : nullptr;
}

void EditorApp::select_tab(QWidget* tab) {
    selecting_tab_ = true;
    // currentChanged is emitted inside this call, so the flag only needs to be up around it.
    tabview_->setCurrentWidget(tab);
    selecting_tab_ = false;
}

void EditorApp::on_tab_changed() {
    // Told by the tab itself, not by its label (which the language changes).
    QWidget* selected = tabview_->currentWidget();
    if (selected == tab_edit_) {
        std::optional<AssembledDocument> assembled = merge_tab_->get_filtered_document();
        if (!assembled)
            return;  // nothing kept, or the assembly failed: the Editor keeps its document
        // Unsaved changes are not thrown away by a tab click: the same
        // question comes first, saying that the Editor's document is about
        // to be replaced. After "cancel" the Editor tab stays on screen with
        // its own document and history.
        asking_for_tab_switch_ = true;
        // The callback may run after this method has returned, once a background save is over, so
        // it holds its own QByteArray; the data is shared, not duplicated.
        const QByteArray bytes = assembled->bytes;
        // True means go on now, and the load below does it. False means either a cancel or a save
        // still running, in which case the callback does the load later.
        const bool go_on = editor_->may_discard_changes(
            [this, bytes] { editor_->load_document_from_modify(bytes); });
        // Lowered at once so that a later question, such as the one on closing, gets its ordinary
        // wording.
        asking_for_tab_switch_ = false;
        if (!go_on)
            return;
        editor_->load_document_from_modify(bytes);
    } else if (selected == tab_merge_) {
        // With no document in the Editor, the Modify tab keeps the pages it has.
        if (editor_->has_document())
            merge_tab_->load_document_from_edit(editor_->document().content());
    }
}

// Rebuilt from the bare title each time, so marks never pile up: with /tmp/report.pdf open and
// changed, the result is the title followed by " - report.pdf *". A missing path and an empty one
// both leave the file name out.
void EditorApp::update_title() {
    const i18n::Catalogue t = get_t_();
    QString title = i18n::tr(t, "title");
    if (editor_ && editor_->current_file_path() && !editor_->current_file_path()->isEmpty())
        title += " - " + QFileInfo(*editor_->current_file_path()).fileName();
    if (editor_ && editor_->document_modified())
        title += " *";
    setWindowTitle(title);
}

void EditorApp::show_error(const std::string& key, const QString& fallback,
                           const QString& details) {
    // No file to name: the action, the cause when it needs no file's name
    // (a damaged document in memory), the raw text under the details.
    const errors::UserError e = errors::describe_error(get_t_(), key, fallback, details);
    show_error_box(e.message, e.details);
}

void EditorApp::show_file_error(const std::string& key, const QString& fallback,
                                const QString& raw, const QString& path, errors::FileKind kind) {
    const errors::UserError e = errors::describe_error(get_t_(), key, fallback, raw, path, kind);
    show_error_box(e.message, e.details);
}

void EditorApp::show_error_box(const QString& message, const QString& details) {
    const QString title = i18n::tr_or(get_t_(), "error", "Erreur");
    // Either hook alone is enough to keep the modal box from opening; with both set, both are
    // told.
    if (dialog_script.on_error || dialog_script.on_error_details) {
        if (dialog_script.on_error)
            dialog_script.on_error(title, message);
        if (dialog_script.on_error_details)
            dialog_script.on_error_details(details);
        return;
    }
    exec_plain_error(this, title, message, details);
}

EditorUi::SaveAnswer EditorApp::ask_save_changes() {
    const i18n::Catalogue t = get_t_();
    const QString title = i18n::tr_or(t, "save_changes", "Enregistrer les modifications ?");
    // Before the tab switch the question says what is about to happen.
    const QString message =
        asking_for_tab_switch_
            ? i18n::tr_or(t, "replace_editor_document",
                          "Les pages de l'onglet Modifier vont remplacer le document ouvert "
                          "dans l'éditeur. Enregistrer les modifications d'abord ?")
            : i18n::tr_or(t, "unsaved_changes",
                          "Ce document comporte des modifications non enregistrées.");
    // This hook only listens. Unless close_question is set too, the modal box still opens and
    // waits.
    if (dialog_script.on_question)
        dialog_script.on_question(title, message);
    int answer = QMessageBox::Cancel;
    if (dialog_script.close_question) {
        answer = dialog_script.close_question();
    } else {
        answer = exec_plain_message(this, QMessageBox::Question, title, message,
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                    QMessageBox::Cancel);
    }
    if (answer == QMessageBox::Yes)
        return SaveAnswer::Yes;
    if (answer == QMessageBox::No)
        return SaveAnswer::No;
    // Whatever is neither Yes nor No counts as Cancel, so dismissing the box loses nothing.
    return SaveAnswer::Cancel;
}

bool EditorApp::on_close() {
    if (editor_ && editor_->is_saving()) {
        // The close is refused for now and only remembered, so the running save is not cut short.
        close_when_saved_ = true;
        return false;
    }
    // A "yes" saves in the background; the window closes once it has.
    if (editor_ && !editor_->may_discard_changes([this] { close(); }))
        return false;
    // Reached only when the close is certain; a cancelled close writes no preferences.
    store_window_preferences();
    return true;
}

void EditorApp::store_window_preferences() {
    prefs::Preferences updates = prefs::Preferences::object();
    updates["language"] = lang_;
    updates["window_width"] = width();
    updates["window_height"] = height();
    // These are the keys the constructor reads back; the width and height are restored only within
    // 200 to 16384.
    updates["zoom_level"] = editor_ ? editor_->zoom_level() : 1.0;
    prefs::save_preferences(updates);
    tell_preferences_kept_aside();
}

void EditorApp::tell_preferences_kept_aside() {
    if (const std::optional<QString> aside = prefs::take_kept_aside_notice()) {
        const i18n::Catalogue t = get_t_();
        show_info(i18n::tr(t, "title"), i18n::tr(t, "prefs_kept_aside").arg(*aside));
    }
}

void EditorApp::closeEvent(QCloseEvent* event) {
    // Once a close has been accepted, a further request passes straight through, without a second
    // question or a second write of the preferences.
    if (closing_) {
        event->accept();
        return;
    }
    if (on_close()) {
        closing_ = true;
        event->accept();
    } else {
        // Ignoring the event keeps the window open. If a background save was started, its callback
        // calls close() and the request comes through here again.
        event->ignore();
    }
}

cli::StartupHandlers EditorApp::startup_handlers() {
    cli::StartupHandlers h;
    // The handlers capture this, so they must not be called after the window is gone. The tab is
    // chosen first, so that any question appears over the Editor, and path is captured by value
    // because the callback can outlive the caller's string.
    h.open_in_editor = [this](const QString& path) {
        select_tab(tab_edit_);
        if (editor().may_discard_changes([this, path] { editor().open_document_from_file(path); }))
            editor().open_document_from_file(path);
    };
    h.add_to_modify_tab = [this](const QStringList& paths) {
        select_tab(tab_merge_);
        merge_tab_->_add_paths(paths);
        // The display is refreshed once, after the whole list has been added.
        merge_tab_->_refresh_display();
    };
    h.show_error = [this](const QString& message) { show_error_box(message, QString()); };
    return h;
}

}  // namespace korvane
