/*
 * Builds a small panel with two interchangeable groups of controls, one for text and one for
 * shapes and pictures, beside a colour button they share. Control runs in two directions: clicks
 * go straight to the Editor's commands, and the Editor's state comes back through fill(), which
 * picks the group and sets its values. The signals used are those of user actions only, so fill()
 * can set values without starting a command. The panel begins hidden with its controls disabled,
 * and fill() enables what the selected object allows.
 */
#include "app/floating_toolbar.h"

#include "app/panel_widgets.h"
#include "editor/editor.h"
#include "resources/theme.h"
#include "widgets/style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace korvane {

using panel::add_stepper;
using panel::make_button;
using panel::make_combo;
using panel::Stepper;
using panel::transparent_frame;

FloatingToolbar::FloatingToolbar(QWidget* parent, std::function<i18n::Catalogue()> get_t)
    : QFrame(parent), get_t_(std::move(get_t)) {
    const i18n::Catalogue t = get_t_();
    setObjectName("floating_toolbar");
    style::style_frame(this, theme::fixed::SECTION_FILL, 8, 1, theme::fixed::TOOLBAR_BORDER);
    style::use_dark_surface_texts(this);
    auto* content = new QHBoxLayout(this);
    content->setContentsMargins(8, 6, 8, 6);
    content->setSpacing(4);

    text_frame_ = transparent_frame(this);
    text_frame_->setObjectName("float_text_frame");
    auto* text_layout = new QHBoxLayout(text_frame_);
    text_layout->setContentsMargins(0, 0, 0, 0);
    text_layout->setSpacing(2);
    combo_font_ = make_combo(text_frame_, panel::font_labels(), "float_combo_font");
    combo_font_->setFixedWidth(130);
    text_layout->addWidget(combo_font_);
    // The value label has a fixed width too, so the buttons keep their place when the number gains
    // a digit.
    const Stepper size =
        add_stepper(text_frame_, text_layout, 28, true,
                    {"float_btn_size_minus", "float_lbl_size", "float_btn_size_plus"});
    btn_size_minus_ = size.minus;
    lbl_size_ = size.value;
    btn_size_plus_ = size.plus;
    content->addWidget(text_frame_);

    shape_frame_ = transparent_frame(this);
    shape_frame_->setObjectName("float_shape_frame");
    auto* shape_layout = new QHBoxLayout(shape_frame_);
    shape_layout->setContentsMargins(0, 0, 0, 0);
    shape_layout->setSpacing(2);
    const Stepper thick =
        add_stepper(shape_frame_, shape_layout, 28, true,
                    {"float_btn_thick_minus", "float_lbl_thick", "float_btn_thick_plus"});
    btn_thick_minus_ = thick.minus;
    lbl_thick_ = thick.value;
    btn_thick_plus_ = thick.plus;
    chk_filled_ = new QCheckBox(i18n::tr(t, "filled"), shape_frame_);
    chk_filled_->setObjectName("float_chk_filled");
    chk_filled_->setFocusPolicy(Qt::NoFocus);
    shape_layout->addWidget(chk_filled_);
    content->addWidget(shape_frame_);
    shape_frame_->hide();

    btn_color_ = make_button(i18n::tr(t, "color"), this, style::ButtonLook(), "float_btn_color");
    btn_color_->setMinimumWidth(90);  // wider when its label needs it
    content->addWidget(btn_color_);

    // Nothing can be clicked before fill() has described an object; the two value labels are left
    // out because they take no clicks.
    for (QWidget* w : std::initializer_list<QWidget*>{combo_font_, btn_size_minus_, btn_size_plus_,
                                                      btn_thick_minus_, btn_thick_plus_,
                                                      chk_filled_, btn_color_})
        w->setEnabled(false);
    hide();
}

// Call it once: a second call would connect each lambda again and run its command twice per click.
// The lambdas keep a plain pointer, so the Editor must live as long as the toolbar can be clicked.
void FloatingToolbar::connect_to(Editor& editor) {
    Editor* ed = &editor;
    connect(btn_color_, &QPushButton::clicked, this, [ed] { ed->change_color(); });
    // activated comes only from the user's choice, so setCurrentText() in fill() does not change
    // the object's font.
    connect(combo_font_, &QComboBox::activated, this, [ed, combo = combo_font_](int index) {
        ed->change_font_family(combo->itemText(index).toStdString());
    });
    // Sizes move by 2 a click and thickness by 1; no limit is applied here.
    connect(btn_size_minus_, &QPushButton::clicked, this, [ed] { ed->change_font_size(-2); });
    connect(btn_size_plus_, &QPushButton::clicked, this, [ed] { ed->change_font_size(2); });
    connect(btn_thick_minus_, &QPushButton::clicked, this, [ed] { ed->change_thickness(-1); });
    connect(btn_thick_plus_, &QPushButton::clicked, this, [ed] { ed->change_thickness(1); });
    connect(chk_filled_, &QCheckBox::clicked, this, [ed] { ed->toggle_filled(); });
}

QSize FloatingToolbar::fill(const FloatingToolbarState& s) {
    btn_color_->setEnabled(s.color_enabled);
    // An empty colour is shown as a transparent button.
    style::set_button_fill(btn_color_, s.color.isEmpty() ? QString("transparent") : s.color);
    switch (s.kind) {
        case FloatingToolbarState::Kind::Text:
            // The groups are swapped before the size is taken at the end, because a layout leaves
            // hidden widgets out of its size hint.
            shape_frame_->hide();
            text_frame_->show();
            combo_font_->setEnabled(true);
            btn_size_minus_->setEnabled(true);
            btn_size_plus_->setEnabled(true);
            lbl_size_->setText(s.size_text);
            combo_font_->setCurrentText(s.font_label);
            break;
        case FloatingToolbarState::Kind::Shape:
        case FloatingToolbarState::Kind::Picture:
            text_frame_->hide();
            shape_frame_->show();
            btn_thick_minus_->setEnabled(s.thickness_enabled);
            btn_thick_plus_->setEnabled(s.thickness_enabled);
            lbl_thick_->setText(s.thickness_text);
            chk_filled_->setEnabled(s.filled_enabled);
            // filled_checked is optional: without a value the box keeps the tick it had, while its
            // enabled state is still set above.
            if (s.filled_checked)
                chk_filled_->setChecked(*s.filled_checked);
            break;
    }
    // Runs after the texts and the swap, so the size returned fits this object's controls and not
    // the previous one's.
    adjustSize();
    return sizeHint();
}

// Only these two controls carry translated text; a longer label takes effect on the panel's size
// at the next fill().
void FloatingToolbar::relabel() {
    const i18n::Catalogue t = get_t_();
    btn_color_->setText(i18n::tr(t, "color"));
    chk_filled_->setText(i18n::tr(t, "filled"));
}

}  // namespace korvane
