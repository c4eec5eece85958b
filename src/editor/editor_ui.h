#pragma once
// What the Editor asks of the window around it. The main window implements
// it with real widgets and dialogs; tests implement it with a recorder.
// Every call comes from the GUI thread, inside an Editor operation; none
// may run the event loop, except the modal dialogs and boxes.

#include "resources/error_text.h"
#include "resources/translations.h"

#include <QSize>
#include <QString>

#include <optional>
#include <string>

namespace korvane {

// The side panel's control states, derived from the document and the
// selection (see compute_panel_state).
struct PanelState {
    QString zoom_text;  // "150%"
    bool has_document = false;  // enables the add, save, zoom and numbering controls

    bool delete_enabled = false;  // btn_delete_obj, btn_bring_front, btn_send_back

    bool color_enabled = false;
    QString color_fill = "transparent";  // btn_color's face colour

    enum class Group { Keep, Text, Shape, None };
    Group group = Group::Keep;  // which property group is visible

    // Text group.
    bool font_enabled = false;   // combo_font, size buttons
    QString font_label;          // empty: leave combo_font as it is
    QString size_text = "--";

    // Shape group.
    bool thickness_enabled = false;  // thickness buttons
    bool filled_enabled = false;     // chk_filled
    std::optional<bool> filled_checked;  // absent: leave the tick as it is
    QString thickness_text = "--";

    // Whether each label/field is to be written at all (a hidden group's
    // controls keep their states).
    bool touch_text_group = true;
    bool touch_shape_group = true;
};

// What the floating toolbar shows for the one selected annotation.
struct FloatingToolbarState {
    enum class Kind { Text, Shape, Picture };
    Kind kind = Kind::Text;
    QString color;  // face colour of float_btn_color; "transparent" when disabled
    bool color_enabled = true;
    QString font_label;      // text
    QString size_text;       // text
    QString thickness_text;  // shape: thickness; picture: "🖼"
    bool thickness_enabled = false;
    bool filled_enabled = false;
    std::optional<bool> filled_checked;  // absent: leave the tick as it is
};

class EditorUi {
public:
    virtual ~EditorUi() = default;

    // The catalogue of the current language, fetched afresh.
    virtual i18n::Catalogue catalogue() = 0;
    // The interface language's code ("fr", "en"): scans are read in it.
    virtual std::string interface_language() { return "fr"; }
    // A short line of state under the side panel's controls (empty hides it):
    // what cannot work on this machine, for example.
    virtual void show_status(const QString& text) { (void)text; }

    // Error box: catalogue text of key (or fallback), a line break and
    // details when details are not empty. Modal.
    virtual void show_error(const std::string& key, const QString& fallback,
                            const QString& details) = 0;
    // Error box about a file: the catalogue text of key (or fallback), what
    // happened to the file in the interface language, naming it, and the raw
    // text kept as the box's details. kind says whether the file was meant
    // to be a PDF. By default the plain error box with raw as its details.
    virtual void show_file_error(const std::string& key, const QString& fallback,
                                 const QString& raw, const QString& path,
                                 errors::FileKind kind = errors::FileKind::Pdf) {
        (void)path;
        (void)kind;
        show_error(key, fallback, raw);
    }
    // Information box with the given title and message. Modal.
    virtual void show_info(const QString& title, const QString& message) = 0;

    // The Editor's document, file path or modified mark changed.
    virtual void update_title() = 0;

    // Loading overlay over the canvas area. Shown or changed, it is painted
    // when the event loop next runs.
    virtual void show_loading(const QString& text) = 0;
    virtual void hide_loading() = 0;
    // Paints the loading overlay now, without running the event loop (no
    // event is handled meanwhile): for work that holds the GUI thread until
    // it ends, as the save does.
    virtual void flush_display() = 0;
    // A save runs in the background: while saving, the window takes no
    // command that changes the objects or the document, and the overlay
    // offers to cancel (Editor::cancel_save).
    virtual void set_saving(bool saving) { (void)saving; }

    // Dialogs; an empty result means cancelled.
    virtual QString ask_open_pdf(const QString& initial_dir) = 0;
    virtual QString ask_save_pdf(const QString& initial_dir) = 0;
    virtual QString ask_open_image(const QString& initial_dir) = 0;
    virtual std::optional<QString> ask_color(const QString& initial, const QString& title) = 0;

    // Side panel.
    virtual QString target_page_text() = 0;
    virtual QString page_number_position_text() = 0;
    // page_combo gets "1".."page_count", is enabled and shows "1".
    virtual void set_page_choices(int page_count) = 0;
    virtual void apply_panel_state(const PanelState& state) = 0;
    // btn_select_mode's face and text for censor-selection mode on or off.
    virtual void set_select_mode_button(bool active) = 0;

    // Floating toolbar, a panel over the canvas. fill_floating_toolbar sets
    // its controls (without showing it) and returns its requested size;
    // show_floating_toolbar shows it at (x, y) in canvas-widget coordinates.
    virtual QSize fill_floating_toolbar(const FloatingToolbarState& state) = 0;
    virtual void hide_floating_toolbar() = 0;
    virtual void show_floating_toolbar(int x, int y) = 0;

    // True when the keyboard focus is in a one-line text entry (the inline
    // editor or a combo box's text field).
    virtual bool text_entry_has_focus() = 0;

    // The unsaved-changes question (save? yes / no / cancel). Modal; a
    // dismissed question answers Cancel.
    enum class SaveAnswer { Yes, No, Cancel };
    virtual SaveAnswer ask_save_changes() = 0;

    // Before a save writes over the open file that another program changed
    // since it was opened (or last saved): overwrite it, save under another
    // name, or cancel. Modal; a dismissed question answers Cancel.
    enum class ChangedFileAnswer { Overwrite, SaveAs, Cancel };
    virtual ChangedFileAnswer ask_overwrite_changed_file(const QString& file_name) = 0;
};

}  // namespace korvane
