// The side panel of the Editor tab: its controls, the commands they run
// and the states they show.
#include "app/side_panel.h"

#include "app/fit_row.h"
#include "app/panel_widgets.h"
#include "editor/editor.h"
#include "resources/theme.h"
#include "widgets/plain_text.h"
#include "widgets/style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace korvane {

using panel::add_stepper_row;
using panel::font_labels;
using panel::make_button;
using panel::make_combo;
using panel::position_labels;
using panel::Stepper;
using panel::transparent_frame;

namespace {

// In pixels. The panel is 250 wide; less the two side margins of 10, this arrow and the gap of 2,
// the open button gets 198 while no vertical scroll bar shows.
constexpr int RECENT_ARROW_WIDTH = 30;
// A press held this long on "Ouvrir PDF" shows the recent files.
constexpr int LONG_PRESS_MS = 500;

}  // namespace

// The catalogue getter is called at once by build(), so it must already work when the panel is
// constructed; it is kept and asked again for each relabelling. After construction the controls
// exist but run no Editor command until connect_to() is called; only the recent files menu is
// wired here.
SidePanel::SidePanel(QWidget* parent, std::function<i18n::Catalogue()> get_t)
    : QFrame(parent), get_t_(std::move(get_t)) {
    setObjectName("sidebar");
    setFixedWidth(250);
    build();
}

// The unique_ptr members need CollapsibleSection to be a complete type where the destructor is
// defined; it is here, since build() creates the sections.
SidePanel::~SidePanel() = default;

// Creates the controls from top to bottom, one row or section at a time, and stores in members
// those that connect_to(), apply() or relabel() need later. Layout frames stay local, as their Qt
// parents own them. A control added here with a translated text also needs a line in relabel(),
// and one that depends on a document a place in the disabled list below and in apply().
void SidePanel::build() {
    QWidget* parent = this;
    const i18n::Catalogue t = get_t_();
    auto* outer = new QVBoxLayout(parent);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(parent);
    scroll_->setObjectName("sidebar_scroll");
    // The content follows the width of the viewport. As the horizontal scroll bar is switched off,
    // anything that cannot shrink to that width would be cut off at the side, so wide labels must
    // wrap or their row must be able to stack.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("QScrollArea { background: transparent; }");
    outer->addWidget(scroll_);

    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto* content = transparent_frame(nullptr);
    content->setObjectName("sidebar_content");
    // The selector by object name keeps this rule to the content frame; a bare rule would also
    // reach the widgets inside it.
    content->setStyleSheet("#sidebar_content { background: transparent; }");
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(10, 0, 10, 0);
    col->setSpacing(0);

    // Row 1-3: open and save.
    col->addSpacing(20);
    // "Ouvrir PDF" opens the file dialog; its arrow, or a long press on it,
    // shows the recent files.
    auto* open_row = transparent_frame(content);
    auto* open_layout = new QHBoxLayout(open_row);
    open_layout->setContentsMargins(0, 0, 0, 0);
    open_layout->setSpacing(2);
    btn_open_ = make_button(i18n::tr(t, "open_pdf"), open_row, style::ButtonLook(), "btn_open");
    open_layout->addWidget(btn_open_, 1);
    btn_open_recent_ = make_button(QString::fromUtf8("▾"), open_row, style::ButtonLook(), "btn_open_recent");
    btn_open_recent_->setFixedWidth(RECENT_ARROW_WIDTH);
    btn_open_recent_->setToolTip(i18n::tr_or(t, "recent_files", QStringLiteral("Fichiers récents")));
    open_layout->addWidget(btn_open_recent_);
    col->addWidget(open_row);
    // The long press works with two members: the timer measures how long the button is held, and
    // long_pressed_ tells the click handler in connect_to() that the press was used for the menu.
    // Every new press clears the flag and starts the timer again.
    long_press_ = new QTimer(this);
    long_press_->setSingleShot(true);
    long_press_->setInterval(LONG_PRESS_MS);
    connect(btn_open_, &QPushButton::pressed, this, [this] {
        long_pressed_ = false;
        long_press_->start();
    });
    // Letting go before the time is up stops the timer, so a press of 200 ms stays an ordinary
    // click and opens the file dialog.
    connect(btn_open_, &QPushButton::released, long_press_, &QTimer::stop);
    connect(long_press_, &QTimer::timeout, this, [this] {
        // Only a button that is still held down may turn into the menu.
        if (!btn_open_->isDown())
            return;
        // The press becomes the menu's: the release that follows is no click.
        long_pressed_ = true;
        btn_open_->setDown(false);
        show_recent_menu();
    });
    connect(btn_open_recent_, &QPushButton::clicked, this, [this] { show_recent_menu(); });
    col->addSpacing(10);
    btn_save_ = make_button(i18n::tr(t, "save"), content,
                            style::ButtonLook(theme::fixed::SAVE_FILL), "btn_save");
    col->addWidget(btn_save_);
    col->addSpacing(2);
    btn_save_as_ = make_button(i18n::tr(t, "save_as"), content, style::ButtonLook("transparent"),
                               "btn_save_as");
    col->addWidget(btn_save_as_);
    col->addSpacing(5);

    // Row 4: target page.
    auto* target_row = transparent_frame(content);
    auto* target_layout = new QHBoxLayout(target_row);
    target_layout->setContentsMargins(0, 0, 0, 0);
    target_layout->setSpacing(5);
    lbl_target_page_ = plain_label(i18n::tr(t, "target_page"), target_row);
    lbl_target_page_->setObjectName("lbl_target_page");
    // The single entry "1" is a placeholder until set_page_choices() fills in the pages of a
    // document, so target_page_text() gives "1" before that.
    page_combo_ = make_combo(target_row, {"1"}, "page_combo");
    page_combo_->setMinimumWidth(80);
    target_layout->addWidget(lbl_target_page_);
    target_layout->addWidget(page_combo_, 1);
    col->addWidget(target_row);
    col->addSpacing(15);

    // Row 5: the Add section.
    col->addSpacing(5);
    // Each foldable section has the same make-up: an outer frame, a flat header button and a
    // content frame below it. The header is created with an empty text, and relabel() leaves it to
    // the section too, so its wording is handled in one place.
    auto* add_section_frame = new QFrame(content);
    add_section_frame->setObjectName("add_section_frame");
    style::style_frame(add_section_frame, theme::fixed::SECTION_FILL, 6);
    style::use_dark_surface_texts(add_section_frame);
    auto* add_layout = new QVBoxLayout(add_section_frame);
    add_layout->setContentsMargins(5, 5, 5, 5);
    add_layout->setSpacing(0);
    btn_toggle_add_ = make_button(QString(), add_section_frame,
                                  style::ButtonLook("transparent", theme::fixed::SECTION_HOVER,
                                                    style::dark_surface_text(), {}, 0, true),
                                  "btn_toggle_add");
    btn_toggle_add_->setFont(style::arial(12, true));
    add_layout->addWidget(btn_toggle_add_);

    auto* add_content_frame = transparent_frame(add_section_frame);
    add_content_frame->setObjectName("add_content_frame");
    auto* add_content = new QVBoxLayout(add_content_frame);
    add_content->setContentsMargins(5, 5, 5, 5);
    add_content->setSpacing(6);
    btn_add_text_ =
        make_button(i18n::tr(t, "add_text"), add_content_frame,
                    style::ButtonLook(theme::fixed::ADD_TEXT_FILL, theme::fixed::ADD_TEXT_HOVER),
                    "btn_add_text");
    btn_add_censure_ =
        make_button(i18n::tr(t, "add_censure"), add_content_frame,
                    style::ButtonLook(theme::fixed::CENSOR_FILL, theme::fixed::CENSOR_HOVER,
                                      theme::fixed::CENSOR_TEXT, theme::fixed::CENSOR_BORDER, 1),
                    "btn_add_censure");
    btn_select_mode_ = make_button(
        i18n::tr(t, "censure_select"), add_content_frame,
        style::ButtonLook(theme::fixed::SELECT_MODE_FILL, theme::fixed::SELECT_MODE_HOVER),
        "btn_select_mode");
    btn_find_ = make_button(
        i18n::tr(t, "find_button"), add_content_frame,
        style::ButtonLook(theme::fixed::SELECT_MODE_FILL, theme::fixed::SELECT_MODE_HOVER), "btn_find");
    add_content->addWidget(btn_add_text_);
    add_content->addWidget(btn_add_censure_);
    add_content->addWidget(btn_select_mode_);
    add_content->addWidget(btn_find_);

    // The shapes section sits inside the content of the Add section. Folding Add therefore hides
    // it as well, while its own fold state is kept by its own section object.
    auto* shapes_frame = new QFrame(add_content_frame);
    style::style_frame(shapes_frame, theme::fixed::SUBSECTION_FILL, 6);
    style::use_dark_surface_texts(shapes_frame);
    auto* shapes_layout = new QVBoxLayout(shapes_frame);
    shapes_layout->setContentsMargins(5, 3, 5, 3);
    shapes_layout->setSpacing(0);
    btn_toggle_shapes_ =
        make_button(QString(), shapes_frame,
                    style::ButtonLook("transparent", theme::fixed::SUBSECTION_HOVER,
                                      style::dark_surface_text(), {}, 0, true),
                    "btn_toggle_shapes");
    btn_toggle_shapes_->setFont(style::arial(10, true));
    shapes_layout->addWidget(btn_toggle_shapes_);
    auto* shapes_content_frame = transparent_frame(shapes_frame);
    shapes_content_frame->setObjectName("shapes_content_frame");
    auto* shapes_content = new QVBoxLayout(shapes_content_frame);
    shapes_content->setContentsMargins(5, 5, 5, 5);
    shapes_content->setSpacing(4);
    btn_add_rect_ = make_button(i18n::tr(t, "rect"), shapes_content_frame,
                                style::ButtonLook(theme::fixed::ADD_SHAPE_FILL), "btn_add_rect");
    btn_add_circle_ =
        make_button(i18n::tr(t, "circle"), shapes_content_frame,
                    style::ButtonLook(theme::fixed::ADD_SHAPE_FILL), "btn_add_circle");
    btn_add_triangle_ =
        make_button(i18n::tr(t, "triangle"), shapes_content_frame,
                    style::ButtonLook(theme::fixed::ADD_SHAPE_FILL), "btn_add_triangle");
    btn_add_line_ = make_button(i18n::tr(t, "line"), shapes_content_frame,
                                style::ButtonLook(theme::fixed::ADD_SHAPE_FILL), "btn_add_line");
    btn_add_image_ = make_button(i18n::tr(t, "add_image"), shapes_content_frame,
                                 style::ButtonLook(theme::fixed::ADD_IMAGE_FILL), "btn_add_image");
    for (QPushButton* b :
         {btn_add_rect_, btn_add_circle_, btn_add_triangle_, btn_add_line_, btn_add_image_})
        shapes_content->addWidget(b);
    shapes_layout->addWidget(shapes_content_frame);
    // The section is created once its header button and content frame exist, because it works on
    // both. The string is the key that tells the sections apart, so each section needs its own.
    shapes_section_ = std::make_unique<CollapsibleSection>(btn_toggle_shapes_, shapes_content_frame,
                                                           "shapes", false, t);
    add_content->addSpacing(2);
    add_content->addWidget(shapes_frame);
    add_layout->addWidget(add_content_frame);
    add_section_ = std::make_unique<CollapsibleSection>(btn_toggle_add_, add_content_frame,
                                                        "add_section", true, t);
    col->addWidget(add_section_frame);
    col->addSpacing(5);

    // Row 6: the Properties section.
    col->addSpacing(5);
    auto* prop_section_frame = new QFrame(content);
    prop_section_frame->setObjectName("prop_section_frame");
    style::style_frame(prop_section_frame, theme::fixed::SECTION_FILL, 6);
    style::use_dark_surface_texts(prop_section_frame);
    auto* prop_layout = new QVBoxLayout(prop_section_frame);
    prop_layout->setContentsMargins(5, 5, 5, 5);
    prop_layout->setSpacing(0);
    btn_toggle_prop_ = make_button(QString(), prop_section_frame,
                                   style::ButtonLook("transparent", theme::fixed::SECTION_HOVER,
                                                     style::dark_surface_text(), {}, 0, true),
                                   "btn_toggle_prop");
    btn_toggle_prop_->setFont(style::arial(12, true));
    prop_layout->addWidget(btn_toggle_prop_);

    auto* prop_frame = new QFrame(prop_section_frame);
    prop_frame->setObjectName("prop_frame");
    style::style_frame(prop_frame, theme::fixed::PROPERTIES_FILL, 6);
    style::use_dark_surface_texts(prop_frame);
    auto* props = new QVBoxLayout(prop_frame);
    props->setContentsMargins(5, 5, 5, 5);
    props->setSpacing(5);
    // The colour button stands outside the text and shape groups below, so it stays in place
    // whichever of them apply() shows.
    btn_color_ = make_button(i18n::tr(t, "color"), prop_frame, style::ButtonLook(), "btn_color");
    btn_color_->setFixedWidth(150);
    props->addWidget(btn_color_, 0, Qt::AlignHCenter);

    // This group and shape_props_frame_ take turns in the same column: apply() shows one of them
    // or neither. A hidden frame takes no room in the layout, so the buttons below move up.
    text_props_frame_ = transparent_frame(prop_frame);
    text_props_frame_->setObjectName("text_props_frame");
    auto* text_props = new QVBoxLayout(text_props_frame_);
    text_props->setContentsMargins(0, 0, 0, 0);
    text_props->setSpacing(5);
    combo_font_ = make_combo(text_props_frame_, font_labels(), "combo_font");
    text_props->addWidget(combo_font_);
    // The helper returns the three widgets of the row. They are copied into members because
    // connect_to() wires the two buttons and apply() writes the value between them.
    const Stepper size = add_stepper_row(text_props_frame_, text_props,
                                         {"btn_size_minus", "lbl_size", "btn_size_plus"});
    btn_size_minus_ = size.minus;
    lbl_size_ = size.value;
    btn_size_plus_ = size.plus;
    props->addWidget(text_props_frame_);

    shape_props_frame_ = transparent_frame(prop_frame);
    shape_props_frame_->setObjectName("shape_props_frame");
    auto* shape_props = new QVBoxLayout(shape_props_frame_);
    shape_props->setContentsMargins(0, 0, 0, 0);
    shape_props->setSpacing(5);
    lbl_thickness_title_ = plain_label(i18n::tr(t, "thickness"), shape_props_frame_);
    lbl_thickness_title_->setObjectName("lbl_thickness_title");
    lbl_thickness_title_->setAlignment(Qt::AlignCenter);
    shape_props->addWidget(lbl_thickness_title_);
    const Stepper thickness =
        add_stepper_row(shape_props_frame_, shape_props,
                        {"btn_thickness_minus", "lbl_thickness", "btn_thickness_plus"});
    btn_thickness_minus_ = thickness.minus;
    lbl_thickness_ = thickness.value;
    btn_thickness_plus_ = thickness.plus;
    chk_filled_ = new QCheckBox(i18n::tr(t, "filled"), shape_props_frame_);
    chk_filled_->setObjectName("chk_filled");
    // Without focus on click, ticking the box leaves the keyboard with the widget that had it.
    chk_filled_->setFocusPolicy(Qt::NoFocus);
    shape_props->addWidget(chk_filled_, 0, Qt::AlignHCenter);
    props->addWidget(shape_props_frame_);

    props->addSpacing(5);
    btn_delete_obj_ = make_button(
        i18n::tr(t, "delete"), prop_frame,
        style::ButtonLook(theme::fixed::DELETE_FILL, theme::fixed::DELETE_HOVER), "btn_delete_obj");
    props->addWidget(btn_delete_obj_);
    props->addSpacing(5);
    // At least 100 px each, side by side when both labels fit.
    stack_row_ = new FitRow(2, prop_frame);
    // Both buttons are children of the row, which places them itself; relabel() must call its
    // refit() after changing their texts.
    btn_bring_front_ =
        make_button(i18n::tr(t, "bring_front"), stack_row_, style::ButtonLook(), "btn_bring_front");
    btn_send_back_ =
        make_button(i18n::tr(t, "send_back"), stack_row_, style::ButtonLook(), "btn_send_back");
    stack_row_->add(btn_bring_front_, 100);
    stack_row_->add(btn_send_back_, 100);
    props->addWidget(stack_row_);
    prop_layout->addWidget(prop_frame);
    prop_section_ =
        std::make_unique<CollapsibleSection>(btn_toggle_prop_, prop_frame, "properties", false, t);
    col->addWidget(prop_section_frame);
    col->addSpacing(5);

    // Row 7: page numbering.
    col->addSpacing(10);
    auto* numbers_row = transparent_frame(content);
    auto* numbers_grid = new QGridLayout(numbers_row);
    numbers_grid->setContentsMargins(0, 0, 0, 0);
    numbers_grid->setHorizontalSpacing(5);
    numbers_grid->setVerticalSpacing(5);
    lbl_page_numbers_ =
        plain_label(i18n::tr_or(t, "page_numbers", "Numérotation") + ":", numbers_row);
    lbl_page_numbers_->setObjectName("lbl_page_numbers");
    // The label may wrap because the room is narrow: of the 230 px inside the margins, the gap
    // takes 5 and the combo box between 60 and 120, which leaves the label 105 to 165.
    lbl_page_numbers_->setWordWrap(true);
    page_num_combo_ = make_combo(numbers_row, position_labels(t), "page_num_combo");
    // Wide enough for the position texts; it gives way to a long label.
    page_num_combo_->setMinimumWidth(60);
    page_num_combo_->setMaximumWidth(120);
    btn_add_page_numbers_ = make_button(i18n::tr_or(t, "add_page_numbers", "Ajouter numéros"),
                                        numbers_row, style::ButtonLook(), "btn_add_page_numbers");
    numbers_grid->addWidget(lbl_page_numbers_, 0, 0);
    numbers_grid->addWidget(page_num_combo_, 0, 1);
    numbers_grid->setColumnStretch(1, 1);
    numbers_grid->addWidget(btn_add_page_numbers_, 1, 0, 1, 2);
    col->addWidget(numbers_row);
    col->addSpacing(10);

    // Row 8: zoom.
    col->addSpacing(10);
    auto* zoom_row = transparent_frame(content);
    auto* zoom_layout = new QHBoxLayout(zoom_row);
    zoom_layout->setContentsMargins(0, 0, 0, 0);
    zoom_layout->setSpacing(5);
    btn_zoom_out_ = make_button("-", zoom_row, style::ButtonLook(), "btn_zoom_out");
    btn_zoom_out_->setFixedWidth(40);
    // Empty until the first apply() writes the zoom text.
    lbl_zoom_ = plain_label(QString(), zoom_row);
    lbl_zoom_->setObjectName("lbl_zoom");
    lbl_zoom_->setAlignment(Qt::AlignCenter);
    btn_zoom_in_ = make_button("+", zoom_row, style::ButtonLook(), "btn_zoom_in");
    btn_zoom_in_->setFixedWidth(40);
    zoom_layout->addStretch(1);
    zoom_layout->addWidget(btn_zoom_out_);
    zoom_layout->addWidget(lbl_zoom_);
    zoom_layout->addWidget(btn_zoom_in_);
    zoom_layout->addStretch(1);
    col->addWidget(zoom_row);
    col->addSpacing(10);
    // Hidden while there is nothing to say, so it leaves no empty line; set_status() fills and
    // shows it.
    lbl_status_ = plain_label(QString(), content);
    lbl_status_->setObjectName("lbl_status");
    lbl_status_->setWordWrap(true);
    lbl_status_->hide();
    col->addWidget(lbl_status_);
    col->addStretch(1);

    // Controls that need a document start disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{
             btn_save_,           btn_save_as_,     page_combo_,           btn_add_text_,
             btn_add_censure_,    btn_select_mode_, btn_find_,             btn_add_rect_,
             btn_add_circle_,
             btn_add_triangle_,   btn_add_line_,    btn_add_image_,        btn_color_,
             combo_font_,         btn_size_minus_,  btn_size_plus_,        btn_thickness_minus_,
             btn_thickness_plus_, chk_filled_,      btn_delete_obj_,       btn_bring_front_,
             btn_send_back_,      page_num_combo_,  btn_add_page_numbers_, btn_zoom_out_,
             btn_zoom_in_})
        w->setEnabled(false);
}

// Wires each control to its Editor command. Call it once per panel: connections add up, so after a
// second call one click would run its command twice. The handlers keep a pointer to the Editor and
// are tied to the panel's lifetime, not the Editor's, so the Editor must exist for as long as the
// controls can be used.
void SidePanel::connect_to(Editor& editor) {
    Editor* ed = &editor;
    connect(btn_open_, &QPushButton::clicked, this, [this, ed] {
        // A click that still arrives after a long press is swallowed here, so the file dialog does
        // not open on top of the menu. The flag is cleared at the same time, and the next click
        // counts again.
        if (long_pressed_) {
            long_pressed_ = false;
            return;
        }
        ed->open_pdf_edit();
    });
    connect(btn_save_, &QPushButton::clicked, this, [ed] { ed->start_save(false); });
    connect(btn_save_as_, &QPushButton::clicked, this, [ed] { ed->start_save(true); });
    connect(btn_toggle_add_, &QPushButton::clicked, this,
            [this] { add_section_->toggle(get_t_()); });
    // The catalogue is fetched at the moment of the click, so a header that changes its text uses
    // the current language and not the one the panel was built with.
    connect(btn_toggle_shapes_, &QPushButton::clicked, this,
            [this] { shapes_section_->toggle(get_t_()); });
    connect(btn_toggle_prop_, &QPushButton::clicked, this,
            [this] { prop_section_->toggle(get_t_()); });
    connect(btn_add_text_, &QPushButton::clicked, this, [ed] { ed->add_text_object(); });
    connect(btn_add_censure_, &QPushButton::clicked, this, [ed] { ed->add_censure_object(); });
    connect(btn_select_mode_, &QPushButton::clicked, this, [ed] { ed->toggle_text_selection(); });
    // The panel only passes the request on as its own signal; the search is not an Editor command
    // here.
    connect(btn_find_, &QPushButton::clicked, this, &SidePanel::find_requested);
    connect(btn_add_rect_, &QPushButton::clicked, this,
            [ed] { ed->add_shape_object(ShapeKind::Rectangle); });
    connect(btn_add_circle_, &QPushButton::clicked, this,
            [ed] { ed->add_shape_object(ShapeKind::Circle); });
    connect(btn_add_triangle_, &QPushButton::clicked, this,
            [ed] { ed->add_shape_object(ShapeKind::Triangle); });
    connect(btn_add_line_, &QPushButton::clicked, this,
            [ed] { ed->add_shape_object(ShapeKind::Line); });
    connect(btn_add_image_, &QPushButton::clicked, this, [ed] { ed->add_image_object(); });
    connect(btn_color_, &QPushButton::clicked, this, [ed] { ed->change_color(); });
    // activated is sent only when the user picks an entry. The setCurrentText() in apply()
    // therefore does not run the command again, which would otherwise change the object just
    // selected to show its font.
    connect(combo_font_, &QComboBox::activated, this, [ed, combo = combo_font_](int index) {
        ed->change_font_family(combo->itemText(index).toStdString());
    });
    // The steppers send only a difference, 2 for the size and 1 for the thickness. The panel
    // neither computes nor limits the value; the label changes when apply() brings the new text.
    connect(btn_size_minus_, &QPushButton::clicked, this, [ed] { ed->change_font_size(-2); });
    connect(btn_size_plus_, &QPushButton::clicked, this, [ed] { ed->change_font_size(2); });
    connect(btn_thickness_minus_, &QPushButton::clicked, this, [ed] { ed->change_thickness(-1); });
    connect(btn_thickness_plus_, &QPushButton::clicked, this, [ed] { ed->change_thickness(1); });
    // clicked (not toggled): only the user's click runs the command; the
    // program sets the tick without running it.
    connect(chk_filled_, &QCheckBox::clicked, this, [ed] { ed->toggle_filled(); });
    connect(btn_delete_obj_, &QPushButton::clicked, this, [ed] { ed->delete_selected_object(); });
    connect(btn_bring_front_, &QPushButton::clicked, this, [ed] { ed->bring_to_front(); });
    connect(btn_send_back_, &QPushButton::clicked, this, [ed] { ed->send_to_back(); });
    connect(btn_add_page_numbers_, &QPushButton::clicked, this, [ed] { ed->add_page_numbers(); });
    connect(btn_zoom_out_, &QPushButton::clicked, this,
            [ed] { ed->change_zoom(-ZOOM_STEP_BUTTON); });
    connect(btn_zoom_in_, &QPushButton::clicked, this, [ed] { ed->change_zoom(ZOOM_STEP_BUTTON); });
}

// The number as text, counted from 1 and not from 0.
QString SidePanel::target_page_text() const {
    return page_combo_->currentText();
}

// This is the translated label, not a fixed key, so it must be compared with labels of the same
// language. relabel() replaces the entries and with them this text.
QString SidePanel::page_number_position_text() const {
    return page_num_combo_->currentText();
}

// Replaces the list by "1" to page_count and goes back to page 1: with 3 pages the entries are
// "1", "2" and "3". The clearing comes first because addItems() appends. A count of 0 leaves the
// list empty. The box is enabled here too, without waiting for apply().
void SidePanel::set_page_choices(int page_count) {
    page_combo_->clear();
    QStringList values;
    for (int i = 1; i <= page_count; ++i)
        values << QString::number(i);
    page_combo_->addItems(values);
    page_combo_->setEnabled(true);
    page_combo_->setCurrentText("1");
}

// Copies a state into the widgets, in that direction only. The setters used here do not send the
// clicked and activated signals that connect_to() listens to, so showing a state never runs a
// command; keep it so when adding a control. Which property group is visible and whether its
// values are written are separate matters: the group field decides the first, the two touch flags
// the second.
void SidePanel::apply(const PanelState& s) {
    lbl_zoom_->setText(s.zoom_text);
    for (QWidget* w : std::initializer_list<QWidget*>{
             btn_add_censure_, btn_save_, btn_save_as_, btn_add_text_, btn_add_rect_,
             btn_add_circle_, btn_add_triangle_, btn_add_line_, btn_add_image_, btn_select_mode_,
             btn_find_, btn_zoom_in_, btn_zoom_out_, page_combo_, page_num_combo_, btn_add_page_numbers_})
        w->setEnabled(s.has_document);

    // Changing the stacking order is allowed exactly when deleting is, so one flag serves the
    // three buttons.
    btn_delete_obj_->setEnabled(s.delete_enabled);
    btn_bring_front_->setEnabled(s.delete_enabled);
    btn_send_back_->setEnabled(s.delete_enabled);

    btn_color_->setEnabled(s.color_enabled);
    // An empty colour means there is none to show; the button then loses its fill instead of
    // keeping the previous object's colour.
    style::set_button_fill(btn_color_,
                           s.color_fill.isEmpty() ? QString("transparent") : s.color_fill);

    switch (s.group) {
        case PanelState::Group::Text:
            text_props_frame_->show();
            shape_props_frame_->hide();
            break;
        case PanelState::Group::Shape:
            text_props_frame_->hide();
            shape_props_frame_->show();
            break;
        case PanelState::Group::None:
            text_props_frame_->hide();
            shape_props_frame_->hide();
            break;
        // Keep leaves the visible group as it was, unlike None, which hides both.
        case PanelState::Group::Keep:
            break;
    }
    // When the flag is off, the text controls keep their last values and enabled state, even if
    // the group was just shown or hidden.
    if (s.touch_text_group) {
        combo_font_->setEnabled(s.font_enabled);
        btn_size_minus_->setEnabled(s.font_enabled);
        btn_size_plus_->setEnabled(s.font_enabled);
        lbl_size_->setText(s.size_text);
        // An empty label leaves the combo box on its previous font.
        if (!s.font_label.isEmpty())
            combo_font_->setCurrentText(s.font_label);
    }
    if (s.touch_shape_group) {
        btn_thickness_minus_->setEnabled(s.thickness_enabled);
        btn_thickness_plus_->setEnabled(s.thickness_enabled);
        chk_filled_->setEnabled(s.filled_enabled);
        lbl_thickness_->setText(s.thickness_text);
        // The tick is an optional value: unset leaves the box as it is, while set to false removes
        // the tick. Testing the pointed-to value alone would confuse the two.
        if (s.filled_checked)
            chk_filled_->setChecked(*s.filled_checked);
    }
}

// Only shows the mode on its button, through the fill and the text; it does not switch anything in
// the Editor. relabel() picks between the same two text keys, so a change of keys must be made in
// both places.
void SidePanel::set_select_mode(bool active) {
    const i18n::Catalogue t = get_t_();
    style::set_button_fill(
        btn_select_mode_, active ? theme::color("danger", theme::fixed::SELECT_MODE_ACTIVE_FALLBACK)
                                 : theme::fixed::SELECT_MODE_FILL);
    btn_select_mode_->setText(i18n::tr(t, active ? "censure_active" : "censure_select"));
}

// Only stores the pointer: the menu is neither reparented nor deleted here. With null, the arrow
// and the long press do nothing.
void SidePanel::set_recent_menu(QMenu* menu) {
    recent_menu_ = menu;
}

// Reached from both the arrow and the long press. In either case the menu opens at the lower left
// corner of the open button: for a button 32 px high, the local point (0, 32) is turned into
// screen coordinates, which popup() expects.
void SidePanel::show_recent_menu() {
    if (!recent_menu_)
        return;
    // Shown without waiting for it: the choice comes back as its signal.
    recent_menu_->popup(btn_open_->mapToGlobal(QPoint(0, btn_open_->height())));
}

// Puts all texts into the current language without rebuilding the panel, so fold states, enabled
// states and values stay. The panel does not remember whether the censor mode is on, so the caller
// passes it in; a wrong value would leave the button with the text of the other mode. Numbers such
// as zoom and size are left to apply().
void SidePanel::relabel(bool censor_mode_active) {
    const i18n::Catalogue t = get_t_();
    // Buttons, labels and check boxes share no common setText(), so the helper tries each type in
    // turn. A widget of any other type is skipped without a word.
    const auto label = [&](QWidget* w, const char* key) {
        if (auto* b = qobject_cast<QPushButton*>(w))
            b->setText(i18n::tr(t, key));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(i18n::tr(t, key));
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            c->setText(i18n::tr(t, key));
    };
    label(btn_open_, "open_pdf");
    // The arrow button shows a sign and no word, so only its tooltip is translated.
    btn_open_recent_->setToolTip(i18n::tr_or(t, "recent_files", QStringLiteral("Fichiers récents")));
    label(btn_save_, "save");
    label(btn_save_as_, "save_as");
    label(lbl_target_page_, "target_page");
    add_section_->relabel(t);
    label(btn_add_text_, "add_text");
    label(btn_add_censure_, "add_censure");
    label(btn_select_mode_, censor_mode_active ? "censure_active" : "censure_select");
    label(btn_find_, "find_button");
    shapes_section_->relabel(t);
    label(btn_add_rect_, "rect");
    label(btn_add_circle_, "circle");
    label(btn_add_triangle_, "triangle");
    label(btn_add_line_, "line");
    label(btn_add_image_, "add_image");
    prop_section_->relabel(t);
    label(btn_color_, "color");
    label(lbl_thickness_title_, "thickness");
    label(chk_filled_, "filled");
    label(btn_delete_obj_, "delete");
    label(btn_bring_front_, "bring_front");
    label(btn_send_back_, "send_back");
    // Must come after the two stacking buttons have their new texts, since longer or shorter words
    // can change whether they fit side by side.
    stack_row_->refit();
    // Set apart from the helper because this text has a fallback and a colon added to it, both as
    // in build().
    lbl_page_numbers_->setText(i18n::tr_or(t, "page_numbers", "Numérotation") + ":");
    btn_add_page_numbers_->setText(i18n::tr_or(t, "add_page_numbers", "Ajouter numéros"));
    // The entries themselves are translated, so the list is replaced as a whole. The first
    // position is selected afterwards, whatever was chosen before.
    page_num_combo_->clear();
    page_num_combo_->addItems(position_labels(t));
    page_num_combo_->setCurrentIndex(0);
}

void SidePanel::set_status(const QString& text) {
    lbl_status_->setText(text);
    // The accessible name follows the text, so assistive tools are given the same message as the
    // one on screen.
    lbl_status_->setAccessibleName(text);
    lbl_status_->setVisible(!text.isEmpty());
}

}  // namespace korvane
