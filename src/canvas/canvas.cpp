/*
 * Keeps a tagged list of drawn items and embedded widgets on a QGraphicsView and hands mouse and
 * Ctrl + wheel events to bound handlers. The records in Impl are the truth: a create call fills
 * one, add gives it an id and enters it in the tag index, and the scene's graphic is made from it
 * and points back to it. Style changes edit the record and then restyle it; queries by id, tag or
 * area read the records and never ask the scene. Because graphics point into records, a graphic
 * must always go before its record. Mouse events over an embedded widget go to Qt instead of the
 * handlers.
 */
#include "canvas/canvas.h"

#include "canvas/canvas_geometry.h"
#include "canvas/canvas_item.h"

#include <QFontMetricsF>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHash>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace korvane {

namespace geo = canvas_geometry;
using namespace canvas_detail;

namespace {

// Shift gives 1, Control 4, both together 5; other modifiers are dropped.
unsigned modifier_bits(Qt::KeyboardModifiers m) {
    unsigned bits = 0;
    if (m & Qt::ShiftModifier)
        bits |= 1;
    if (m & Qt::ControlModifier)
        bits |= 4;
    return bits;
}

}  // namespace

// ids, records and reach are parallel arrays: one index means the same item in all three, so
// whatever adds, moves or drops an entry must do it in each. Deleting only empties the record's
// slot; compact closes the gaps later.
struct Canvas::Impl {
    Canvas* view = nullptr;
    QGraphicsScene* scene = nullptr;
    // Only ever counts up, even across clear, so an id kept after its item was deleted cannot come
    // to mean a newly added one.
    ItemId next_id = 1;
    // Live and deleted items in creation (= stacking) order; ids ascending.
    std::vector<ItemId> ids;
    std::vector<std::unique_ptr<Record>> records;  // null once deleted
    // Where each item can be hit, side by side so that an overlap query over
    // tens of thousands of word boxes scans one compact array.
    std::vector<QRectF> reach;
    // Number of null slots in records; ids.size() - dead is the number of live items.
    size_t dead = 0;
    // A tag's entry is erased with its last id, so no list here stays empty.
    QHash<QString, std::vector<ItemId>> by_tag;  // ids ascending
    // Items that really hold a widget; a window created without one is not listed. An empty list
    // lets the mouse and wheel handlers skip the scene.
    std::vector<ItemId> windows;
    // Until a region is set, scroll_region answers with a null rectangle instead of the one the
    // scene works out from its items.
    bool region_set = false;
    // Indexed by the event type's value and sized by CtrlButton5, so a type with a higher value
    // would index past the end.
    std::array<std::vector<CanvasHandler>, size_t(CanvasEventType::CtrlButton5) + 1> handlers;
    // Ctrl + wheel movement not yet handed out; its sign is the direction, and between events its
    // size stays below 120.
    int wheel_acc = 0;
    bool forward_mouse = false;  // the press landed on an embedded widget

    // Index of a live or deleted id, or -1.
    std::ptrdiff_t index_of(ItemId id) const {
        // The binary search needs ids ascending. A deleted id is still found until compact drops
        // it, so callers must also check the record for null.
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        if (it == ids.end() || *it != id)
            return -1;
        return it - ids.begin();
    }

    // The pointer survives additions and compaction, since the vector moves only the unique_ptr,
    // not the record. It is null for an unknown or deleted id.
    Record* find(ItemId id) const {
        const std::ptrdiff_t i = index_of(id);
        return i < 0 ? nullptr : records[size_t(i)].get();
    }

    // The record must be complete before this call, because its reach is computed here and its
    // graphic is made from it. Windows get no graphic; their proxy does the drawing.
    ItemId add(std::unique_ptr<Record> r, const QStringList& tags) {
        const ItemId id = next_id++;
        r->id = id;
        r->tags = tags;
        // Each id may stand only once in a tag's list: untag erases a single entry, so a second
        // one would be left behind.
        r->tags.removeDuplicates();
        for (const QString& tag : std::as_const(r->tags))
            by_tag[tag].push_back(id);
        // Taken before the move below, after which r is null.
        Record* raw = r.get();
        ids.push_back(id);
        reach.push_back(hit_reach(*raw));
        records.push_back(std::move(r));
        if (raw->kind != Kind::Window)
            sync_graphic(*raw);
        return id;
    }

    // A drawn item: its pens and extent worked out from the record, then added.
    ItemId add_drawn(std::unique_ptr<Record> r, const QStringList& tags) {
        apply_style(*r);
        compute_extent(*r);
        return add(std::move(r), tags);
    }

    // Creates, updates or drops the scene item after a change of the record.
    void sync_graphic(Record& r) {
        // With contents and no graphic, one is made; with a graphic and nothing left to draw, it
        // is deleted, which also takes it out of the scene; otherwise an existing graphic gets the
        // new bounds. The repaint is requested separately because a new colour can leave the
        // bounds as they were.
        const bool want = has_contents(r);
        if (want && !r.graphic) {
            auto* g = new Graphic(&r);
            scene->addItem(g);
            r.graphic = g;
        } else if (!want && r.graphic) {
            delete r.graphic;
            r.graphic = nullptr;
        } else if (r.graphic) {
            static_cast<Graphic*>(r.graphic)->setBounds(r.extent);
            r.graphic->update();
        }
    }

    // To be called after any style change of a live record. The reach is a copy, so without the
    // refresh find_overlapping would go on testing the old area.
    void restyle(Record& r) {
        apply_style(r);
        compute_extent(r);
        reach[size_t(index_of(r.id))] = hit_reach(r);
        sync_graphic(r);
    }

    static void release_window(QGraphicsScene* scene, Record& r) {
        // The widget may be the one whose signal led here (Return in the
        // inline editor); deleting it now would pull it from under its own
        // call stack, so it goes at the next turn of the event loop.
        if (!r.proxy)
            return;
        r.proxy->hide();
        // removeItem hands ownership back from the scene, so a scene->clear() that follows cannot
        // delete the proxy at once. deleteLater then frees it along with the widget it embeds.
        scene->removeItem(r.proxy);
        r.proxy->deleteLater();
        r.proxy = nullptr;
    }

    // Deletes the given items (ids ascending, all live).
    void remove(const std::vector<ItemId>& doomed) {
        if (doomed.empty())
            return;
        if (doomed.size() > 256)
            flush_polish();
        // Tags are gathered first so that each tag's list is filtered once: a thousand items
        // sharing a tag cost one pass over its list, not a thousand.
        QSet<QString> touched;
        for (ItemId id : doomed) {
            const auto it = std::lower_bound(ids.begin(), ids.end(), id);
            auto& slot = records[size_t(it - ids.begin())];
            Record& r = *slot;
            for (const QString& tag : std::as_const(r.tags))
                touched.insert(tag);
            // The graphic points to the record, so it goes before the slot is reset below.
            delete r.graphic;
            if (r.proxy) {
                release_window(scene, r);
                windows.erase(std::remove(windows.begin(), windows.end(), id), windows.end());
            }
            // The slot stays, empty, so the indexes of the other items hold and the searches in
            // this loop keep working.
            slot.reset();
            ++dead;
        }
        for (const QString& tag : std::as_const(touched)) {
            auto it = by_tag.find(tag);
            if (it == by_tag.end())
                continue;
            auto& list = it.value();
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](ItemId id) {
                                          // This search is why doomed has to be ascending.
                                          return std::binary_search(doomed.begin(), doomed.end(),
                                                                    id);
                                      }),
                       list.end());
            if (list.empty())
                by_tag.erase(it);
        }
        // Compacting copies everything, so it waits until it pays: with 600 entries, 300 dead ones
        // are not more than half and stay, while the 301st triggers it.
        if (dead > 256 && dead > ids.size() / 2)
            compact();
    }

    // Changes only the index; the record keeps its own tags.
    void untag(ItemId id, const QStringList& tags) {
        for (const QString& tag : tags) {
            auto it = by_tag.find(tag);
            if (it == by_tag.end())
                continue;
            auto& list = it.value();
            const auto at = std::lower_bound(list.begin(), list.end(), id);
            if (at != list.end() && *at == id)
                list.erase(at);
            if (list.empty())
                by_tag.erase(it);
        }
    }

    // Puts the new item in the old one's place: it takes over the old id and stacking position but
    // keeps its own tags, style and coordinates, and the new id stops existing. Unknown or deleted
    // ids, equal ids and windows leave everything unchanged.
    void replace(ItemId old_id, ItemId new_id) {
        const std::ptrdiff_t io = index_of(old_id), in = index_of(new_id);
        if (io < 0 || in < 0 || io == in || !records[size_t(io)] || !records[size_t(in)])
            return;
        // These refer to the records, not to the slots, so new_r stays valid when its unique_ptr
        // is moved below.
        Record& old_r = *records[size_t(io)];
        Record& new_r = *records[size_t(in)];
        if (old_r.kind == Kind::Window || new_r.kind == Kind::Window)
            return;
        untag(old_id, old_r.tags);
        untag(new_id, new_r.tags);
        // The move below destroys the old record, so its graphic has to go first.
        delete old_r.graphic;
        new_r.id = old_id;
        for (const QString& tag : std::as_const(new_r.tags)) {
            auto& list = by_tag[tag];
            // The old id may be lower than others in the list, so it goes in at its sorted place;
            // appending would break the binary searches.
            list.insert(std::lower_bound(list.begin(), list.end(), old_id), old_id);
        }
        if (new_r.graphic)
            new_r.graphic->setZValue(old_id);
        // With ids 5 and 9, the slot of 5 now holds the record created as 9, whose id reads 5, and
        // the slot of 9 is null. That empty slot is the one counted as dead.
        records[size_t(io)] = std::move(records[size_t(in)]);
        reach[size_t(io)] = reach[size_t(in)];
        ++dead;
        if (dead > 256 && dead > ids.size() / 2)
            compact();
    }

    // Slides live entries down in their order, so ids stay ascending. out never passes i, so
    // nothing unread is overwritten; until the first gap both are equal and a record's pointer is
    // moved onto itself, which leaves it intact. Indexes taken before this call are no longer
    // valid.
    void compact() {
        size_t out = 0;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (!records[i])
                continue;
            ids[out] = ids[i];
            reach[out] = reach[i];
            records[out] = std::move(records[i]);
            ++out;
        }
        ids.resize(out);
        reach.resize(out);
        records.resize(out);
        dead = 0;
    }

    // Items still waiting for the scene's queued polish are looked up one by
    // one in that queue when deleted, which makes deleting many of them
    // quadratic. Running the polish first keeps it linear.
    void flush_polish() {
        // This is a private slot of QGraphicsScene, called by name. If the name were not found,
        // the call would fail at run time and only the speed would suffer.
        QMetaObject::invokeMethod(scene, "_q_polishItems", Qt::DirectConnection);
    }

    // Widgets are released first, since scene->clear() would delete their proxies on the spot,
    // perhaps inside their own signal. The records go only after the graphics that point to them.
    void clear() {
        for (ItemId id : windows)
            if (Record* r = find(id))
                release_window(scene, *r);
        windows.clear();
        flush_polish();
        scene->clear();
        ids.clear();
        reach.clear();
        records.clear();
        by_tag.clear();
        dead = 0;
    }

    // Returns a copy in ascending order, so callers may delete or restyle items while walking it.
    // "all" is reserved: it means every live item and is never looked up as a tag.
    std::vector<ItemId> ids_for(const QString& tag) const {
        if (tag == QLatin1String("all")) {
            std::vector<ItemId> all;
            all.reserve(ids.size() - dead);
            for (size_t i = 0; i < ids.size(); ++i)
                if (records[i])
                    all.push_back(ids[i]);
            return all;
        }
        const auto it = by_tag.constFind(tag);
        return it == by_tag.constEnd() ? std::vector<ItemId>{} : it.value();
    }

    // Tests the proxies' bounding rectangles with the position rounded to whole pixels. Hidden
    // widgets do not count.
    bool window_at(QPointF viewport_pos) const {
        if (windows.empty())
            return false;
        const QPointF p = view->mapToScene(viewport_pos.toPoint());
        for (ItemId id : windows) {
            const Record* r = find(id);
            if (r && r->proxy && r->proxy->isVisible() && r->proxy->sceneBoundingRect().contains(p))
                return true;
        }
        return false;
    }

    // Handlers run in the order bound, and the first to return true ends the run. The result tells
    // whether any of them did.
    bool dispatch(CanvasEventType type, const CanvasEvent& event) {
        // A handler may bind more handlers; run the list as it was.
        const std::vector<CanvasHandler> list = handlers[size_t(type)];
        for (const CanvasHandler& h : list)
            if (h && h(event))
                return true;
        return false;
    }

    // Positions are in viewport pixels; canvasx and canvasy turn them into canvas units.
    void mouse(CanvasEventType type, QMouseEvent* e) {
        CanvasEvent ev;
        ev.type = type;
        ev.x = e->position().x();
        ev.y = e->position().y();
        ev.state = modifier_bits(e->modifiers());
        dispatch(type, ev);
    }

    // Each id is looked up again just before use, so an item that f deleted on the way is skipped.
    template <typename F>
    void for_tag(const QString& tag, F&& f) {
        for (ItemId id : ids_for(tag))
            if (Record* r = find(id))
                f(*r);
    }
};

Canvas::Canvas(QWidget* parent) : QGraphicsView(parent), impl_(std::make_unique<Impl>()) {
    impl_->view = this;
    // The scene is a child of the view, but the destructor deletes it by hand: left to Qt, it
    // would go after impl_ and its records.
    impl_->scene = new QGraphicsScene(this);
    // Indexed: a drag redraws a few items and repaints the view, whose cost
    // must follow what is in view, not the thousands of items of the pages
    // around it.
    impl_->scene->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
    setScene(impl_->scene);
    setFrameShape(QFrame::NoFrame);
    // A scene smaller than the viewport sits at the top left; Qt would centre it by default.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setDragMode(QGraphicsView::NoDrag);
    // Each redraw replaces every item; repainting the whole viewport is
    // cheaper than tracking regions for hundreds of items.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setCacheMode(QGraphicsView::CacheNone);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Focus given to an embedded widget (the inline editor) only moves the
    // scene's focus item; keys reach it only while the view has the focus.
    connect(impl_->scene, &QGraphicsScene::focusItemChanged, this,
            [this](QGraphicsItem* now, QGraphicsItem*, Qt::FocusReason reason) {
                if (now && !hasFocus())
                    setFocus(reason);
            });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &Canvas::scrolled);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &Canvas::scrolled);
}

Canvas::~Canvas() {
    // Deleting the scene makes the view recompute its scroll bars, and a changed value would reach
    // scrolled in the middle of destruction.
    horizontalScrollBar()->disconnect(this);
    verticalScrollBar()->disconnect(this);
    // Scene items point into the records, so the scene goes first.
    delete impl_->scene;
}

namespace {

// A record of a drawn kind with its coordinates and a shape style.
std::unique_ptr<Record> styled_record(Kind kind, std::vector<double> coords,
                                      const ShapeStyle& style) {
    // The box, and the points of a polygon or line, are left to the caller, which fills them in
    // before add_drawn.
    auto r = std::make_unique<Record>();
    r->kind = kind;
    r->coords = std::move(coords);
    r->fill = style.fill;
    r->outline = style.outline;
    r->width = style.width;
    r->dashed = style.dashed;
    return r;
}

}  // namespace

// There is no pen to allow for, so the extent is simply the box and the record goes straight to
// add.
ItemId Canvas::create_image(QPointF top_left, const QImage& image, const QStringList& tags,
                            std::optional<QSizeF> display_size) {
    auto r = std::make_unique<Record>();
    r->kind = Kind::Image;
    r->coords = {top_left.x(), top_left.y()};
    r->image = image;
    // An image of a device pixel ratio above 1 (rendered for a dense screen)
    // covers its size divided by the ratio.
    const QSizeF natural = image.deviceIndependentSize();
    // A 400 x 200 image of ratio 2 is naturally 200 x 100. Asking for 300 x 150 marks it
    // stretched, asking for 200 x 100 does not. Negative sizes become 0 in the box.
    const QSizeF size = display_size ? *display_size : natural;
    r->box = QRectF(top_left, size.expandedTo(QSizeF(0, 0)));
    r->stretched = display_size && *display_size != natural;
    r->extent = r->box;
    return impl_->add(std::move(r), tags);
}

// A font size of 0 or less still makes an item with its text and tags, but with no lines and an
// empty box at the given point.
ItemId Canvas::create_text(QPointF at, const QString& text, const QString& fill,
                           const CanvasFont& font, TextAnchor anchor, const QStringList& tags) {
    auto r = std::make_unique<Record>();
    r->kind = Kind::Text;
    r->coords = {at.x(), at.y()};
    r->fill = fill;
    auto t = std::make_unique<TextData>();
    t->text = text;
    t->font = QFont(font.family);
    const QString style = font.style.toLower();
    // Matched anywhere in the lowercased style, so "Bold Italic" sets both.
    t->font.setBold(style.contains(QLatin1String("bold")));
    t->font.setItalic(style.contains(QLatin1String("italic")));
    t->visible_size = font.size > 0;
    QSizeF size(0, 0);
    if (t->visible_size) {
        // Pixel size in canvas units: the same share of the page on any screen.
        t->font.setPixelSize(font.size);
        const QFontMetricsF fm(t->font);
        t->lines = text.split(QLatin1Char('\n'));
        double width = 0;
        for (const QString& line : std::as_const(t->lines))
            width = std::max(width, fm.horizontalAdvance(line));
        t->ascent = fm.ascent();
        t->line_spacing = fm.lineSpacing();
        // The first line counts its full height and each further one a line spacing: with a height
        // of 14 and a spacing of 16, three lines take 14 + 2 * 16 = 46. Empty text splits into one
        // empty line, so it keeps a height.
        size = QSizeF(width, fm.height() + (t->lines.size() - 1) * fm.lineSpacing());
    }
    r->text = std::move(t);
    // Centred at (100, 50), a text of 40 x 20 starts at (80, 40).
    const QPointF top_left =
        anchor == TextAnchor::Center ? at - QPointF(size.width() / 2, size.height() / 2) : at;
    r->box = QRectF(top_left, size);
    return impl_->add_drawn(std::move(r), tags);
}

ItemId Canvas::create_rectangle(QPointF p0, QPointF p1, const ShapeStyle& style,
                                const QStringList& tags) {
    auto r = styled_record(Kind::Rectangle, {p0.x(), p0.y(), p1.x(), p1.y()}, style);
    // The corners may come in any order: (30, 40) and (10, 20) give a box from (10, 20) to (30,
    // 40), while coords keeps them as passed.
    r->box = QRectF(p0, p1).normalized();
    r->crisp = true;
    return impl_->add_drawn(std::move(r), tags);
}

ItemId Canvas::create_oval(QPointF p0, QPointF p1, const ShapeStyle& style,
                           const QStringList& tags) {
    auto r = styled_record(Kind::Oval, {p0.x(), p0.y(), p1.x(), p1.y()}, style);
    r->box = QRectF(p0, p1).normalized();
    return impl_->add_drawn(std::move(r), tags);
}

ItemId Canvas::create_polygon(const std::vector<QPointF>& vertices, const ShapeStyle& style,
                              const QStringList& tags) {
    // Flattened as x, y pairs: (1, 2), (3, 4) becomes 1, 2, 3, 4.
    std::vector<double> coords;
    coords.reserve(vertices.size() * 2);
    for (const QPointF& v : vertices) {
        coords.push_back(v.x());
        coords.push_back(v.y());
    }
    auto r = styled_record(Kind::Polygon, std::move(coords), style);
    r->points = QPolygonF(QList<QPointF>(vertices.begin(), vertices.end()));
    r->box = r->points.boundingRect();
    r->crisp = rectilinear(r->points, true);
    return impl_->add_drawn(std::move(r), tags);
}

ItemId Canvas::create_line(QPointF p0, QPointF p1, const QString& color, double width,
                           const QStringList& tags) {
    // A line's colour is its fill; it has no outline.
    auto r = styled_record(Kind::Line, {p0.x(), p0.y(), p1.x(), p1.y()},
                           ShapeStyle{color, QString(), width, false});
    r->points = QPolygonF({p0, p1});
    // Spans the end points alone, without the line's width: a horizontal line has a box of height
    // 0.
    r->box = QRectF(p0, p1).normalized();
    r->crisp = rectilinear(r->points, false);
    return impl_->add_drawn(std::move(r), tags);
}

// The proxy takes ownership of the widget, which is deleted with the item. A null widget gives an
// item with an id and tags but nothing to show.
ItemId Canvas::create_window(QPointF top_left, QWidget* widget, const QStringList& tags) {
    auto r = std::make_unique<Record>();
    r->kind = Kind::Window;
    r->coords = {top_left.x(), top_left.y()};
    r->box = QRectF(top_left, QSizeF());
    if (widget) {
        // Only a top-level widget can be embedded.
        if (widget->parentWidget())
            widget->setParent(nullptr);
        auto* proxy = new QGraphicsProxyWidget();
        proxy->setWidget(widget);
        proxy->setPos(top_left);
        // An embedded widget always covers the drawn items, later ones too.
        proxy->setZValue(1e9 + impl_->next_id);
        impl_->scene->addItem(proxy);
        r->proxy = proxy;
    }
    r->extent = r->box;
    const ItemId id = impl_->add(std::move(r), tags);
    if (impl_->find(id)->proxy)
        impl_->windows.push_back(id);
    return id;
}

void Canvas::delete_tag(const QString& tag) {
    // The ids come as a copy, which remove needs because it edits the tag's own list.
    impl_->remove(impl_->ids_for(tag));
}

void Canvas::replace(ItemId old_id, ItemId new_id) {
    impl_->replace(old_id, new_id);
}

void Canvas::delete_item(ItemId id) {
    // remove accepts live ids only, so an unknown or already deleted one stops here.
    if (impl_->find(id))
        impl_->remove({id});
}

void Canvas::delete_all() {
    impl_->clear();
}

// Two steps: the compact reach array rules out most items cheaply, then meets tests the record
// itself. The corners may come in any order, and ids are returned in stacking order, lowest first.
std::vector<ItemId> Canvas::find_overlapping(double x0, double y0, double x1, double y1) const {
    const QRectF q = QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized();
    std::vector<ItemId> found;
    for (size_t i = 0; i < impl_->ids.size(); ++i) {
        if (!geo::rects_meet(impl_->reach[i], q))
            continue;
        const Record* r = impl_->records[i].get();
        // Deleted items keep their reach until compaction, so the record can be null here.
        if (r && meets(*r, q))
            found.push_back(r->id);
    }
    return found;
}

QStringList Canvas::tags_of(ItemId id) const {
    const Record* r = impl_->find(id);
    return r ? r->tags : QStringList();
}

bool Canvas::exists(ItemId id) const {
    return impl_->find(id) != nullptr;
}

std::vector<ItemId> Canvas::items_with_tag(const QString& tag) const {
    return impl_->ids_for(tag);
}

int Canvas::item_count() const {
    return int(impl_->ids.size() - impl_->dead);
}

namespace {

BBox whole_pixels(const QRectF& r) {
    return BBox{int(std::floor(r.left())), int(std::floor(r.top())), int(std::ceil(r.right())),
                int(std::ceil(r.bottom()))};
}

}  // namespace

std::optional<BBox> Canvas::bbox(const QString& tag) const {
    // Empty until the first item, so the origin is not drawn into the union and a tag without
    // items can be told apart.
    std::optional<QRectF> all;
    impl_->for_tag(tag, [&](const Record& r) {
        const QRectF e = extent_of(r);
        all = all ? unite(*all, e) : e;
    });
    if (!all)
        return std::nullopt;
    return whole_pixels(*all);
}

std::optional<BBox> Canvas::bbox(ItemId id) const {
    const Record* r = impl_->find(id);
    if (!r)
        return std::nullopt;
    return whole_pixels(extent_of(*r));
}

std::vector<double> Canvas::coords(ItemId id) const {
    const Record* r = impl_->find(id);
    return r ? r->coords : std::vector<double>{};
}

QString Canvas::item_fill(ItemId id) const {
    const Record* r = impl_->find(id);
    return r ? r->fill : QString();
}

QString Canvas::item_outline(ItemId id) const {
    const Record* r = impl_->find(id);
    return r ? r->outline : QString();
}

QString Canvas::item_stipple(ItemId id) const {
    const Record* r = impl_->find(id);
    return r ? r->stipple : QString();
}

// The stipple is overwritten together with the fill; to keep the present one, pass item_stipple.
// Images and windows are left alone.
void Canvas::set_fill(ItemId id, const QString& fill, const QString& stipple) {
    Record* r = impl_->find(id);
    if (!r || r->kind == Kind::Image || r->kind == Kind::Window)
        return;
    r->fill = fill;
    r->stipple = stipple;
    impl_->restyle(*r);
}

void Canvas::set_outline(ItemId id, const QString& outline) {
    Record* r = impl_->find(id);
    if (!r || !is_shape(r->kind))
        return;
    r->outline = outline;
    impl_->restyle(*r);
}

void Canvas::set_fill_for_tag(const QString& tag, const QString& fill, const QString& stipple) {
    impl_->for_tag(tag, [&](Record& r) {
        // Skips this item only; the others with the tag are still changed.
        if (r.kind == Kind::Image || r.kind == Kind::Window)
            return;
        r.fill = fill;
        r.stipple = stipple;
        impl_->restyle(r);
    });
}

void Canvas::set_outline_for_tag(const QString& tag, const QString& outline) {
    impl_->for_tag(tag, [&](Record& r) {
        if (!is_shape(r.kind))
            return;
        r.outline = outline;
        impl_->restyle(r);
    });
}

void Canvas::set_background(const QString& color) {
    const QColor c = parse_color(color);
    // A colour that cannot be parsed removes the background instead of keeping the previous one.
    impl_->scene->setBackgroundBrush(c.isValid() ? QBrush(c) : QBrush(Qt::NoBrush));
}

void Canvas::set_cursor_name(const QString& name) {
    static const QHash<QString, Qt::CursorShape> shapes = {
        {QStringLiteral("xterm"), Qt::IBeamCursor},
        {QStringLiteral("arrow"), Qt::ArrowCursor},
        {QStringLiteral("left_ptr"), Qt::ArrowCursor},
        {QStringLiteral("hand1"), Qt::PointingHandCursor},
        {QStringLiteral("hand2"), Qt::PointingHandCursor},
        {QStringLiteral("watch"), Qt::WaitCursor},
        {QStringLiteral("fleur"), Qt::SizeAllCursor},
        {QStringLiteral("crosshair"), Qt::CrossCursor},
    };
    // An unknown name gives up the viewport's own cursor, so the inherited one shows.
    const auto it = shapes.constFind(name);
    if (it == shapes.constEnd())
        viewport()->unsetCursor();
    else
        viewport()->setCursor(it.value());
}

void Canvas::set_scroll_region(double width, double height) {
    // Negative sizes count as 0, and the region always starts at (0, 0).
    impl_->scene->setSceneRect(0, 0, std::max(0.0, width), std::max(0.0, height));
    impl_->region_set = true;
}

QRectF Canvas::scroll_region() const {
    return impl_->region_set ? impl_->scene->sceneRect() : QRectF();
}

void Canvas::scroll_to_origin() {
    // The minimum follows the scene's rectangle in a graphics view and need not be 0.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void Canvas::see(const BBox& box, int margin) {
    // Scrolls only as far as needed; the margin is in viewport pixels.
    ensureVisible(QRectF(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1), margin, margin);
}

double Canvas::canvasx(double window_x) const {
    // Undoes scrolling and scale: at scale 1, scrolled 200 to the right, window x 10 is canvas x
    // 210. Passing 0 for y is enough as long as the view is not rotated or sheared.
    return viewportTransform().inverted().map(QPointF(window_x, 0)).x();
}

double Canvas::canvasy(double window_y) const {
    return viewportTransform().inverted().map(QPointF(0, window_y)).y();
}

int Canvas::canvas_width() const {
    return viewport()->width();
}

int Canvas::canvas_height() const {
    return viewport()->height();
}

// Adds to the handlers already bound to this type; it does not replace them.
void Canvas::bind(CanvasEventType type, CanvasHandler handler) {
    impl_->handlers[size_t(type)].push_back(std::move(handler));
}

// The press decides who gets the whole gesture: forward_mouse holds until every button is up. Off
// the widgets the event is accepted for any button, but only the left one reaches the handlers.
void Canvas::mousePressEvent(QMouseEvent* event) {
    if (impl_->window_at(event->position())) {
        // The inline editor must take clicks like any line edit.
        impl_->forward_mouse = true;
        QGraphicsView::mousePressEvent(event);
        return;
    }
    impl_->forward_mouse = false;
    event->accept();
    if (event->button() == Qt::LeftButton)
        impl_->mouse(CanvasEventType::Press1, event);
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
    // A left drag begun outside a widget stays with the handlers even while it crosses one. Moves
    // without the left button go to Qt only when there is a widget to hover over.
    if (impl_->forward_mouse || (!(event->buttons() & Qt::LeftButton) && !impl_->windows.empty())) {
        // Hover and cursor shape of embedded widgets.
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if (event->buttons() & Qt::LeftButton)
        impl_->mouse(CanvasEventType::Motion1, event);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
    if (impl_->forward_mouse) {
        QGraphicsView::mouseReleaseEvent(event);
        // buttons() no longer includes the one just released. With left and right pressed on a
        // widget, releasing one keeps forwarding until the other is up too.
        if (event->buttons() == Qt::NoButton)
            impl_->forward_mouse = false;
        return;
    }
    event->accept();
    if (event->button() == Qt::LeftButton)
        impl_->mouse(CanvasEventType::Release1, event);
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends press, release, double click, release: the double click
    // stands in for the second press.
    if (impl_->window_at(event->position())) {
        // The release before this event has cleared the flag; unless set again, the closing
        // release would go to the handlers instead of the widget.
        impl_->forward_mouse = true;
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    impl_->forward_mouse = false;
    event->accept();
    if (event->button() == Qt::LeftButton)
        impl_->mouse(CanvasEventType::Double1, event);
}

void Canvas::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // Plain scrolling drops a partial notch, so it cannot count towards a later Ctrl + wheel.
        impl_->wheel_acc = 0;
        if (impl_->windows.empty())
            QAbstractScrollArea::wheelEvent(event);  // no scene items take wheels
        else
            QGraphicsView::wheelEvent(event);
        return;
    }
    // Ctrl + wheel never scrolls; whole notches of 120 go to the handlers.
    event->accept();
    const int dy = event->angleDelta().y();
    // A purely horizontal movement has no effect and leaves the partial notch in place.
    if (dy == 0)
        return;
    // Turning back starts afresh: with 90 gathered, a movement of -40 leaves -40, not 50.
    if ((dy > 0) != (impl_->wheel_acc > 0))
        impl_->wheel_acc = 0;
    impl_->wheel_acc += dy;
    CanvasEvent ev;
    ev.x = event->position().x();
    ev.y = event->position().y();
    ev.state = modifier_bits(event->modifiers());
    // Three movements of 50 make 150: one notch goes out and 30 stays for later. A single movement
    // of 240 sends two.
    while (std::abs(impl_->wheel_acc) >= 120) {
        const int step = impl_->wheel_acc > 0 ? 120 : -120;
        impl_->wheel_acc -= step;
        ev.type = CanvasEventType::CtrlWheel;
        ev.delta = step;
        // Each notch is offered as CtrlWheel first; only if no handler takes it does it go out
        // again as CtrlButton4 for up or CtrlButton5 for down.
        if (impl_->dispatch(ev.type, ev))
            continue;
        ev.type = step > 0 ? CanvasEventType::CtrlButton4 : CanvasEventType::CtrlButton5;
        impl_->dispatch(ev.type, ev);
    }
}

}  // namespace korvane
