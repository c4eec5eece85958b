// The Editor tab's widgets: side panel, canvas area, loading overlay and
// floating toolbar, and how their states follow the Editor.
#include "app/editor_app.h"

#include "app/fit_row.h"
#include "app/plain_text.h"
#include "app/style.h"
#include "editor/annotation.h"
#include "platform/canvas.h"
#include "resources/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <limits>

namespace korvane {

namespace {

QWidget* transparent_frame(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_TranslucentBackground);
    return w;
}

// The panel's buttons and check boxes take no keyboard focus: they are
// worked with the pointer, and a button that disables or hides itself after
// its click would otherwise pass the focus on to the next field, the page
// combo box, where the shortcuts stop working and typed keys edit its text.
QPushButton* make_button(const QString& text, QWidget* parent, const style::ButtonLook& look) {
    auto* b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    style::style_button(b, look);
    return b;
}

QComboBox* make_combo(QWidget* parent, const QStringList& values) {
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(values);
    return c;
}

// "-", a value label and "+" side by side: the size and thickness steppers.
struct Stepper {
    QPushButton* minus;
    QLabel* value;
    QPushButton* plus;
};

Stepper add_stepper(QWidget* parent, QHBoxLayout* row, int width, bool fixed_label) {
    const Stepper s{make_button("-", parent, style::ButtonLook()), plain_label("--", parent),
                    make_button("+", parent, style::ButtonLook())};
    s.minus->setFixedWidth(width);
    s.plus->setFixedWidth(width);
    if (fixed_label)
        s.value->setFixedWidth(width);
    s.value->setAlignment(Qt::AlignCenter);
    row->addWidget(s.minus);
    row->addWidget(s.value);
    row->addWidget(s.plus);
    return s;
}

// A stepper centred on a row of its own at the end of column.
Stepper add_stepper_row(QWidget* parent, QVBoxLayout* column) {
    auto* row = transparent_frame(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addStretch(1);
    const Stepper s = add_stepper(row, layout, 30, false);
    layout->addStretch(1);
    column->addWidget(row);
    return s;
}

QStringList font_labels() {
    QStringList out;
    for (const std::string& label : font_values())
        out << QString::fromStdString(label);
    return out;
}

QStringList position_labels(const i18n::Catalogue& t) {
    return {i18n::tr_or(t, "pos_bottom_left", "bas gauche"),
            i18n::tr_or(t, "pos_bottom_right", "bas droite"),
            i18n::tr_or(t, "pos_top_left", "haut gauche"),
            i18n::tr_or(t, "pos_top_right", "haut droite")};
}

}  // namespace

void EditorApp::setup_edit_tab(const prefs::Preferences& prefs) {
    const double zoom = prefs::get_double(prefs, "zoom_level", ZOOM_MIN, ZOOM_MAX);
    // A depth of 0 or below keeps no history and a huge one keeps all of it,
    // as the value asks; anything that is not a whole number gives the default.
    const int max_undo =
        prefs::get_clamped_int(prefs, "max_undo", 0, std::numeric_limits<int>::max());

    auto* grid = new QHBoxLayout(tab_edit);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    sidebar = new QFrame(tab_edit);
    sidebar->setFixedWidth(250);
    auto* sidebar_holder = new QVBoxLayout();
    sidebar_holder->setContentsMargins(10, 10, 10, 10);
    sidebar_holder->addWidget(sidebar);
    grid->addLayout(sidebar_holder);

    canvas_frame = new QWidget(tab_edit);
    auto* canvas_holder = new QVBoxLayout();
    canvas_holder->setContentsMargins(10, 10, 10, 10);
    canvas_holder->addWidget(canvas_frame);
    grid->addLayout(canvas_holder, 1);

    build_canvas_area(canvas_frame);
    editor_ = std::make_unique<Editor>(*canvas, *this, zoom, max_undo);
    build_side_panel(sidebar);
    build_floating_toolbar();
    connect_editor_controls();
    update_ui_state();  // also writes the zoom label, before any document
}

void EditorApp::set_section_header(QPushButton* header, bool expanded, const char* key,
                                   const i18n::Catalogue& t) {
    header->setText(QString::fromUtf8(expanded ? "▼ " : "▶ ") + i18n::tr(t, key));
}

void EditorApp::build_side_panel(QWidget* parent) {
    const i18n::Catalogue t = get_t();
    auto* outer = new QVBoxLayout(parent);
    outer->setContentsMargins(0, 0, 0, 0);
    sidebar_scroll = new QScrollArea(parent);
    sidebar_scroll->setWidgetResizable(true);
    sidebar_scroll->setFrameShape(QFrame::NoFrame);
    sidebar_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_scroll->setStyleSheet("QScrollArea { background: transparent; }");
    outer->addWidget(sidebar_scroll);

    auto* content = transparent_frame(nullptr);
    content->setObjectName("sidebar_content");
    content->setStyleSheet("#sidebar_content { background: transparent; }");
    sidebar_scroll->setWidget(content);
    sidebar_scroll->viewport()->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(10, 0, 10, 0);
    col->setSpacing(0);

    // Row 1-3: open and save.
    col->addSpacing(20);
    btn_open = make_button(i18n::tr(t, "open_pdf"), content, style::ButtonLook());
    col->addWidget(btn_open);
    col->addSpacing(10);
    btn_save = make_button(i18n::tr(t, "save"), content, style::ButtonLook("#2E7D32"));
    col->addWidget(btn_save);
    col->addSpacing(2);
    btn_save_as = make_button(i18n::tr(t, "save_as"), content, style::ButtonLook("transparent"));
    col->addWidget(btn_save_as);
    col->addSpacing(5);

    // Row 4: target page.
    auto* target_row = transparent_frame(content);
    auto* target_layout = new QHBoxLayout(target_row);
    target_layout->setContentsMargins(0, 0, 0, 0);
    target_layout->setSpacing(5);
    lbl_target_page = plain_label(i18n::tr(t, "target_page"), target_row);
    page_combo = make_combo(target_row, {"1"});
    page_combo->setMinimumWidth(80);
    target_layout->addWidget(lbl_target_page);
    target_layout->addWidget(page_combo, 1);
    col->addWidget(target_row);
    col->addSpacing(15);

    // Row 5: the Add section.
    col->addSpacing(5);
    add_section_frame = new QFrame(content);
    style::style_frame(add_section_frame, "#1a1a1a", 6);
    style::use_dark_surface_texts(add_section_frame);
    auto* add_layout = new QVBoxLayout(add_section_frame);
    add_layout->setContentsMargins(5, 5, 5, 5);
    add_layout->setSpacing(0);
    btn_toggle_add = make_button(
        QString(), add_section_frame,
        style::ButtonLook("transparent", "#333333", style::dark_surface_text(), {}, 0, true));
    btn_toggle_add->setFont(style::arial(12, true));
    set_section_header(btn_toggle_add, add_section_expanded, "add_section", t);
    add_layout->addWidget(btn_toggle_add);

    add_content_frame = transparent_frame(add_section_frame);
    auto* add_content = new QVBoxLayout(add_content_frame);
    add_content->setContentsMargins(5, 5, 5, 5);
    add_content->setSpacing(6);
    btn_add_text = make_button(i18n::tr(t, "add_text"), add_content_frame,
                               style::ButtonLook("#F57C00", "#E65100"));
    btn_add_censure = make_button(i18n::tr(t, "add_censure"), add_content_frame,
                                  style::ButtonLook("black", "#333333", "white", "#555555", 1));
    btn_select_mode = make_button(i18n::tr(t, "censure_select"), add_content_frame,
                                  style::ButtonLook("#555555", "#444444"));
    add_content->addWidget(btn_add_text);
    add_content->addWidget(btn_add_censure);
    add_content->addWidget(btn_select_mode);

    auto* shapes_frame = new QFrame(add_content_frame);
    style::style_frame(shapes_frame, "#2a2a2a", 6);
    style::use_dark_surface_texts(shapes_frame);
    auto* shapes_layout = new QVBoxLayout(shapes_frame);
    shapes_layout->setContentsMargins(5, 3, 5, 3);
    shapes_layout->setSpacing(0);
    btn_toggle_shapes = make_button(
        QString(), shapes_frame,
        style::ButtonLook("transparent", "#3a3a3a", style::dark_surface_text(), {}, 0, true));
    btn_toggle_shapes->setFont(style::arial(10, true));
    set_section_header(btn_toggle_shapes, shapes_section_expanded, "shapes", t);
    shapes_layout->addWidget(btn_toggle_shapes);
    shapes_content_frame = transparent_frame(shapes_frame);
    auto* shapes_content = new QVBoxLayout(shapes_content_frame);
    shapes_content->setContentsMargins(5, 5, 5, 5);
    shapes_content->setSpacing(4);
    btn_add_rect =
        make_button(i18n::tr(t, "rect"), shapes_content_frame, style::ButtonLook("#1976D2"));
    btn_add_circle =
        make_button(i18n::tr(t, "circle"), shapes_content_frame, style::ButtonLook("#1976D2"));
    btn_add_triangle =
        make_button(i18n::tr(t, "triangle"), shapes_content_frame, style::ButtonLook("#1976D2"));
    btn_add_line =
        make_button(i18n::tr(t, "line"), shapes_content_frame, style::ButtonLook("#1976D2"));
    btn_add_image =
        make_button(i18n::tr(t, "add_image"), shapes_content_frame, style::ButtonLook("#7B1FA2"));
    for (QPushButton* b :
         {btn_add_rect, btn_add_circle, btn_add_triangle, btn_add_line, btn_add_image})
        shapes_content->addWidget(b);
    shapes_layout->addWidget(shapes_content_frame);
    shapes_content_frame->setVisible(shapes_section_expanded);
    add_content->addSpacing(2);
    add_content->addWidget(shapes_frame);
    add_layout->addWidget(add_content_frame);
    col->addWidget(add_section_frame);
    col->addSpacing(5);

    // Row 6: the Properties section.
    col->addSpacing(5);
    prop_section_frame = new QFrame(content);
    style::style_frame(prop_section_frame, "#1a1a1a", 6);
    style::use_dark_surface_texts(prop_section_frame);
    auto* prop_layout = new QVBoxLayout(prop_section_frame);
    prop_layout->setContentsMargins(5, 5, 5, 5);
    prop_layout->setSpacing(0);
    btn_toggle_prop = make_button(
        QString(), prop_section_frame,
        style::ButtonLook("transparent", "#333333", style::dark_surface_text(), {}, 0, true));
    btn_toggle_prop->setFont(style::arial(12, true));
    set_section_header(btn_toggle_prop, prop_section_expanded, "properties", t);
    prop_layout->addWidget(btn_toggle_prop);

    prop_frame = new QFrame(prop_section_frame);
    style::style_frame(prop_frame, "#333333", 6);
    style::use_dark_surface_texts(prop_frame);
    auto* props = new QVBoxLayout(prop_frame);
    props->setContentsMargins(5, 5, 5, 5);
    props->setSpacing(5);
    btn_color = make_button(i18n::tr(t, "color"), prop_frame, style::ButtonLook());
    btn_color->setFixedWidth(150);
    props->addWidget(btn_color, 0, Qt::AlignHCenter);

    text_props_frame = transparent_frame(prop_frame);
    auto* text_props = new QVBoxLayout(text_props_frame);
    text_props->setContentsMargins(0, 0, 0, 0);
    text_props->setSpacing(5);
    combo_font = make_combo(text_props_frame, font_labels());
    text_props->addWidget(combo_font);
    const Stepper size = add_stepper_row(text_props_frame, text_props);
    btn_size_minus = size.minus;
    lbl_size = size.value;
    btn_size_plus = size.plus;
    props->addWidget(text_props_frame);

    shape_props_frame = transparent_frame(prop_frame);
    auto* shape_props = new QVBoxLayout(shape_props_frame);
    shape_props->setContentsMargins(0, 0, 0, 0);
    shape_props->setSpacing(5);
    lbl_thickness_title = plain_label(i18n::tr(t, "thickness"), shape_props_frame);
    lbl_thickness_title->setAlignment(Qt::AlignCenter);
    shape_props->addWidget(lbl_thickness_title);
    const Stepper thickness = add_stepper_row(shape_props_frame, shape_props);
    btn_thickness_minus = thickness.minus;
    lbl_thickness = thickness.value;
    btn_thickness_plus = thickness.plus;
    chk_filled = new QCheckBox(i18n::tr(t, "filled"), shape_props_frame);
    chk_filled->setFocusPolicy(Qt::NoFocus);
    shape_props->addWidget(chk_filled, 0, Qt::AlignHCenter);
    props->addWidget(shape_props_frame);

    props->addSpacing(5);
    btn_delete_obj =
        make_button(i18n::tr(t, "delete"), prop_frame, style::ButtonLook("#C62828", "#B71C1C"));
    props->addWidget(btn_delete_obj);
    props->addSpacing(5);
    // At least 100 px each, side by side when both labels fit.
    stack_row_ = new FitRow(2, prop_frame);
    btn_bring_front = make_button(i18n::tr(t, "bring_front"), stack_row_, style::ButtonLook());
    btn_send_back = make_button(i18n::tr(t, "send_back"), stack_row_, style::ButtonLook());
    stack_row_->add(btn_bring_front, 100);
    stack_row_->add(btn_send_back, 100);
    props->addWidget(stack_row_);
    prop_layout->addWidget(prop_frame);
    prop_frame->setVisible(prop_section_expanded);
    col->addWidget(prop_section_frame);
    col->addSpacing(5);

    // Row 7: page numbering.
    col->addSpacing(10);
    auto* numbers_row = transparent_frame(content);
    auto* numbers_grid = new QGridLayout(numbers_row);
    numbers_grid->setContentsMargins(0, 0, 0, 0);
    numbers_grid->setHorizontalSpacing(5);
    numbers_grid->setVerticalSpacing(5);
    lbl_page_numbers =
        plain_label(i18n::tr_or(t, "page_numbers", "Numérotation") + ":", numbers_row);
    lbl_page_numbers->setWordWrap(true);
    page_num_combo = make_combo(numbers_row, position_labels(t));
    // Wide enough for the position texts; it gives way to a long label.
    page_num_combo->setMinimumWidth(60);
    page_num_combo->setMaximumWidth(120);
    btn_add_page_numbers = make_button(i18n::tr_or(t, "add_page_numbers", "Ajouter numéros"),
                                       numbers_row, style::ButtonLook());
    numbers_grid->addWidget(lbl_page_numbers, 0, 0);
    numbers_grid->addWidget(page_num_combo, 0, 1);
    numbers_grid->setColumnStretch(1, 1);
    numbers_grid->addWidget(btn_add_page_numbers, 1, 0, 1, 2);
    col->addWidget(numbers_row);
    col->addSpacing(10);

    // Row 8: zoom.
    col->addSpacing(10);
    auto* zoom_row = transparent_frame(content);
    auto* zoom_layout = new QHBoxLayout(zoom_row);
    zoom_layout->setContentsMargins(0, 0, 0, 0);
    zoom_layout->setSpacing(5);
    btn_zoom_out = make_button("-", zoom_row, style::ButtonLook());
    btn_zoom_out->setFixedWidth(40);
    lbl_zoom = plain_label(QString(), zoom_row);
    lbl_zoom->setAlignment(Qt::AlignCenter);
    btn_zoom_in = make_button("+", zoom_row, style::ButtonLook());
    btn_zoom_in->setFixedWidth(40);
    zoom_layout->addStretch(1);
    zoom_layout->addWidget(btn_zoom_out);
    zoom_layout->addWidget(lbl_zoom);
    zoom_layout->addWidget(btn_zoom_in);
    zoom_layout->addStretch(1);
    col->addWidget(zoom_row);
    col->addSpacing(10);
    col->addStretch(1);

    // Controls that need a document start disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{
             btn_save,           btn_save_as,     page_combo,           btn_add_text,
             btn_add_censure,    btn_select_mode, btn_add_rect,         btn_add_circle,
             btn_add_triangle,   btn_add_line,    btn_add_image,        btn_color,
             combo_font,         btn_size_minus,  btn_size_plus,        btn_thickness_minus,
             btn_thickness_plus, chk_filled,      btn_delete_obj,       btn_bring_front,
             btn_send_back,      page_num_combo,  btn_add_page_numbers, btn_zoom_out,
             btn_zoom_in})
        w->setEnabled(false);
}

void EditorApp::build_canvas_area(QWidget* parent) {
    auto* layout = new QGridLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas = new Canvas(parent);
    canvas->set_background(theme::color("bg_dark"));
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(canvas, 0, 0);

    loading_overlay = new QFrame(parent);
    style::style_frame(loading_overlay, theme::color("bg_dark"), 8);
    auto* overlay_layout = new QVBoxLayout(loading_overlay);
    overlay_layout->setContentsMargins(30, 20, 30, 20);
    loading_label = plain_label(QString(), loading_overlay);
    loading_label->setFont(style::arial(14));
    loading_label->setAlignment(Qt::AlignCenter);
    overlay_layout->addWidget(loading_label);
    loading_overlay->hide();
}

void EditorApp::build_floating_toolbar() {
    const i18n::Catalogue t = get_t();
    floating_toolbar = new QFrame(canvas_frame);
    style::style_frame(floating_toolbar, "#1a1a1a", 8, 1, "#00A8E8");
    style::use_dark_surface_texts(floating_toolbar);
    auto* content = new QHBoxLayout(floating_toolbar);
    content->setContentsMargins(8, 6, 8, 6);
    content->setSpacing(4);

    float_text_frame = transparent_frame(floating_toolbar);
    auto* text_layout = new QHBoxLayout(float_text_frame);
    text_layout->setContentsMargins(0, 0, 0, 0);
    text_layout->setSpacing(2);
    float_combo_font = make_combo(float_text_frame, font_labels());
    float_combo_font->setFixedWidth(130);
    text_layout->addWidget(float_combo_font);
    const Stepper float_size = add_stepper(float_text_frame, text_layout, 28, true);
    float_btn_size_minus = float_size.minus;
    float_lbl_size = float_size.value;
    float_btn_size_plus = float_size.plus;
    content->addWidget(float_text_frame);

    float_shape_frame = transparent_frame(floating_toolbar);
    auto* shape_layout = new QHBoxLayout(float_shape_frame);
    shape_layout->setContentsMargins(0, 0, 0, 0);
    shape_layout->setSpacing(2);
    const Stepper float_thick = add_stepper(float_shape_frame, shape_layout, 28, true);
    float_btn_thick_minus = float_thick.minus;
    float_lbl_thick = float_thick.value;
    float_btn_thick_plus = float_thick.plus;
    float_chk_filled = new QCheckBox(i18n::tr(t, "filled"), float_shape_frame);
    float_chk_filled->setFocusPolicy(Qt::NoFocus);
    shape_layout->addWidget(float_chk_filled);
    content->addWidget(float_shape_frame);
    float_shape_frame->hide();

    float_btn_color = make_button(i18n::tr(t, "color"), floating_toolbar, style::ButtonLook());
    float_btn_color->setMinimumWidth(90);  // wider when its label needs it
    content->addWidget(float_btn_color);

    for (QWidget* w : std::initializer_list<QWidget*>{
             float_combo_font, float_btn_size_minus, float_btn_size_plus, float_btn_thick_minus,
             float_btn_thick_plus, float_chk_filled, float_btn_color})
        w->setEnabled(false);
    floating_toolbar->hide();
}

void EditorApp::connect_editor_controls() {
    Editor* ed = editor_.get();
    connect(btn_open, &QPushButton::clicked, this, [ed] { ed->open_pdf_edit(); });
    connect(btn_save, &QPushButton::clicked, this, [ed] { ed->save_pdf_edit(false); });
    connect(btn_save_as, &QPushButton::clicked, this, [ed] { ed->save_pdf_edit(true); });
    connect(btn_toggle_add, &QPushButton::clicked, this, [this] { toggle_add_section(); });
    connect(btn_toggle_shapes, &QPushButton::clicked, this, [this] { toggle_shapes_section(); });
    connect(btn_toggle_prop, &QPushButton::clicked, this, [this] { toggle_prop_section(); });
    connect(btn_add_text, &QPushButton::clicked, this, [ed] { ed->add_text_object(); });
    connect(btn_add_censure, &QPushButton::clicked, this, [ed] { ed->add_censure_object(); });
    connect(btn_select_mode, &QPushButton::clicked, this, [ed] { ed->toggle_text_selection(); });
    connect(btn_add_rect, &QPushButton::clicked, this, [ed] { ed->add_shape_object("rectangle"); });
    connect(btn_add_circle, &QPushButton::clicked, this, [ed] { ed->add_shape_object("circle"); });
    connect(btn_add_triangle, &QPushButton::clicked, this,
            [ed] { ed->add_shape_object("triangle"); });
    connect(btn_add_line, &QPushButton::clicked, this, [ed] { ed->add_shape_object("line"); });
    connect(btn_add_image, &QPushButton::clicked, this, [ed] { ed->add_image_object(); });
    connect(btn_color, &QPushButton::clicked, this, [ed] { ed->change_color(); });
    connect(float_btn_color, &QPushButton::clicked, this, [ed] { ed->change_color(); });
    for (QComboBox* combo : {combo_font, float_combo_font})
        connect(combo, &QComboBox::activated, this, [ed, combo](int index) {
            ed->change_font_family(combo->itemText(index).toStdString());
        });
    connect(btn_size_minus, &QPushButton::clicked, this, [ed] { ed->change_font_size(-2); });
    connect(btn_size_plus, &QPushButton::clicked, this, [ed] { ed->change_font_size(2); });
    connect(float_btn_size_minus, &QPushButton::clicked, this, [ed] { ed->change_font_size(-2); });
    connect(float_btn_size_plus, &QPushButton::clicked, this, [ed] { ed->change_font_size(2); });
    connect(btn_thickness_minus, &QPushButton::clicked, this, [ed] { ed->change_thickness(-1); });
    connect(btn_thickness_plus, &QPushButton::clicked, this, [ed] { ed->change_thickness(1); });
    connect(float_btn_thick_minus, &QPushButton::clicked, this, [ed] { ed->change_thickness(-1); });
    connect(float_btn_thick_plus, &QPushButton::clicked, this, [ed] { ed->change_thickness(1); });
    // clicked (not toggled): only the user's click runs the command; the
    // program sets the tick without running it.
    connect(chk_filled, &QCheckBox::clicked, this, [ed] { ed->toggle_filled(); });
    connect(float_chk_filled, &QCheckBox::clicked, this, [ed] { ed->toggle_filled(); });
    connect(btn_delete_obj, &QPushButton::clicked, this, [ed] { ed->delete_selected_object(); });
    connect(btn_bring_front, &QPushButton::clicked, this, [ed] { ed->bring_to_front(); });
    connect(btn_send_back, &QPushButton::clicked, this, [ed] { ed->send_to_back(); });
    connect(btn_add_page_numbers, &QPushButton::clicked, this, [ed] { ed->add_page_numbers(); });
    connect(btn_zoom_out, &QPushButton::clicked, this,
            [ed] { ed->change_zoom(-ZOOM_STEP_BUTTON); });
    connect(btn_zoom_in, &QPushButton::clicked, this, [ed] { ed->change_zoom(ZOOM_STEP_BUTTON); });
}

void EditorApp::toggle_section(bool& expanded, QWidget* content, QPushButton* header,
                               const char* key) {
    expanded = !expanded;
    content->setVisible(expanded);
    set_section_header(header, expanded, key, get_t());
}

void EditorApp::toggle_add_section() {
    toggle_section(add_section_expanded, add_content_frame, btn_toggle_add, "add_section");
}

void EditorApp::toggle_shapes_section() {
    toggle_section(shapes_section_expanded, shapes_content_frame, btn_toggle_shapes, "shapes");
}

void EditorApp::toggle_prop_section() {
    toggle_section(prop_section_expanded, prop_frame, btn_toggle_prop, "properties");
}

void EditorApp::update_ui_state() {
    editor_->update_ui_state();
}

void EditorApp::apply_panel_state(const PanelState& s) {
    lbl_zoom->setText(s.zoom_text);
    for (QWidget* w : std::initializer_list<QWidget*>{
             btn_add_censure, btn_save, btn_save_as, btn_add_text, btn_add_rect, btn_add_circle,
             btn_add_triangle, btn_add_line, btn_add_image, btn_select_mode, btn_zoom_in,
             btn_zoom_out, page_combo, page_num_combo, btn_add_page_numbers})
        w->setEnabled(s.has_document);

    btn_delete_obj->setEnabled(s.delete_enabled);
    btn_bring_front->setEnabled(s.delete_enabled);
    btn_send_back->setEnabled(s.delete_enabled);

    btn_color->setEnabled(s.color_enabled);
    style::set_button_fill(btn_color,
                           s.color_fill.isEmpty() ? QString("transparent") : s.color_fill);

    switch (s.group) {
        case PanelState::Group::Text:
            text_props_frame->show();
            shape_props_frame->hide();
            break;
        case PanelState::Group::Shape:
            text_props_frame->hide();
            shape_props_frame->show();
            break;
        case PanelState::Group::None:
            text_props_frame->hide();
            shape_props_frame->hide();
            break;
        case PanelState::Group::Keep:
            break;
    }
    if (s.touch_text_group) {
        combo_font->setEnabled(s.font_enabled);
        btn_size_minus->setEnabled(s.font_enabled);
        btn_size_plus->setEnabled(s.font_enabled);
        lbl_size->setText(s.size_text);
        if (!s.font_label.isEmpty())
            combo_font->setCurrentText(s.font_label);
    }
    if (s.touch_shape_group) {
        btn_thickness_minus->setEnabled(s.thickness_enabled);
        btn_thickness_plus->setEnabled(s.thickness_enabled);
        chk_filled->setEnabled(s.filled_enabled);
        lbl_thickness->setText(s.thickness_text);
        if (s.filled_checked)
            chk_filled->setChecked(*s.filled_checked);
    }
}

void EditorApp::set_select_mode_button(bool active) {
    const i18n::Catalogue t = get_t();
    style::set_button_fill(btn_select_mode,
                           active ? theme::color("danger", "#C62828") : QString("#555555"));
    btn_select_mode->setText(i18n::tr(t, active ? "censure_active" : "censure_select"));
}

void EditorApp::hide_floating_toolbar() {
    // Every redraw takes the toolbar down. Had its font field the focus (a
    // font was just chosen there), hiding would pass the focus on to the
    // next field of the window; the canvas takes it back instead.
    QWidget* focus = QApplication::focusWidget();
    if (focus && floating_toolbar->isAncestorOf(focus))
        canvas->setFocus(Qt::OtherFocusReason);
    floating_toolbar->hide();
}

QSize EditorApp::fill_floating_toolbar(const FloatingToolbarState& s) {
    float_btn_color->setEnabled(s.color_enabled);
    style::set_button_fill(float_btn_color, s.color.isEmpty() ? QString("transparent") : s.color);
    switch (s.kind) {
        case FloatingToolbarState::Kind::Text:
            float_shape_frame->hide();
            float_text_frame->show();
            float_combo_font->setEnabled(true);
            float_btn_size_minus->setEnabled(true);
            float_btn_size_plus->setEnabled(true);
            float_lbl_size->setText(s.size_text);
            float_combo_font->setCurrentText(s.font_label);
            break;
        case FloatingToolbarState::Kind::Shape:
        case FloatingToolbarState::Kind::Picture:
            float_text_frame->hide();
            float_shape_frame->show();
            float_btn_thick_minus->setEnabled(s.thickness_enabled);
            float_btn_thick_plus->setEnabled(s.thickness_enabled);
            float_lbl_thick->setText(s.thickness_text);
            float_chk_filled->setEnabled(s.filled_enabled);
            if (s.filled_checked)
                float_chk_filled->setChecked(*s.filled_checked);
            break;
    }
    floating_toolbar->adjustSize();
    return floating_toolbar->sizeHint();
}

void EditorApp::show_floating_toolbar(int x, int y) {
    // The canvas fills canvas_frame from its top-left corner.
    const QPoint origin = canvas->mapTo(canvas_frame, QPoint(0, 0));
    floating_toolbar->move(origin.x() + x, origin.y() + y);
    floating_toolbar->show();
    floating_toolbar->raise();
}

}  // namespace korvane
