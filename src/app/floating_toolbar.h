#pragma once
// The floating toolbar: a small panel over the canvas, above the one
// selected object, with the controls of its kind (font and size for a
// text; thickness and fill for a shape; colour for both). The Editor says
// what it shows and where (FloatingToolbarState); the toolbar runs the
// Editor's commands. Its controls carry their roles as object names
// ("float_btn_color", ...). GUI thread only.

#include "editor/editor_ui.h"
#include "resources/translations.h"

#include <QFrame>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace korvane {

class Editor;

class FloatingToolbar : public QFrame {
    Q_OBJECT
public:
    FloatingToolbar(QWidget* parent, std::function<i18n::Catalogue()> get_t);

    void connect_to(Editor& editor);
    // Sets the controls (without showing it) and gives its requested size.
    QSize fill(const FloatingToolbarState& state);
    // Every text again, in the current language.
    void relabel();

private:
    std::function<i18n::Catalogue()> get_t_;
    QWidget* text_frame_ = nullptr;
    QComboBox* combo_font_ = nullptr;
    QPushButton* btn_size_minus_ = nullptr;
    QLabel* lbl_size_ = nullptr;
    QPushButton* btn_size_plus_ = nullptr;
    QWidget* shape_frame_ = nullptr;
    QPushButton* btn_thick_minus_ = nullptr;
    QLabel* lbl_thick_ = nullptr;
    QPushButton* btn_thick_plus_ = nullptr;
    QCheckBox* chk_filled_ = nullptr;
    QPushButton* btn_color_ = nullptr;
};

}  // namespace korvane
