#pragma once
// The main window: splash, top bar, the two tabs, the title with its
// modified mark, the error box and closing. It also builds the Editor tab
// (the SidePanel, the canvas area with its loading overlay, the
// FloatingToolbar) and is the EditorUi the Editor asks for boxes, dialogs
// and control states; the Editor's logic lives in src/editor.
//
// Every widget is private. Widgets carry their roles as object names
// ("tabview", "tab_edit", "btn_save", "canvas", "settings_window", ...):
// tests find them with findChild.
//
// Threading: GUI thread only. No call runs the event loop of its own
// (modal dialogs and boxes aside): what changes on screen is painted when
// the loop next runs.
//
// Methods are implemented by concern: editor_app.cpp (start-up, title,
// boxes, closing, the tab hand-off), editor_tab.cpp (the Editor tab's
// widgets), editor_app_ui.cpp (what the Editor asks of the window),
// settings_window.cpp (the settings window and the language).

#include "app/command_line.h"
#include "app/file_drop.h"
#include "editor/editor.h"
#include "editor/editor_ui.h"
#include "resources/preferences.h"
#include "resources/translations.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace korvane {

class Canvas;
class FindBar;
class FindResultsPane;
class FloatingToolbar;
class RecoveryKeeper;
class ModifyTab;
class RecentFilesMenu;
class SidePanel;
class ToolkitTranslations;

class EditorApp : public QMainWindow, public EditorUi {
    Q_OBJECT
public:
    EditorApp();
    ~EditorApp() override;

    Editor& editor() { return *editor_; }
    // What the command line's files are handed to once the window shows:
    // one PDF opens in the Editor (after the unsaved-changes question), several
    // go to the Modify tab as sources.
    cli::StartupHandlers startup_handlers();
    // ---- Files from outside (editor_app_files.cpp) ----------------------------
    // PDFs dropped on the window (the plan of the payload): on the Editor tab
    // the first opens, after the unsaved-changes question; on the Modify tab
    // they are added as sources, as "+ Ajouter PDF" adds them. Local files
    // that are not PDFs are named in one box.
    void open_dropped(const drop::DropPlan& plan);
    // A file chosen in the recent-files menu: opened in the Editor, or, when
    // it is no longer there, taken out of the list with a short message.
    void open_recent_file(const QString& path);

    // "fr" or "en": the interface language.
    const std::string& language() const { return lang_; }
    std::string interface_language() override { return lang_; }

    // The settings window (non-modal; raised when already open).
    void open_settings();
    // Switches the interface to "fr" or "en" ("fr" for anything else) and
    // sets every text of the window again.
    void set_language(const std::string& code);

    // ---- EditorUi (editor_app_ui.cpp) ----------------------------------------
    i18n::Catalogue catalogue() override;
    void show_error(const std::string& key, const QString& fallback,
                    const QString& details) override;
    void show_file_error(const std::string& key, const QString& fallback, const QString& raw,
                         const QString& path, errors::FileKind kind = errors::FileKind::Pdf) override;
    void show_info(const QString& title, const QString& message) override;
    void update_title() override;
    void show_loading(const QString& text) override;
    void hide_loading() override;
    void flush_display() override;
    void set_saving(bool saving) override;
    QString ask_open_pdf(const QString& initial_dir) override;
    QString ask_save_pdf(const QString& initial_dir) override;
    QString ask_open_image(const QString& initial_dir) override;
    std::optional<QString> ask_color(const QString& initial, const QString& title) override;
    QString target_page_text() override;
    QString page_number_position_text() override;
    void set_page_choices(int page_count) override;
    void apply_panel_state(const PanelState& state) override;
    void set_select_mode_button(bool active) override;
    void show_status(const QString& text) override;
    QSize fill_floating_toolbar(const FloatingToolbarState& state) override;
    void hide_floating_toolbar() override;
    void show_floating_toolbar(int x, int y) override;
    bool text_entry_has_focus() override;
    SaveAnswer ask_save_changes() override;
    ChangedFileAnswer ask_overwrite_changed_file(const QString& file_name) override;

    // The Modify tab while it is the tab shown, else null.
    ModifyTab* modify_tab_shown();
    // Shows the Editor tab, handing nothing over between the tabs.
    void select_editor_tab() { select_tab(tab_edit_); }
    // The unsaved-work journal of the Editor.
    RecoveryKeeper& recovery() { return *recovery_; }

    // Test hooks: dialogs and boxes answer from these when set instead of
    // opening a modal window.
    struct DialogScript {
        std::function<QString()> open_pdf, save_pdf, open_image;
        std::function<std::optional<QString>()> color;
        std::function<int()> close_question;  // QMessageBox::Yes / No / Cancel
        // Index of the button: 0 overwrite, 1 save as, 2 cancel.
        std::function<int(const QString& message)> changed_file_question;
        // Index of the button: 0 restore, 1 ignore, 2 delete.
        std::function<int(const QString& message)> recovery_question;
        // Told the unsaved-changes question's texts before it is answered.
        std::function<void(const QString& title, const QString& message)> on_question;
        std::function<void(const QString& title, const QString& message)> on_error;
        // The raw text an error box keeps under its details.
        std::function<void(const QString& details)> on_error_details;
        std::function<void(const QString& title, const QString& message)> on_info;
    };
    DialogScript dialog_script;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build_top_bar(QVBoxLayout* root);
    void setup_edit_tab(const prefs::Preferences& prefs);
    void build_canvas_area(QWidget* parent);
    // The find bar over the canvas area and the results pane beside it, with
    // their keys (Ctrl+F, F3, Shift+F3).
    void build_find(QVBoxLayout* canvas_column, QHBoxLayout* canvas_row);
    void place_loading_overlay();
    // The user chose the Editor or the Modify tab: the document passes from
    // one to the other. Never run for the program's own choice of tab
    // (start-up, language change).
    void on_tab_changed();
    // Selects a tab as the program, handing nothing over.
    void select_tab(QWidget* tab);
    // The close request; true when the window may close.
    bool on_close();
    void store_window_preferences();
    // Says once where a damaged preferences file was kept aside, if a save
    // of the preferences just did so.
    void tell_preferences_kept_aside();
    // The error box: title, message and the raw text under its details.
    void show_error_box(const QString& message, const QString& details);
    // The screen's pixel ratio reaches the page view and the thumbnails.
    void follow_device_pixel_ratio();
    // Drops, the recent-files menu, the recording of opened and saved files,
    // the screen's pixel ratio; once the tabs exist.
    void wire_files_from_outside();
    void on_settings_lang_change(const QString& choice);
    // Every text of the window again, in the current language.
    void apply_language();

    // Shell state.
    std::string lang_ = "fr";
    std::string theme_ = "dark";
    std::function<i18n::Catalogue()> get_t_;
    std::unique_ptr<ToolkitTranslations> toolkit_translations_;
    bool closing_ = false;
    // The window was asked to close while a save ran: it closes once the
    // save is over (with the usual question should the work still be unsaved).
    bool close_when_saved_ = false;
    bool selecting_tab_ = false;  // the program is choosing the tab
    // The unsaved-changes question is asked because the Modify tab's pages
    // are about to replace the Editor's document.
    bool asking_for_tab_switch_ = false;
    bool drag_accepted_ = false;  // the drag over the window holds a PDF

    // Widgets (owned by Qt's parent tree).
    QFrame* splash_frame_ = nullptr;
    QTabWidget* tabview_ = nullptr;
    QWidget* tab_merge_ = nullptr;
    QWidget* tab_edit_ = nullptr;
    ModifyTab* merge_tab_ = nullptr;
    SidePanel* side_panel_ = nullptr;
    QWidget* canvas_frame_ = nullptr;
    Canvas* canvas_ = nullptr;
    QFrame* loading_overlay_ = nullptr;
    QLabel* loading_label_ = nullptr;
    QPushButton* cancel_save_button_ = nullptr;  // on the overlay while a save runs
    FloatingToolbar* floating_toolbar_ = nullptr;
    FindBar* find_bar_ = nullptr;
    FindResultsPane* find_results_pane_ = nullptr;
    QPointer<QWidget> settings_win_;
    QComboBox* settings_lang_combo_ = nullptr;
    RecentFilesMenu* recent_menu_ = nullptr;

    std::unique_ptr<Editor> editor_;
    // Goes before the Editor it looks at.
    std::unique_ptr<RecoveryKeeper> recovery_;
};

}  // namespace korvane
