// Files from outside the window: drops, the recent files, and the screen's
// pixel ratio the pages are rendered for.
#include "app/editor_app.h"

#include "app/recent_menu.h"
#include "app/side_panel.h"
#include "assembly/modify_tab.h"
#include "resources/recent_files.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

namespace korvane {

void EditorApp::wire_files_from_outside() {
    setAcceptDrops(true);
    recent_menu_ = new RecentFilesMenu(this, get_t_);
    side_panel_->set_recent_menu(recent_menu_);
    connect(recent_menu_, &RecentFilesMenu::file_chosen, this,
            [this](const QString& path) { open_recent_file(path); });
    // Every PDF opened from, or saved to, a file goes first in the list.
    connect(editor_.get(), &Editor::document_changed, this, [this] {
        if (editor_->current_file_path() && !editor_->current_file_path()->isEmpty())
            prefs::add_recent_file(*editor_->current_file_path());
    });
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, [this] { follow_device_pixel_ratio(); });
    follow_device_pixel_ratio();
}

// ---- Drops ---------------------------------------------------------------------

void EditorApp::dragEnterEvent(QDragEnterEvent* event) {
    // Looked at once per drag: a payload without a PDF is refused, and the
    // pointer says so over the whole window.
    drag_accepted_ = drop::plan_drop(event->mimeData()).accepted();
    if (drag_accepted_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void EditorApp::dragMoveEvent(QDragMoveEvent* event) {
    if (drag_accepted_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void EditorApp::dropEvent(QDropEvent* event) {
    drag_accepted_ = false;
    drop::DropPlan plan = drop::plan_drop(event->mimeData());
    if (!plan.accepted()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Acted on once the drop is over: the question and the boxes are modal,
    // and the application the files came from waits until the drop returns.
    QTimer::singleShot(0, this, [this, plan = std::move(plan)] { open_dropped(plan); });
}

void EditorApp::open_dropped(const drop::DropPlan& plan) {
    if (plan.accepted()) {
        if (tabview_->currentWidget() == tab_merge_) {
            merge_tab_->_add_paths(plan.pdfs);
            merge_tab_->_refresh_display();
        } else {
            const QString first = plan.pdfs.first();
            if (editor_->may_discard_changes([this, first] { editor_->open_document_from_file(first); }))
                editor_->open_document_from_file(first);
        }
    }
    if (!plan.refused.empty())
        show_error_box(cli::refused_files_message(get_t_(), plan.refused), QString());
}

// ---- Recent files ----------------------------------------------------------------

void EditorApp::open_recent_file(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        prefs::remove_recent_file(path);
        const i18n::Catalogue t = get_t_();
        show_info(i18n::tr_or(t, "recent_files", QStringLiteral("Fichiers récents")),
                  i18n::tr_or(t, "recent_file_missing",
                              QStringLiteral("« %1 » n'existe plus ; il a été retiré des fichiers récents."))
                      .arg(QFileInfo(path).fileName()));
        return;
    }
    select_tab(tab_edit_);
    if (editor_->may_discard_changes([this, path] { editor_->open_document_from_file(path); }))
        editor_->open_document_from_file(path);
}

// ---- Pixel ratio -------------------------------------------------------------------

void EditorApp::follow_device_pixel_ratio() {
    const double ratio = devicePixelRatioF();
    editor_->set_device_pixel_ratio(ratio);
    merge_tab_->set_device_pixel_ratio(ratio);
}

}  // namespace korvane
