// The Editor tab: the side panel, the canvas area with the loading overlay,
// the floating toolbar and the Editor over the canvas, and how the panel
// and the toolbar follow the Editor.
#include "app/editor_app.h"

#include "app/find_bar.h"
#include "app/floating_toolbar.h"
#include "editor/recovery_keeper.h"
#include "widgets/plain_text.h"
#include "app/side_panel.h"
#include "widgets/style.h"
#include "canvas/canvas.h"
#include "resources/theme.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace korvane {

void EditorApp::setup_edit_tab(const prefs::Preferences& prefs) {
    const double zoom = prefs::get_double(prefs, "zoom_level", ZOOM_MIN, ZOOM_MAX);
    // A depth of 0 or below keeps no history and a huge one keeps all of it,
    // as the value asks; anything that is not a whole number gives the default.
    const int max_undo =
        prefs::get_clamped_int(prefs, "max_undo", 0, std::numeric_limits<int>::max());

    auto* grid = new QHBoxLayout(tab_edit_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    side_panel_ = new SidePanel(tab_edit_, get_t_);
    auto* sidebar_holder = new QVBoxLayout();
    sidebar_holder->setContentsMargins(10, 10, 10, 10);
    sidebar_holder->addWidget(side_panel_);
    grid->addLayout(sidebar_holder);

    canvas_frame_ = new QWidget(tab_edit_);
    canvas_frame_->setObjectName("canvas_frame");
    auto* canvas_holder = new QVBoxLayout();
    canvas_holder->setContentsMargins(10, 10, 10, 10);
    // The find bar goes above the canvas, the results pane beside it.
    auto* canvas_row = new QHBoxLayout();
    canvas_row->setContentsMargins(0, 0, 0, 0);
    canvas_row->addWidget(canvas_frame_, 1);
    canvas_holder->addLayout(canvas_row, 1);
    grid->addLayout(canvas_holder, 1);

    build_canvas_area(canvas_frame_);
    editor_ = std::make_unique<Editor>(*canvas_, *this, zoom, max_undo);
    floating_toolbar_ = new FloatingToolbar(canvas_frame_, get_t_);
    side_panel_->connect_to(*editor_);
    floating_toolbar_->connect_to(*editor_);
    build_find(canvas_holder, canvas_row);
    editor_->update_ui_state();  // also writes the zoom label, before any document
    recovery_ = std::make_unique<RecoveryKeeper>(*editor_, recovery::default_folder());
    connect(recovery_.get(), &RecoveryKeeper::recovery_off, this,
            [this](const QString& folder, const QString& reason) {
                const i18n::Catalogue t = get_t_();
                show_info(i18n::tr(t, "recovery_title"), i18n::tr(t, "recovery_off").arg(folder, reason));
            });
    // Opening a PDF stores its folder: a damaged preferences file is kept
    // aside then, and said once.
    connect(editor_.get(), &Editor::document_changed, this, [this] { tell_preferences_kept_aside(); });
}

void EditorApp::build_find(QVBoxLayout* canvas_column, QHBoxLayout* canvas_row) {
    find_results_pane_ = new FindResultsPane(*editor_, get_t_, tab_edit_);
    find_bar_ = new FindBar(*editor_, get_t_, *find_results_pane_, tab_edit_);
    canvas_column->insertWidget(0, find_bar_);
    canvas_row->addWidget(find_results_pane_);
    connect(side_panel_, &SidePanel::find_requested, this, [this] { find_bar_->open(); });
    // Window-wide, for the Editor tab only; F3 only while the bar is open.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        if (tabview_->currentWidget() == tab_edit_)
            find_bar_->open();
    });
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, [this] {
        if (find_bar_->isVisible())
            find_bar_->next();
    });
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previous, &QShortcut::activated, this, [this] {
        if (find_bar_->isVisible())
            find_bar_->previous();
    });
}

void EditorApp::build_canvas_area(QWidget* parent) {
    auto* layout = new QGridLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new Canvas(parent);
    canvas_->setObjectName("canvas");
    canvas_->set_background(theme::color("bg_dark"));
    canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(canvas_, 0, 0);

    loading_overlay_ = new QFrame(parent);
    loading_overlay_->setObjectName("loading_overlay");
    style::style_frame(loading_overlay_, theme::color("bg_dark"), 8);
    auto* overlay_layout = new QVBoxLayout(loading_overlay_);
    overlay_layout->setContentsMargins(30, 20, 30, 20);
    loading_label_ = plain_label(QString(), loading_overlay_);
    loading_label_->setObjectName("loading_label");
    loading_label_->setFont(style::arial(14));
    loading_label_->setAlignment(Qt::AlignCenter);
    overlay_layout->addWidget(loading_label_);
    cancel_save_button_ = new QPushButton(loading_overlay_);
    cancel_save_button_->setObjectName("btn_cancel_save");
    cancel_save_button_->hide();
    overlay_layout->addWidget(cancel_save_button_, 0, Qt::AlignHCenter);
    connect(cancel_save_button_, &QPushButton::clicked, this, [this] {
        close_when_saved_ = false;  // the user stays with the work
        if (editor_)
            editor_->cancel_save();
    });
    loading_overlay_->hide();
}

void EditorApp::apply_panel_state(const PanelState& s) { side_panel_->apply(s); }

void EditorApp::set_select_mode_button(bool active) { side_panel_->set_select_mode(active); }
void EditorApp::show_status(const QString& text) { side_panel_->set_status(text); }

QString EditorApp::target_page_text() { return side_panel_->target_page_text(); }

QString EditorApp::page_number_position_text() { return side_panel_->page_number_position_text(); }

void EditorApp::set_page_choices(int page_count) { side_panel_->set_page_choices(page_count); }

void EditorApp::hide_floating_toolbar() {
    // Every redraw takes the toolbar down. Had its font field the focus (a
    // font was just chosen there), hiding would pass the focus on to the
    // next field of the window; the canvas takes it back instead.
    QWidget* focus = QApplication::focusWidget();
    if (focus && floating_toolbar_->isAncestorOf(focus))
        canvas_->setFocus(Qt::OtherFocusReason);
    floating_toolbar_->hide();
}

QSize EditorApp::fill_floating_toolbar(const FloatingToolbarState& s) {
    return floating_toolbar_->fill(s);
}

void EditorApp::show_floating_toolbar(int x, int y) {
    // The canvas fills canvas_frame from its top-left corner.
    const QPoint origin = canvas_->mapTo(canvas_frame_, QPoint(0, 0));
    floating_toolbar_->move(origin.x() + x, origin.y() + y);
    floating_toolbar_->show();
    floating_toolbar_->raise();
}

}  // namespace korvane
