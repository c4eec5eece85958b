// Drawing annotations on the canvas, the selection decorations, the floating
// toolbar and the side panel's control states.
#include "editor/editor.h"

#include "editor/canvas_tags.h"
#include "resources/theme.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>

namespace korvane {

namespace {

const QString PLACEHOLDER_OUTLINE = QStringLiteral("#888");
const QString PLACEHOLDER_FILL = QStringLiteral("#333");
// In canvas units and not multiplied by the zoom, so the handle keeps its size at every zoom.
// update_floating_toolbar adds the same radius when it lifts the toolbar above the handle.
constexpr double ROTATION_HANDLE_RADIUS = 8;
constexpr int TOOLBAR_GAP = 8;    // between the toolbar's lower edge and the box
constexpr int TOOLBAR_INSET = 5;  // from the edges of the visible canvas

QString color_of(const Annotation& a) {
    return QString::fromStdString(a.color.value_or(std::string()));
}

// An absent value reads "--", so it stays distinct from a stored 0.
QString whole_number(std::optional<int> v) {
    return v ? QString::number(*v) : QStringLiteral("--");
}

// int(v): truncated towards zero, held inside int's range.
int truncate_to_int(double v) {
    // Written as a negated comparison so that NaN, which fails every comparison, enters this
    // branch too and becomes 0. The range tests must come before the cast: converting a double
    // outside int's range is undefined behaviour.
    if (!(v > INT_MIN))
        return v != v ? 0 : INT_MIN;
    return v >= INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Whole part of a size, as text.
QString whole_part(double v) {
    // Truncating first stops the formatting from rounding up: 99.7 gives "99", not "100". Staying
    // in double also avoids an int conversion for very large sizes.
    return QString::number(std::trunc(v), 'f', 0);
}

QString accent_color() {
    return theme::color("accent", QStringLiteral("#00A8E8"));
}

}  // namespace

// ---- Annotations -----------------------------------------------------------

void Editor::draw_annotation(const Annotation& a, double ox, double oy) {
    // ox and oy are where the page's top-left corner lies on the canvas. Each drawing method
    // multiplies page units by the zoom and then adds them: x = 40 at zoom 1.5 with ox = 20 lands
    // at 80.
    switch (a.kind()) {
        case AnnotationKind::Text:
            draw_text_annotation(a, ox, oy);
            break;
        case AnnotationKind::Shape:
            draw_shape_annotation(a, ox, oy);
            break;
        case AnnotationKind::Image:
            draw_image_annotation(a, ox, oy);
            break;
        case AnnotationKind::Unknown:
            break;  // no item: neither seen nor selectable
    }
}

void Editor::draw_text_annotation(const Annotation& a, double ox, double oy) {
    const double x = ox + a.x_or(0) * zoom_level();
    const double y = oy + a.y_or(0) * zoom_level();
    // An absent font is looked up as an empty code, and an unknown code falls back to Arial,
    // normal, so a text record gets a usable screen font either way.
    const auto [family, style] = screen_font_for_code(a.font.value_or(std::string()));
    const CanvasFont font{QString::fromStdString(family),
                          truncate_to_int(a.fontsize.value_or(24) * zoom_level()),
                          QString::fromStdString(style)};
    // The tags tie the canvas item to its record. update_selection_box and update_floating_toolbar
    // later find the item's box through the record's id, so an item drawn without them could not
    // be decorated.
    canvas_.create_text(QPointF(x, y), QString::fromStdString(a.text.value_or(std::string())),
                        color_of(a), font, TextAnchor::TopLeft, tags::annotation_tags(a));
}

void Editor::draw_shape_annotation(const Annotation& a, double ox, double oy) {
    const std::optional<ShapeKind> shape = a.shape_kind();
    // Without this test the dereferences of shape below would be undefined for a record whose text
    // names no shape.
    if (!shape)
        return;
    const double cx = ox + a.x_or(0) * zoom_level();
    const double cy = oy + a.y_or(0) * zoom_level();
    const double w = a.shape_width() * zoom_level();
    const double h = a.shape_height() * zoom_level();
    // A censor box is shown as the save writes it: a solid black area,
    // whatever colour or fill it was given.
    const QString color = a.is_censor_box() ? QStringLiteral("#000000") : color_of(a);
    // The width is cut to whole units after scaling: thickness 3 at zoom 1.5 is 4.5 and becomes 4,
    // and thickness 1 at zoom 0.5 becomes 0.
    const double outline = truncate_to_int(a.thickness.value_or(0) * zoom_level());
    const bool filled = a.is_filled() || a.is_censor_box();
    // A null QString as the fill stands for an unfilled shape, and the outline takes the same
    // colour in both cases.
    const ShapeStyle style{filled ? color : QString(), color, outline, false};
    const QStringList item_tags = tags::annotation_tags(a);

    // The oval is built from its upright box, so it needs no corner points and does not read the
    // rotation.
    if (*shape == ShapeKind::Circle) {
        canvas_.create_oval(QPointF(cx, cy), QPointF(cx + w, cy + h), style, item_tags);
        return;
    }
    // The other shapes are turned before they are drawn: the canvas receives finished corner
    // points and no angle. A line uses the first two points only and has no interior, so it takes
    // the colour directly instead of a style.
    std::vector<QPointF> points;
    for (const PointF& p : turned_shape_points(*shape, cx, cy, w, h, a.rotation_or_zero()))
        points.emplace_back(p.x, p.y);
    if (*shape == ShapeKind::Line)
        canvas_.create_line(points[0], points[1], color, outline, item_tags);
    else
        canvas_.create_polygon(points, style, item_tags);
}

void Editor::draw_image_annotation(const Annotation& a, double ox, double oy) {
    const QString path = QString::fromStdString(a.image_path.value_or(std::string()));
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;  // no item at all: neither seen nor selectable
    const double cx = ox + a.x_or(0) * zoom_level();
    const double cy = oy + a.y_or(0) * zoom_level();
    const double w = a.image_width() * zoom_level();
    const double h = a.image_height() * zoom_level();
    const QStringList item_tags = tags::annotation_tags(a);

    // Scaled pictures come from the cache: a redraw at every pointer motion
    // must not read and resample every picture file again.
    // On a dense screen the picture gets the screen's pixels, drawn over the
    // same logical size: sharp like the pages.
    const double ratio = view_.device_pixel_ratio();
    // Kept in double until the range is checked, because a large picture at a high zoom may exceed
    // int. On a screen of ratio 1.5 a width of 100 asks for 150 pixels.
    const double pw = w * ratio, ph = h * ratio;
    std::optional<QImage> picture;
    // A side under one canvas unit, or one too large for int, skips the cache and ends in the
    // placeholder. NaN sizes fail these comparisons as well.
    if (w >= 1 && h >= 1 && pw < INT_MAX && ph < INT_MAX)
        picture = picture_cache_.scaled(path, static_cast<int>(pw), static_cast<int>(ph));
    if (picture) {
        drawn_pictures_.push_back(*picture);
        // The logical size is worked out from the pixels actually received, so 150 pixels at ratio
        // 1.5 cover 100 units and no further resampling is asked for.
        if (ratio == 1.0)
            canvas_.create_image(QPointF(cx, cy), *picture, item_tags);
        else
            canvas_.create_image(QPointF(cx, cy), *picture, item_tags,
                                 QSizeF(picture->width() / ratio, picture->height() / ratio));
    } else {
        // Reached when the file exists but gave no scaled picture. The rectangle carries the
        // record's tags, so the object can still be found by id, selected and moved to a valid
        // state.
        canvas_.create_rectangle(QPointF(cx, cy), QPointF(cx + w, cy + h),
                                 ShapeStyle{PLACEHOLDER_FILL, PLACEHOLDER_OUTLINE, 1, false},
                                 item_tags);
    }
}

// ---- Selection decorations -------------------------------------------------

void Editor::update_selection_box() {
    // The old decorations go first, so the method can be called repeatedly without piling up
    // frames and handles. The annotations themselves must already be drawn, since the boxes are
    // measured from their canvas items.
    canvas_.delete_tag(tags::SELECTION);
    canvas_.delete_tag(tags::RESIZE_HANDLE);
    canvas_.delete_tag(tags::ROTATION_HANDLE);

    const QString accent = accent_color();
    const bool single = selection_.size() == 1;
    for (const std::string& id : selection_) {
        const Annotation* a = find_annotation(annotations_, id);
        const std::optional<BBox> box = canvas_.bbox(tags::annot(id));
        if (!box)
            continue;
        canvas_.create_rectangle(QPointF(box->x1, box->y1), QPointF(box->x2, box->y2),
                                 ShapeStyle{QString(), accent, 1, true}, {tags::SELECTION});
        // With several objects selected, each gets a frame but none gets handles. A single text
        // also stops here, as only shapes and pictures have resize handles.
        if (!a || !single || (a->kind() != AnnotationKind::Shape && a->kind() != AnnotationKind::Image))
            continue;

        const double xm = (box->x1 + box->x2) / 2.0;
        const double ym = (box->y1 + box->y2) / 2.0;
        const ShapeStyle handle_style{QStringLiteral("white"), accent, 1, false};
        for (const tags::ResizeHandle h : tags::RESIZE_HANDLES) {
            // A handle that moves neither side of an axis sits at the middle of that axis. For a
            // box from (100, 50) to (200, 90), the one moving left and top is at (100, 50) and the
            // one moving only the bottom is at (150, 90).
            const double hx = tags::moves_left(h) ? box->x1 : tags::moves_right(h) ? box->x2 : xm;
            const double hy = tags::moves_top(h) ? box->y1 : tags::moves_bottom(h) ? box->y2 : ym;
            // HANDLE_SIZE is half the side of the square, which is centred on its point.
            canvas_.create_rectangle(QPointF(hx - HANDLE_SIZE, hy - HANDLE_SIZE),
                                     QPointF(hx + HANDLE_SIZE, hy + HANDLE_SIZE), handle_style,
                                     {tags::RESIZE_HANDLE, tags::handle(h)});
        }
        if (a->kind() == AnnotationKind::Shape) {
            // y grows downwards, so subtracting the offset puts the handle above the box. Pictures
            // get none.
            const double ry = box->y1 - ROTATION_HANDLE_OFFSET;
            canvas_.create_oval(QPointF(xm - ROTATION_HANDLE_RADIUS, ry - ROTATION_HANDLE_RADIUS),
                                QPointF(xm + ROTATION_HANDLE_RADIUS, ry + ROTATION_HANDLE_RADIUS),
                                handle_style, {tags::ROTATION_HANDLE});
        }
    }
    // Done last and on every call, so that the toolbar follows the selection, and is hidden when
    // the selection is empty.
    update_floating_toolbar();
}

// ---- Floating toolbar ------------------------------------------------------

FloatingToolbarState compute_toolbar_state(const Annotation& a) {
    // Pictures and texts return early; whatever remains is described as a shape. A record of
    // unknown kind would end there too, but draw_annotation gives it no item, so
    // update_floating_toolbar returns before asking for its state.
    FloatingToolbarState s;
    if (a.kind() == AnnotationKind::Image) {
        s.kind = FloatingToolbarState::Kind::Picture;
        s.color = QStringLiteral("transparent");
        s.color_enabled = false;
        s.thickness_text = QString::fromUtf8("🖼");
        s.thickness_enabled = false;
        s.filled_enabled = false;
        s.filled_checked.reset();  // the tick stays as it was
        return s;
    }
    s.color = color_of(a);
    s.color_enabled = true;
    if (a.kind() == AnnotationKind::Text) {
        s.kind = FloatingToolbarState::Kind::Text;
        s.font_label = QString::fromStdString(font_label_for_code(a.font.value_or(std::string())));
        s.size_text = whole_number(a.fontsize);
        return s;
    }
    s.kind = FloatingToolbarState::Kind::Shape;
    s.thickness_text = whole_number(a.thickness);
    s.thickness_enabled = true;
    s.filled_enabled = true;
    s.filled_checked = a.is_filled();
    return s;
}

// Centres the toolbar over the box and subtracts the origin to turn canvas coordinates into
// positions within the visible area. With a box from x = 100 to 200 and top 300, origin 0 and a
// toolbar of 120 by 40, the result is (90, 252).
std::pair<int, int> place_floating_toolbar(const BBox& box, double origin_x, double origin_y,
                                           int toolbar_w, int toolbar_h, int canvas_w,
                                           int canvas_h) {
    const double centre = (box.x1 + box.x2) / 2.0;
    double x = centre - origin_x - toolbar_w / 2.0;
    double y = box.y1 - origin_y - toolbar_h - TOOLBAR_GAP;
    // The lower limit is applied last and therefore wins: a toolbar wider than the canvas starts
    // at the inset and runs over the right edge. Vertically, a box whose top is at 20 would put a
    // toolbar of height 40 at -28, so it is held at 5 and overlaps the box.
    x = std::max<double>(TOOLBAR_INSET, std::min<double>(x, canvas_w - toolbar_w - TOOLBAR_INSET));
    y = std::max<double>(TOOLBAR_INSET, std::min<double>(y, canvas_h - toolbar_h - TOOLBAR_INSET));
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

void Editor::update_floating_toolbar() {
    // Hiding comes first so that each early return below leaves the toolbar hidden, including
    // while a gesture is changing objects.
    ui_.hide_floating_toolbar();
    if (gestures_.changing_objects())
        return;
    if (annotations_.empty() || selection_.size() != 1)
        return;
    const std::string& id = selection_.front();
    const Annotation* a = find_annotation(annotations_, id);
    if (!a)
        return;
    std::optional<BBox> box = canvas_.bbox(tags::annot(id));
    if (!box)
        return;
    // A shape's rotation handle stands above its box: the toolbar goes above
    // the handle, so that it never covers it and the shape can still be turned.
    if (a->kind() == AnnotationKind::Shape)
        box->y1 -= ROTATION_HANDLE_OFFSET + static_cast<int>(ROTATION_HANDLE_RADIUS);

    // The canvas coordinates shown at the window's top-left corner, which differ from 0 once the
    // view is scrolled.
    const double ox = canvas_.canvasx(0);
    const double oy = canvas_.canvasy(0);
    // Filling first: the toolbar's requested size depends on the group shown.
    const QSize size = ui_.fill_floating_toolbar(compute_toolbar_state(*a));
    const auto [x, y] = place_floating_toolbar(*box, ox, oy, size.width(), size.height(),
                                               canvas_.canvas_width(), canvas_.canvas_height());
    ui_.show_floating_toolbar(x, y);
}

// ---- Side panel ------------------------------------------------------------

PanelState compute_panel_state(bool has_document, double zoom_level,
                               const AnnotationList& annotations, const Selection& selection) {
    PanelState s;
    s.zoom_text = QString::number(static_cast<int>(zoom_level * 100)) + "%";
    s.has_document = has_document;

    if (selection.empty()) {
        // Which group shows stays as it was; both are written disabled.
        s.group = PanelState::Group::Keep;
        return s;
    }

    s.delete_enabled = true;
    // Null both for several selected objects and for a single id that no longer has a record.
    // Either way only deletion is offered and no property group is shown.
    const Annotation* a =
        selection.size() == 1 ? find_annotation(annotations, selection.front()) : nullptr;
    if (!a) {
        s.group = PanelState::Group::None;
        return s;
    }
    if (a->kind() == AnnotationKind::Text) {
        s.color_enabled = true;
        s.color_fill = color_of(*a);
        s.group = PanelState::Group::Text;
        s.font_enabled = true;
        s.font_label = QString::fromStdString(font_label_for_code(a->font.value_or(std::string())));
        s.size_text = whole_number(a->fontsize);
        // Tells the panel to leave the other group's controls alone; the picture and shape
        // branches do the same for the text group.
        s.touch_shape_group = false;
    } else if (a->kind() == AnnotationKind::Image) {
        s.group = PanelState::Group::Shape;
        // A picture has no thickness, so the field shows its size instead: 120.6 by 80 reads
        // "120×80".
        s.thickness_text =
            whole_part(a->image_width()) + QString::fromUtf8("×") + whole_part(a->image_height());
        s.touch_text_group = false;
    } else if (a->kind() == AnnotationKind::Shape) {  // censor boxes included
        s.color_enabled = true;
        s.color_fill = color_of(*a);
        s.group = PanelState::Group::Shape;
        s.thickness_enabled = true;
        s.filled_enabled = true;
        s.filled_checked = a->is_filled();
        s.thickness_text = whole_number(a->thickness);
        s.touch_text_group = false;
    } else {
        // A record of unknown kind shows no properties but can still be deleted, as delete_enabled
        // was set above.
        s.group = PanelState::Group::None;
    }
    return s;
}

void Editor::update_ui_state() {
    ui_.apply_panel_state(
        compute_panel_state(has_document(), zoom_level(), annotations_, selection_));
}

}  // namespace korvane
