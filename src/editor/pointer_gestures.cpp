// Pointer gestures on the canvas: selecting, moving, resizing, rotating, and
// the inline text editor opened by a double click on a text.
#include "editor/pointer_gestures.h"

#include "editor/canvas_tags.h"

#include <QColor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace korvane {

namespace {

constexpr double ANNOT_PROBE = 10;  // pixels around the pointer
constexpr double HANDLE_PROBE = 5;
constexpr double MIN_RESIZE = 10;  // page units

// Topmost "movable" item within the probe square, with its identifier.
std::optional<std::pair<ItemId, std::string>> movable_at(const Canvas& canvas, double x, double y) {
    const std::vector<ItemId> found =
        canvas.find_overlapping(x - ANNOT_PROBE, y - ANNOT_PROBE, x + ANNOT_PROBE, y + ANNOT_PROBE);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const QStringList item_tags = canvas.tags_of(*it);
        if (!item_tags.contains(tags::MOVABLE))
            continue;
        if (auto id = tags::suffix_of(item_tags, tags::ANNOT_PREFIX))
            return std::make_pair(*it, *id);
    }
    return std::nullopt;
}

// Direction of the resize handle under the pointer. On a box only a few
// pixels high or wide the handles of opposite edges overlap; the one whose
// centre is nearest the pointer wins (the lowest on a tie), so the handle
// the user sees is the one that acts.
std::optional<tags::ResizeHandle> handle_at(const Canvas& canvas, double x, double y) {
    std::optional<tags::ResizeHandle> best;
    double best_distance = 0;
    for (ItemId id : canvas.find_overlapping(x - HANDLE_PROBE, y - HANDLE_PROBE, x + HANDLE_PROBE,
                                             y + HANDLE_PROBE)) {
        const QStringList item_tags = canvas.tags_of(id);
        if (!item_tags.contains(tags::RESIZE_HANDLE))
            continue;
        const std::optional<std::string> text = tags::suffix_of(item_tags, tags::HANDLE_PREFIX);
        const std::optional<tags::ResizeHandle> dir =
            text ? tags::resize_handle(*text) : std::nullopt;
        const std::optional<BBox> box = canvas.bbox(id);
        if (!dir || !box)
            continue;
        const double d = std::hypot((box->x1 + box->x2) / 2.0 - x, (box->y1 + box->y2) / 2.0 - y);
        if (!best || d < best_distance) {
            best = dir;
            best_distance = d;
        }
    }
    return best;
}

// Angle in degrees of (x, y) about the centre of box, as atan2 gives it.
double angle_about(const BBox& box, double x, double y) {
    const double cx = (box.x1 + box.x2) / 2.0;
    const double cy = (box.y1 + box.y2) / 2.0;
    return std::atan2(y - cy, x - cx) * 180.0 / std::numbers::pi;
}

// Degrees brought into [0, 360).
double normalize_degrees(double angle) {
    double r = std::fmod(angle, 360.0);
    if (r < 0)
        r += 360.0;
    if (r >= 360.0)  // -1e-15 + 360 rounds to 360
        r = 0.0;
    return r;
}

bool is_resizable(const Annotation& a) {
    return a.kind() == AnnotationKind::Shape || a.kind() == AnnotationKind::Image;
}

double width_at_press(const Annotation& a) {
    return a.kind() == AnnotationKind::Image ? a.image_width() : a.shape_width();
}

double height_at_press(const Annotation& a) {
    return a.kind() == AnnotationKind::Image ? a.image_height() : a.shape_height();
}

// The inline text editor: a line edit with a white caret whatever the text
// colour, that reports Return and Escape.
class InlineTextEntry final : public QLineEdit {
public:
    std::function<void()> on_return;
    std::function<void()> on_escape;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            if (on_return)
                on_return();
            return;
        }
        if (key == Qt::Key_Escape) {
            event->accept();
            if (on_escape)
                on_escape();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        if (!hasFocus() || isReadOnly())
            return;
        // Qt draws the caret in the text colour; cover it with a white one.
        // cursorRect() is centred on the caret, 5 pixels either side.
        const QRect r = cursorRect();
        const int w = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
        QPainter p(this);
        p.fillRect(QRect(r.left() + 5, r.top(), w + 1, std::max(1, r.height() - 1)), Qt::white);
    }
};

}  // namespace

PointerGestures::PointerGestures(Canvas& canvas, GestureHost& host, AnnotationList& annotations,
                                 Selection& selection)
    : canvas_(canvas), host_(host), annotations_(annotations), selection_(selection) {}

void PointerGestures::reset() {
    drag_ = DragData{};
    resize_ = ResizeData{};
    rotation_ = RotationData{};
}

void PointerGestures::close_inline_editor() {
    if (inline_editor_item_ && canvas_.exists(*inline_editor_item_))
        canvas_.delete_item(*inline_editor_item_);  // the canvas owns the widget
    inline_editor_item_.reset();
    inline_editor_ = nullptr;
}

bool PointerGestures::press(const CanvasEvent& e) {
    const double px = canvas_.canvasx(e.x);
    const double py = canvas_.canvasy(e.y);

    // A press starts at most one gesture.
    rotation_.active = false;
    resize_.active = false;

    const Annotation* single =
        selection_.size() == 1 ? find_annotation(annotations_, selection_.front()) : nullptr;

    // Rotation handle.
    const std::vector<ItemId> near = canvas_.find_overlapping(px - ANNOT_PROBE, py - ANNOT_PROBE,
                                                              px + ANNOT_PROBE, py + ANNOT_PROBE);
    const bool on_rotation_handle = std::any_of(near.begin(), near.end(), [&](ItemId id) {
        return canvas_.tags_of(id).contains(tags::ROTATION_HANDLE);
    });
    if (on_rotation_handle && single && single->kind() == AnnotationKind::Shape) {
        if (const std::optional<BBox> box = canvas_.bbox(tags::annot(single->id))) {
            host_.record_undo_snapshot();
            rotation_.active = true;
            rotation_.annot_id = single->id;
            rotation_.start_angle = angle_about(*box, px, py);
            rotation_.start_rot = single->rotation_or_zero();
            return false;
        }
    }

    // Resize handle.
    if (single) {
        if (const auto handle = handle_at(canvas_, px, py)) {
            host_.record_undo_snapshot();
            resize_.active = true;
            resize_.handle = *handle;
            resize_.annot_id = single->id;
            resize_.start_x = px;
            resize_.start_y = py;
            resize_.orig_x = single->x_or(0);
            resize_.orig_y = single->y_or(0);
            resize_.orig_w = width_at_press(*single);
            resize_.orig_h = height_at_press(*single);
            return false;
        }
    }

    // Annotation.
    const auto hit = movable_at(canvas_, px, py);
    if (!hit) {
        selection_.clear();
        host_.refresh_selection_box();
        host_.refresh_controls();
        return false;
    }
    const std::string& id = hit->second;
    if (e.state & 1u) {
        auto it = std::find(selection_.begin(), selection_.end(), id);
        if (it != selection_.end())
            selection_.erase(it);
        else
            selection_.push_back(id);
    } else {
        selection_ = {id};
    }
    // Also when nothing will move: a press that only selects is undoable.
    host_.record_undo_snapshot();
    drag_.item = hit->first;
    drag_.annot_id = id;
    drag_.x = px;
    drag_.y = py;
    drag_.has_moved = false;
    drag_.start_positions.clear();
    for (const std::string& sel : selection_)
        if (const Annotation* a = find_annotation(annotations_, sel))
            drag_.start_positions[sel] = PointF{a->x_or(0), a->y_or(0)};
    host_.refresh_selection_box();
    host_.refresh_controls();
    return false;
}

bool PointerGestures::drag(const CanvasEvent& e) {
    const double px = canvas_.canvasx(e.x);
    const double py = canvas_.canvasy(e.y);

    if (rotation_.active) {
        Annotation* a =
            rotation_.annot_id ? find_annotation(annotations_, *rotation_.annot_id) : nullptr;
        // The centre is that of the outline as last drawn.
        const std::optional<BBox> box = a ? canvas_.bbox(tags::annot(a->id)) : std::nullopt;
        if (a && box) {
            const double angle = angle_about(*box, px, py);
            a->rotation = normalize_degrees(rotation_.start_rot + angle - rotation_.start_angle);
            host_.redraw_objects({a->id});
        }
        return false;
    }

    if (resize_.active) {
        Annotation* a =
            resize_.annot_id ? find_annotation(annotations_, *resize_.annot_id) : nullptr;
        if (a && is_resizable(*a) && host_.gesture_zoom() > 0) {
            const double dx = (px - resize_.start_x) / host_.gesture_zoom();
            const double dy = (py - resize_.start_y) / host_.gesture_zoom();
            const double w = resize_.orig_w;
            const double h = resize_.orig_h;
            double x = resize_.orig_x;
            double y = resize_.orig_y;
            double width = w;
            double height = h;
            // Works on the unturned box, in page axes; the opposite edge
            // stays put, and no side gets below the minimum.
            const std::optional<tags::ResizeHandle> dir = resize_.handle;
            if (dir && tags::moves_right(*dir)) {
                width = std::max(MIN_RESIZE, w + dx);
            } else if (dir && tags::moves_left(*dir)) {
                const double change = std::min(w - MIN_RESIZE, dx);
                x += change;
                width = w - change;
            }
            if (dir && tags::moves_bottom(*dir)) {
                height = std::max(MIN_RESIZE, h + dy);
            } else if (dir && tags::moves_top(*dir)) {
                const double change = std::min(h - MIN_RESIZE, dy);
                y += change;
                height = h - change;
            }
            a->x = x;
            a->y = y;
            a->width = width;
            a->height = height;
            a->size.reset();
            // A picture is scaled anew at each size: a full redraw lets the
            // pictures of the sizes passed go.
            if (a->kind() == AnnotationKind::Image)
                host_.redraw_all();
            else
                host_.redraw_objects({a->id});
        }
        return false;
    }

    if (drag_.item && drag_.annot_id && !drag_.start_positions.empty() &&
        host_.gesture_zoom() > 0) {
        // From the press point, not the last motion: the grabbed point stays
        // under the pointer and the first motion does not jump.
        const double dx = (px - drag_.x) / host_.gesture_zoom();
        const double dy = (py - drag_.y) / host_.gesture_zoom();
        drag_.has_moved = true;
        for (const auto& [id, start] : drag_.start_positions) {
            if (Annotation* a = find_annotation(annotations_, id)) {
                a->x = start.x + dx;
                a->y = start.y + dy;
            }
        }
        std::vector<std::string> moved;
        moved.reserve(drag_.start_positions.size());
        for (const auto& [id, start] : drag_.start_positions)
            moved.push_back(id);
        host_.redraw_objects(moved);
    }
    return false;
}

bool PointerGestures::release(const CanvasEvent&) {
    if (rotation_.active) {
        rotation_.active = false;
        rotation_.annot_id.reset();
        host_.refresh_selection_box();
        return false;
    }
    if (resize_.active) {
        resize_.active = false;
        resize_.handle.reset();
        resize_.annot_id.reset();
        host_.redraw_all();
        return false;
    }
    drag_.item.reset();
    drag_.annot_id.reset();
    drag_.has_moved = false;
    drag_.start_positions.clear();
    host_.refresh_selection_box();
    return false;
}

bool PointerGestures::double_click(const CanvasEvent& e) {
    const double px = canvas_.canvasx(e.x);
    const double py = canvas_.canvasy(e.y);
    const auto hit = movable_at(canvas_, px, py);
    if (!hit || selection_.size() != 1)
        return false;
    const Annotation* a = find_annotation(annotations_, hit->second);
    if (!a || a->kind() != AnnotationKind::Text)
        return false;
    const std::vector<double> anchor = canvas_.coords(hit->first);
    if (anchor.size() < 2)
        return false;

    close_inline_editor();

    const std::string id = a->id;
    auto* entry = new InlineTextEntry();
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(1, int(a->fontsize.value_or(24) * host_.gesture_zoom())));
    entry->setFont(font);
    const QColor text_color(QString::fromStdString(a->color.value_or("#FF0000")));
    entry->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background-color: #2B2B2B;"
                       " selection-background-color: #0078D7;"
                       " border: 1px solid #0078D7; padding: 0px 2px; }")
            .arg(text_color.isValid() ? text_color.name() : QStringLiteral("white")));
    const QString text = QString::fromStdString(a->text.value_or(std::string()));
    entry->setText(text);
    // Wide enough for the text, at least twenty characters as a plain entry.
    const QFontMetrics fm(font);
    const int width = std::max(fm.averageCharWidth() * 20,
                               fm.horizontalAdvance(text) + fm.averageCharWidth() * 2) +
                      8;
    entry->resize(width, entry->sizeHint().height());

    // Called from inside the entry's key handling: the canvas deletes a
    // window item's widget only at the next turn of the event loop, so the
    // entry outlives these calls.
    entry->on_return = [this, entry, id] {
        if (inline_editor_ != entry)
            return;
        const QString typed = entry->text();
        if (!typed.trimmed().isEmpty()) {
            if (Annotation* target = find_annotation(annotations_, id)) {
                host_.record_undo_snapshot();  // copies the list; target stays valid
                target->text = typed.toStdString();
            }
        }
        close_inline_editor();
        canvas_.setFocus(Qt::OtherFocusReason);
        host_.redraw_all();
    };
    entry->on_escape = [this, entry] {
        if (inline_editor_ != entry)
            return;
        close_inline_editor();
        canvas_.setFocus(Qt::OtherFocusReason);
    };

    inline_editor_ = entry;
    inline_editor_item_ =
        canvas_.create_window(QPointF(anchor[0], anchor[1]), entry, QStringList{tags::EDIT_WINDOW});
    entry->selectAll();
    if (!canvas_.isActiveWindow())
        canvas_.activateWindow();
    canvas_.setFocus(Qt::OtherFocusReason);
    entry->setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace korvane
