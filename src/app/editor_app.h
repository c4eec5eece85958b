#pragma once
// The main window: splash, top bar, the two tabs, the title with its
// modified mark, the error box and closing. It also builds the Editor tab's
// widgets and wires them to the Editor, whose logic lives in src/editor; the
// window itself keeps only the widgets and the shell's own state.
//
// Methods are implemented by concern: editor_app.cpp (start-up, title,
// boxes, closing), editor_tab.cpp (the Editor tab's widgets and control
// states), editor_app_ui.cpp (what the Editor asks of the window).

#include "app/command_line.h"
#include "editor/editor.h"
#include "editor/editor_ui.h"
#include "resources/preferences.h"
#include "resources/translations.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace korvane {

class Canvas;
class FitRow;
class ModifyTab;
class ToolkitTranslations;

class EditorApp : public QMainWindow, public EditorUi {
    Q_OBJECT
public:
    EditorApp();
    ~EditorApp() override;

    // ---- Shell state --------------------------------------------------------
    std::string lang = "fr";
    std::string theme = "dark";
    std::function<i18n::Catalogue()> get_t;
    std::map<std::string, QString> tab_names;  // "merge", "edit" -> label

    QWidget* top_bar = nullptr;
    QPushButton* btn_settings = nullptr;
    QTabWidget* tabview = nullptr;
    QWidget* tab_merge = nullptr;
    QWidget* tab_edit = nullptr;
    ModifyTab* merge_tab = nullptr;

    Editor& editor() { return *editor_; }
    // What the command line's files are handed to once the window shows:
    // one PDF opens in the Editor (after the unsaved-changes question), several
    // go to the Modify tab as sources.
    cli::StartupHandlers startup_handlers();

    void _set_document_modified(bool modified);
    void _update_title();
    void _show_error(const std::string& key, const QString& fallback,
                     const QString& details = QString());
    // The close request; returns true when the window may close.
    bool _on_close();
    void _do_close();
    QString get_initial_dir() const;

    // ---- Tab hand-off (editor_app.cpp) ---------------------------------------
    // The tab view's command: runs when the user selects a tab, never when
    // the program selects one (start-up, language change). name: the
    // selected tab's label; absent: the tab view's current one.
    void _on_tab_changed(const std::optional<QString>& name = std::nullopt);
    // Selects a tab as the program, handing nothing over.
    void _select_tab(QWidget* tab);

    // ---- Settings window and language (settings_window.cpp) ------------------
    void open_settings();
    void _on_settings_lang_change(const QString& choice);
    void apply_language();
    QPointer<QWidget> _settings_win;
    QString _settings_lang_var;
    QComboBox* _settings_lang_combo = nullptr;

    // ---- Editor tab widgets (editor_tab.cpp) ----------------------------------
    void setup_edit_tab(const prefs::Preferences& prefs);
    void toggle_add_section();
    void toggle_shapes_section();
    void toggle_prop_section();
    void update_ui_state();

    bool add_section_expanded = true;
    bool shapes_section_expanded = false;
    bool prop_section_expanded = false;

    QFrame* sidebar = nullptr;
    QScrollArea* sidebar_scroll = nullptr;
    QPushButton* btn_open = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_save_as = nullptr;
    QLabel* lbl_target_page = nullptr;
    QComboBox* page_combo = nullptr;
    QFrame* add_section_frame = nullptr;
    QPushButton* btn_toggle_add = nullptr;
    QWidget* add_content_frame = nullptr;
    QPushButton* btn_add_text = nullptr;
    QPushButton* btn_add_censure = nullptr;
    QPushButton* btn_select_mode = nullptr;
    QPushButton* btn_toggle_shapes = nullptr;
    QWidget* shapes_content_frame = nullptr;
    QPushButton* btn_add_rect = nullptr;
    QPushButton* btn_add_circle = nullptr;
    QPushButton* btn_add_triangle = nullptr;
    QPushButton* btn_add_line = nullptr;
    QPushButton* btn_add_image = nullptr;
    QFrame* prop_section_frame = nullptr;
    QPushButton* btn_toggle_prop = nullptr;
    QFrame* prop_frame = nullptr;
    QPushButton* btn_color = nullptr;
    QWidget* text_props_frame = nullptr;
    QComboBox* combo_font = nullptr;
    QPushButton* btn_size_minus = nullptr;
    QLabel* lbl_size = nullptr;
    QPushButton* btn_size_plus = nullptr;
    QWidget* shape_props_frame = nullptr;
    QLabel* lbl_thickness_title = nullptr;
    QPushButton* btn_thickness_minus = nullptr;
    QLabel* lbl_thickness = nullptr;
    QPushButton* btn_thickness_plus = nullptr;
    QCheckBox* chk_filled = nullptr;
    QPushButton* btn_delete_obj = nullptr;
    QPushButton* btn_bring_front = nullptr;
    QPushButton* btn_send_back = nullptr;
    QLabel* lbl_page_numbers = nullptr;
    QComboBox* page_num_combo = nullptr;
    QPushButton* btn_add_page_numbers = nullptr;
    QPushButton* btn_zoom_out = nullptr;
    QLabel* lbl_zoom = nullptr;
    QPushButton* btn_zoom_in = nullptr;

    QWidget* canvas_frame = nullptr;
    Canvas* canvas = nullptr;
    QFrame* loading_overlay = nullptr;
    QLabel* loading_label = nullptr;
    QFrame* floating_toolbar = nullptr;
    QWidget* float_text_frame = nullptr;
    QComboBox* float_combo_font = nullptr;
    QPushButton* float_btn_size_minus = nullptr;
    QLabel* float_lbl_size = nullptr;
    QPushButton* float_btn_size_plus = nullptr;
    QWidget* float_shape_frame = nullptr;
    QPushButton* float_btn_thick_minus = nullptr;
    QLabel* float_lbl_thick = nullptr;
    QPushButton* float_btn_thick_plus = nullptr;
    QCheckBox* float_chk_filled = nullptr;
    QPushButton* float_btn_color = nullptr;

    // ---- EditorUi (editor_app_ui.cpp) ----------------------------------------
    i18n::Catalogue catalogue() override;
    void show_error(const std::string& key, const QString& fallback,
                    const QString& details) override;
    void show_info(const QString& title, const QString& message) override;
    void update_title() override { _update_title(); }
    void show_loading(const QString& text) override;
    void hide_loading() override;
    void flush_display() override;
    QString ask_open_pdf(const QString& initial_dir) override;
    QString ask_save_pdf(const QString& initial_dir) override;
    QString ask_open_image(const QString& initial_dir) override;
    std::optional<QString> ask_color(const QString& initial, const QString& title) override;
    QString target_page_text() override;
    QString page_number_position_text() override;
    void set_page_choices(int page_count) override;
    void apply_panel_state(const PanelState& state) override;
    void set_select_mode_button(bool active) override;
    QSize fill_floating_toolbar(const FloatingToolbarState& state) override;
    void hide_floating_toolbar() override;
    void show_floating_toolbar(int x, int y) override;
    bool text_entry_has_focus() override;
    SaveAnswer ask_save_changes() override;

    // Test hooks: dialogs and boxes answer from these when set instead of
    // opening a modal window.
    struct DialogScript {
        std::function<QString()> open_pdf, save_pdf, open_image;
        std::function<std::optional<QString>()> color;
        std::function<int()> close_question;  // QMessageBox::Yes / No / Cancel
        std::function<void(const QString& title, const QString& message)> on_error;
        std::function<void(const QString& title, const QString& message)> on_info;
    };
    DialogScript dialog_script;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_top_bar(QVBoxLayout* root);
    void build_side_panel(QWidget* parent);
    void build_canvas_area(QWidget* parent);
    void build_floating_toolbar();
    void connect_editor_controls();
    void place_loading_overlay();
    void set_section_header(QPushButton* header, bool expanded, const char* key,
                            const i18n::Catalogue& t);
    void toggle_section(bool& expanded, QWidget* content, QPushButton* header, const char* key);

    std::unique_ptr<Editor> editor_;
    std::unique_ptr<ToolkitTranslations> toolkit_translations_;
    FitRow* stack_row_ = nullptr;  // btn_bring_front and btn_send_back
    QFrame* _splash_frame = nullptr;
    QLabel* _splash_label = nullptr;
    bool closing_ = false;
    bool selecting_tab_ = false;  // the program is choosing the tab
};

}  // namespace korvane
