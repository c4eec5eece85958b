#pragma once
// The Editor tab's side panel: open and save, the target page, the Add
// section (with Shapes inside it) and the Properties section, page
// numbering and the zoom. It owns its controls, runs the Editor's commands
// from them and shows the states the Editor derives (PanelState).
//
// Every control carries its role as its object name ("btn_save",
// "page_combo", ...), which is how tests find them. GUI thread only.

#include "app/collapsible_section.h"
#include "editor/editor_ui.h"
#include "resources/translations.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QPushButton;
class QScrollArea;
class QWidget;

namespace korvane {

class Editor;
class FitRow;

class SidePanel : public QFrame {
    Q_OBJECT
public:
    // get_t gives the catalogue of the current language, afresh at each call.
    SidePanel(QWidget* parent, std::function<i18n::Catalogue()> get_t);
    ~SidePanel() override;

    // Runs the Editor's commands from the controls; once, after the Editor exists.
    void connect_to(Editor& editor);

    // ---- What the Editor asks (through the window) --------------------------------
    QString target_page_text() const;
    QString page_number_position_text() const;
    // page_combo gets "1".."page_count", is enabled and shows "1".
    void set_page_choices(int page_count);
    void apply(const PanelState& state);
    // btn_select_mode's face and text for censor-selection mode on or off.
    void set_select_mode(bool active);
    // The status line under the controls; empty hides it.
    void set_status(const QString& text);

    // The menu the arrow beside "Ouvrir PDF" (or a long press on it) shows.
    void set_recent_menu(QMenu* menu);

    // Every text again, in the current language (the censor button's by the mode).
    void relabel(bool censor_mode_active);

signals:
    // btn_find was clicked: the window opens its find bar.
    void find_requested();

private:
    void build();
    void show_recent_menu();

    std::function<i18n::Catalogue()> get_t_;
    QScrollArea* scroll_ = nullptr;
    QPushButton* btn_open_ = nullptr;
    QPushButton* btn_open_recent_ = nullptr;
    QMenu* recent_menu_ = nullptr;  // owned by the window
    QTimer* long_press_ = nullptr;
    bool long_pressed_ = false;  // the press showed the menu: no click
    QPushButton* btn_save_ = nullptr;
    QPushButton* btn_save_as_ = nullptr;
    QLabel* lbl_target_page_ = nullptr;
    QLabel* lbl_status_ = nullptr;
    QComboBox* page_combo_ = nullptr;
    QPushButton* btn_toggle_add_ = nullptr;
    QPushButton* btn_add_text_ = nullptr;
    QPushButton* btn_add_censure_ = nullptr;
    QPushButton* btn_select_mode_ = nullptr;
    QPushButton* btn_find_ = nullptr;
    QPushButton* btn_toggle_shapes_ = nullptr;
    QPushButton* btn_add_rect_ = nullptr;
    QPushButton* btn_add_circle_ = nullptr;
    QPushButton* btn_add_triangle_ = nullptr;
    QPushButton* btn_add_line_ = nullptr;
    QPushButton* btn_add_image_ = nullptr;
    QPushButton* btn_toggle_prop_ = nullptr;
    QPushButton* btn_color_ = nullptr;
    QWidget* text_props_frame_ = nullptr;
    QComboBox* combo_font_ = nullptr;
    QPushButton* btn_size_minus_ = nullptr;
    QLabel* lbl_size_ = nullptr;
    QPushButton* btn_size_plus_ = nullptr;
    QWidget* shape_props_frame_ = nullptr;
    QLabel* lbl_thickness_title_ = nullptr;
    QPushButton* btn_thickness_minus_ = nullptr;
    QLabel* lbl_thickness_ = nullptr;
    QPushButton* btn_thickness_plus_ = nullptr;
    QCheckBox* chk_filled_ = nullptr;
    QPushButton* btn_delete_obj_ = nullptr;
    FitRow* stack_row_ = nullptr;  // btn_bring_front and btn_send_back
    QPushButton* btn_bring_front_ = nullptr;
    QPushButton* btn_send_back_ = nullptr;
    QLabel* lbl_page_numbers_ = nullptr;
    QComboBox* page_num_combo_ = nullptr;
    QPushButton* btn_add_page_numbers_ = nullptr;
    QPushButton* btn_zoom_out_ = nullptr;
    QLabel* lbl_zoom_ = nullptr;
    QPushButton* btn_zoom_in_ = nullptr;
    std::unique_ptr<CollapsibleSection> add_section_;
    std::unique_ptr<CollapsibleSection> shapes_section_;
    std::unique_ptr<CollapsibleSection> prop_section_;
};

}  // namespace korvane
