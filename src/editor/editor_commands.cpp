// Commands that change the annotation list, and the edit history.
//
// Each command: guard, one undo snapshot before the first change, the change
// (list logic in commands.h), then a full redraw.
#include "editor/editor.h"

#include "editor/canvas_tags.h"
#include "platform/image_tools.h"
#include "resources/preferences.h"
#include "resources/translations.h"

#include <QColor>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>
#include <exception>
#include <utility>

namespace korvane {

namespace {

// Room kept around an object scrolled into view: a shape's rotation handle
// and the floating toolbar stand above it.
constexpr int SCROLL_MARGIN = 60;

}  // namespace

// The inline editor sits in a proxy widget on the canvas, where the
// application's focus widget is the canvas itself; the window's own check
// cannot see it, so the Editor asks the line edit too.
bool Editor::text_entry_focused() const {
    if (ui_.text_entry_has_focus())
        return true;
    const QLineEdit* entry = gestures_.inline_editor();
    return entry && entry->isVisible() && entry->hasFocus();
}

// Adding needs a page to put the object on: without a document (or pages)
// the add commands do nothing, since the object could be neither seen nor
// saved.
void Editor::append_selected(Annotation a) {
    save_undo_state();
    selection_ = {a.id};
    annotations_.push_back(std::move(a));
    update_view();
    scroll_to_selection();
}

int Editor::target_page() const {
    return parse_target_page(ui_.target_page_text().toStdString(), total_pages());
}

void Editor::add_text_object() {
    if (total_pages() == 0)
        return;
    if (censor_.active())
        toggle_text_selection();
    append_selected(create_text_annotation(target_page()));
}

void Editor::add_shape_object(ShapeKind shape) {
    if (total_pages() == 0)
        return;
    if (censor_.active())
        toggle_text_selection();
    append_selected(create_shape_annotation(target_page(), shape));
}

void Editor::add_censure_object() {
    if (total_pages() == 0)
        return;
    if (censor_.active())
        toggle_text_selection();
    append_selected(create_censure_annotation(target_page()));
}

void Editor::add_image_object() {
    if (total_pages() == 0)
        return;
    // Before the dialog: cancelling it still leaves the mode.
    if (censor_.active())
        toggle_text_selection();
    const QString path = ui_.ask_open_image(prefs::get_initial_dir());
    if (path.isEmpty())
        return;
    add_image_from_path(path);
}

bool Editor::add_image_from_path(const QString& path) {
    if (total_pages() == 0)
        return false;
    const QString fallback = QStringLiteral("Impossible de charger l'image.");
    try {
        const int page = target_page();
        // The format and the declared size are checked against the
        // allocation limit before anything is decoded; then the pixels must
        // decode, or every later save would fail on the picture.
        QString reason;
        const std::optional<QSize> pixels = image::decodable_picture_size(path, &reason);
        if (!pixels) {
            ui_.show_file_error("err_image_load", fallback, reason, path, errors::FileKind::Other);
            return false;
        }
        const auto [w, h] = picture_size_to_page_units(pixels->width(), pixels->height());
        Annotation a = create_image_annotation(page, 50, 50, path.toStdString(), w, h);
        save_undo_state();
        selection_ = {a.id};
        annotations_.push_back(std::move(a));
        prefs::Preferences update;
        update["last_directory"] = QFileInfo(path).absolutePath().toStdString();
        prefs::save_preferences(update);
        update_view();
        scroll_to_selection();
        return true;
    } catch (const std::exception& e) {
        ui_.show_file_error("err_image_load", fallback, QString::fromUtf8(e.what()), path,
                            errors::FileKind::Other);
        return false;
    }
}

void Editor::delete_selected_object() {
    if (selection_.empty())
        return;
    save_undo_state();
    delete_annotations(annotations_, selection_);
    selection_.clear();
    update_view();
}

void Editor::on_key_delete() {
    if (selection_.empty() || text_entry_focused())
        return;
    delete_selected_object();
}

void Editor::copy_annotations() {
    if (text_entry_focused() || selection_.empty())
        return;
    clipboard_ = copy_selection(annotations_, selection_);
}

bool Editor::paste_annotations() {
    // No focus check: Ctrl+V pastes whatever widget has the focus.
    if (clipboard_.empty() || total_pages() == 0)
        return false;
    const int page = target_page();
    save_undo_state();
    selection_ = korvane::paste_annotations(annotations_, clipboard_, page);
    update_view();
    scroll_to_selection();
    return true;
}

void Editor::scroll_to_selection() {
    std::optional<BBox> area;
    const auto take = [&area](const BBox& b) {
        if (!area) {
            area = b;
            return;
        }
        area->x1 = std::min(area->x1, b.x1);
        area->y1 = std::min(area->y1, b.y1);
        area->x2 = std::max(area->x2, b.x2);
        area->y2 = std::max(area->y2, b.y2);
    };
    for (const std::string& id : selection_) {
        if (const std::optional<BBox> drawn = canvas_.bbox(tags::annot(id))) {
            take(*drawn);
            continue;
        }
        // Not drawn yet (its page is still waiting for its batch): its
        // anchor point on the page stands in.
        const Annotation* a = find_annotation(annotations_, id);
        if (!a)
            continue;
        const auto placement = view_.page_positions().find(a->page);
        if (placement == view_.page_positions().end())
            continue;
        const PointF p = page_to_canvas(placement->second, zoom_level(), a->x.value_or(0),
                                        a->y.value_or(0));
        take(BBox{int(p.x), int(p.y), int(p.x) + 1, int(p.y) + 1});
    }
    if (area)
        canvas_.see(*area, SCROLL_MARGIN);  // the toolbar follows the scroll
}

void Editor::bring_to_front() {
    if (selection_.empty())
        return;
    save_undo_state();
    korvane::bring_to_front(annotations_, selection_);
    update_view();
}

void Editor::send_to_back() {
    if (selection_.empty())
        return;
    save_undo_state();
    korvane::send_to_back(annotations_, selection_);
    update_view();
}

void Editor::change_color() {
    if (selection_.empty())
        return;
    // Before the chooser: a cancelled chooser still leaves the snapshot.
    save_undo_state();
    QString initial = QStringLiteral("#000000");
    for (const std::string& id : selection_) {
        if (const Annotation* a = find_annotation(annotations_, id)) {
            if (a->color)
                initial = QString::fromStdString(*a->color);
            break;
        }
    }
    const QString title =
        i18n::tr_or(ui_.catalogue(), "choose_color", QStringLiteral("Choisir une couleur"));
    const std::optional<QString> chosen = ui_.ask_color(initial, title);
    if (!chosen || chosen->isEmpty())
        return;
    // Stored as "#rrggbb" whatever form the chooser gave; anything that is
    // not a colour would only fail later, at saving.
    const QColor color(*chosen);
    if (!color.isValid())
        return;
    set_color(annotations_, selection_, color.name(QColor::HexRgb).toStdString());
    update_view();
}

void Editor::change_font_family(const std::string& label) {
    if (selection_.empty())
        return;
    save_undo_state();
    set_font_family(annotations_, selection_, label);
    update_view();
}

void Editor::change_font_size(int delta) {
    if (selection_.empty())
        return;
    save_undo_state();
    korvane::change_font_size(annotations_, selection_, delta);
    update_view();
}

void Editor::change_thickness(int delta) {
    if (selection_.empty())
        return;
    save_undo_state();
    korvane::change_thickness(annotations_, selection_, delta);
    update_view();
}

void Editor::toggle_filled() {
    if (selection_.empty())
        return;
    save_undo_state();
    korvane::toggle_filled(annotations_, selection_);
    update_view();
}

bool Editor::undo() {
    if (text_entry_focused())
        return false;
    if (!history_.undo(annotations_))
        return false;
    selection_.clear();
    update_view();
    return true;
}

bool Editor::redo() {
    if (text_entry_focused())
        return false;
    if (!history_.redo(annotations_))
        return false;
    // The selection stays; ids that no longer exist get no decorations.
    update_view();
    return true;
}

void Editor::save_undo_state() {
    history_.save_state(annotations_);
    set_document_modified(true);
}

void Editor::set_document_modified(bool modified) {
    document_modified_ = modified;
    ui_.update_title();
}

}  // namespace korvane
