// What assistive technology sees of the painted thumbnail grid: the view is
// a list whose children are the group headings (role Heading, "alpha.pdf
// (3/3)") and the cards (role ListItem, "alpha.pdf, page 2 (2/3)") in
// reading order, each heading before its cards. A card's press action drops
// its page; its menu action opens the card menu. Child interfaces are made
// only when asked for, so a grid of thousands of pages costs nothing until
// a screen reader reads it; each follows its page (or its group's first
// page) through new layouts and is let go once that is no longer shown.
#include "assembly/thumbnail_grid.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace korvane {

namespace {

// Packs a page into one number: source in the upper 32 bits, page in the lower, so source 2, page
// 5 gives 2 * 2^32 + 5 = 8589934597. The page goes through quint32 because a negative one would
// otherwise be sign-extended over the source bits. With a source of zero or more the key is not
// negative, which leaves -1 free to mean "no item" in item_key.
qint64 encode_key(int source, int page) {
    return (static_cast<qint64>(source) << 32) | static_cast<quint32>(page);
}

// One heading or card as a screen reader holds it. It stores a key instead of an index, and looks
// the index up again at each call, so a new layout that moves the page needs no update here. Once
// the page or the view is gone, index() gives -1 and the methods that read the layout answer with
// empty values.
class GridItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    GridItemAccessible(ThumbnailGrid* grid, bool heading, qint64 key) : grid_(grid), heading_(heading), key_(key) {}

    bool heading() const { return heading_; }
    // The heading's or card's index in the layout now; -1 when gone.
    int index() const { return grid_ ? grid_->find_item(heading_, key_) : -1; }

    bool isValid() const override { return index() >= 0; }
    // Items are painted, so there is no QObject behind them; window() and parent() therefore have
    // to be answered through the view.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        // Qt caches one interface per object, so this gives back the same GridAccessible each
        // time; GridAccessible::indexOfChild relies on that when it compares pointers.
        return grid_ ? QAccessible::queryAccessibleInterface(grid_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const int i = index();
        if (i < 0)
            return {};
        const GridLayout& layout = grid_->grid();
        if (heading_) {
            const GridHeading& h = layout.headings[static_cast<std::size_t>(i)];
            if (t == QAccessible::Name)
                return h.text;
            if (t == QAccessible::Description)
                return h.tooltip;
            return {};
        }
        if (t == QAccessible::Name)
            return grid_->card_name(i);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const int i = index();
        if (i < 0)
            return {};
        const GridLayout& layout = grid_->grid();
        const QRect content = heading_ ? layout.headings[static_cast<std::size_t>(i)].rect
                                       : layout.cards[static_cast<std::size_t>(i)].frame;
        // Layout rectangles are in content coordinates: a card at y 900 with the view scrolled to
        // 700 lies at y 200 in the viewport, and is mapped to the screen from there. A card
        // scrolled out of view still gets its rectangle, outside the viewport.
        const QPoint offset(grid_->horizontalScrollBar()->value(), grid_->verticalScrollBar()->value());
        return QRect(grid_->viewport()->mapToGlobal(content.topLeft() - offset), content.size());
    }

    QAccessible::Role role() const override { return heading_ ? QAccessible::Heading : QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State s;
        const int i = index();
        if (i < 0) {
            s.invalid = true;
            return s;
        }
        const QRect content = heading_ ? grid_->grid().headings[static_cast<std::size_t>(i)].rect
                                       : grid_->grid().cards[static_cast<std::size_t>(i)].frame;
        // The visible part of the content, in content coordinates, so it compares directly with
        // the item's rectangle. Scrolled to 700 with a viewport 400 high, it covers y 700 to 1099;
        // an item that is partly inside does not count as offscreen.
        const QRect shown(QPoint(grid_->horizontalScrollBar()->value(), grid_->verticalScrollBar()->value()),
                          grid_->viewport()->size());
        s.offscreen = !content.intersects(shown);
        s.invisible = !grid_->isVisible();
        if (heading_) {
            s.readOnly = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.selected = grid_->is_selected(i);
        // The keyboard focus belongs to the view as a whole, so a card is focused when the view
        // has it and the card is the current one. The active state stays on the current card while
        // the focus is elsewhere.
        s.focused = grid_->hasFocus() && grid_->current_card() == i;
        s.active = grid_->current_card() == i;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && !heading_)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (heading_)
            return {};
        return {pressAction(), showMenuAction(), setFocusAction()};
    }
    QString localizedActionName(const QString& name) const override {
        // The name is Qt's untranslated identifier, used for matching; the text shown comes from
        // the owner's texts, and other actions keep Qt's own wording.
        if (name == pressAction() && grid_)
            return grid_->texts().drop_page;
        return QAccessibleActionInterface::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override {
        if (name == pressAction() && grid_)
            return grid_->texts().drop_page;
        return QAccessibleActionInterface::localizedActionDescription(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction())
            return {QStringLiteral("Delete")};
        if (name == showMenuAction())
            return {QStringLiteral("Menu")};
        return {};
    }
    void doAction(const QString& name) override {
        const int i = index();
        if (i < 0 || heading_)
            return;
        // The grid is laid out anew in answer to a drop, and this interface
        // may be let go then: nothing of it is used after the call.
        ThumbnailGrid* grid = grid_.data();
        if (name == pressAction()) {
            grid->press_card(i);
        } else if (name == showMenuAction()) {
            grid->open_card_menu(i);
        } else if (name == setFocusAction()) {
            grid->setFocus(Qt::OtherFocusReason);
            grid->select_only(i);
        }
    }

private:
    // Qt's cache may keep this interface longer than the view lives; the pointer then turns null,
    // and index() reports the item as gone.
    QPointer<ThumbnailGrid> grid_;
    bool heading_;
    // The card's page, or for a heading the first page of its group, as made by
    // ThumbnailGrid::item_key.
    qint64 key_;
};

// The view itself, as a list. It keeps no state: each call asks the grid which of its two faces is
// shown. With the placeholder the label is the one child, at index 0; otherwise the children are
// numbered by child_of_heading, child_of_card and their inverse, child_item.
class GridAccessible : public QAccessibleWidget {
public:
    explicit GridAccessible(ThumbnailGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}

    // The cast holds because grid_factory makes this class for a ThumbnailGrid and nothing else.
    ThumbnailGrid* grid() const { return static_cast<ThumbnailGrid*>(widget()); }

    int childCount() const override {
        return grid()->showing_placeholder() ? 1 : grid()->child_count();
    }
    QAccessibleInterface* child(int index) const override {
        if (grid()->showing_placeholder())
            return index == 0 ? QAccessible::queryAccessibleInterface(grid()->placeholder_label()) : nullptr;
        const auto [heading, item] = grid()->child_item(index);
        return item < 0 ? nullptr : grid()->item_interface(heading, item);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        if (grid()->showing_placeholder())
            return child->object() == grid()->placeholder_label() ? 0 : -1;
        const auto* item = dynamic_cast<const GridItemAccessible*>(child);
        // An item of another grid could carry the same key and would be found here by mistake, so
        // its parent is checked first.
        if (!item || item->parent() != this)
            return -1;
        const int i = item->index();
        if (i < 0)
            return -1;
        return item->heading() ? grid()->child_of_heading(i) : grid()->child_of_card(i);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (grid()->showing_placeholder())
            return nullptr;
        // The point comes in screen coordinates. card_at wants viewport coordinates, while heading
        // rectangles are in content coordinates, hence the scroll offset added below before they
        // are searched.
        const QPoint at = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const int card = grid()->card_at(at);
        if (card >= 0)
            return grid()->item_interface(false, card);
        const QPoint content = at + QPoint(grid()->horizontalScrollBar()->value(), grid()->verticalScrollBar()->value());
        const std::vector<GridHeading>& headings = grid()->grid().headings;
        for (std::size_t h = 0; h < headings.size(); ++h)
            if (headings[h].rect.contains(content))
                return grid()->item_interface(true, static_cast<int>(h));
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // The current index is 0 even in an empty grid, so the cards are checked before it is
        // used.
        if (!grid()->hasFocus() || grid()->showing_placeholder() || grid()->grid().cards.empty())
            return nullptr;
        return grid()->item_interface(false, grid()->current_card());
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return grid()->texts().grid_name;
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        s.extSelectable = true;
        return s;
    }
};

QAccessibleInterface* grid_factory(const QString& class_name, QObject* object) {
    // Qt offers a factory the object's own class name and then those of its base classes, so a
    // subclass of the grid is matched too. The name is taken from the meta-object because it
    // includes the namespace. Null lets Qt go on to its other factories.
    if (object && object->isWidgetType() && class_name == QLatin1String(ThumbnailGrid::staticMetaObject.className()))
        return new GridAccessible(static_cast<ThumbnailGrid*>(object));
    return nullptr;
}

}  // namespace

void install_grid_accessibility() {
    // The initializer of a local static runs once, so repeated calls install one factory. The
    // first call has to come before a view's interface is asked for, since Qt caches the one it
    // made then.
    static const bool installed = [] {
        QAccessible::installFactory(grid_factory);
        return true;
    }();
    (void)installed;
}

// ---- The grid's side: reading order and the interfaces it made -----------------

int ThumbnailGrid::child_count() const {
    return static_cast<int>(layout_.headings.size() + layout_.cards.size());
}

int ThumbnailGrid::child_of_heading(int heading) const {
    if (heading < 0 || heading >= static_cast<int>(heading_first_card_.size()))
        return -1;
    // Ahead of a heading come all cards before its first one, and one heading per earlier group.
    // With groups of 3 and 2 cards the first cards are {0, 3}, so heading 1 is child 3 + 1 = 4.
    return heading_first_card_[static_cast<std::size_t>(heading)] + heading;
}

int ThumbnailGrid::child_of_card(int card) const {
    if (card < 0 || card >= static_cast<int>(layout_.cards.size()))
        return -1;
    // Counts the headings whose first card is at or before this one, which needs the list in
    // ascending order. upper_bound also counts a group's own heading for its first card: with
    // first cards {0, 3}, card 3 has two headings before it and is child 5, card 2 has one and is
    // child 3.
    const auto headings_before =
        std::upper_bound(heading_first_card_.begin(), heading_first_card_.end(), card) - heading_first_card_.begin();
    return card + static_cast<int>(headings_before);
}

std::pair<bool, int> ThumbnailGrid::child_item(int child) const {
    if (child < 0 || child >= child_count() || heading_first_card_.empty())
        return {false, -1};
    // The last heading placed at or before the child.
    int lo = 0, hi = static_cast<int>(heading_first_card_.size()) - 1;
    while (lo < hi) {
        // Rounded up: with hi = lo + 1, rounding down would give mid = lo, and lo = mid would loop
        // forever.
        const int mid = (lo + hi + 1) / 2;
        if (child_of_heading(mid) <= child)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (child_of_heading(lo) == child)
        return {true, lo};
    // Takes away the headings up to and including this one. With first cards {0, 3}, child 5 ends
    // at lo = 1 (child 4), so it is card 5 - 2 = 3.
    const int card = child - (lo + 1);
    if (child_of_heading(lo) > child || card >= static_cast<int>(layout_.cards.size()))
        return {false, -1};
    return {false, card};
}

qint64 ThumbnailGrid::item_key(bool heading, int index) const {
    if (heading) {
        if (index < 0 || index >= static_cast<int>(heading_first_card_.size()))
            return -1;
        // A heading is known by its group's first page, so it shares its key value with that card.
        // This is why the lookup maps are separate and interfaces_ also stores whether the item is
        // a heading.
        index = heading_first_card_[static_cast<std::size_t>(index)];
    }
    if (index < 0 || index >= static_cast<int>(layout_.cards.size()))
        return -1;
    const GridCard& card = layout_.cards[static_cast<std::size_t>(index)];
    return encode_key(card.source, card.page);
}

int ThumbnailGrid::find_item(bool heading, qint64 key) const {
    const auto& map = heading ? heading_by_key_ : card_by_key_;
    const auto it = map.find(key);
    return it == map.end() ? -1 : it->second;
}

QAccessibleInterface* ThumbnailGrid::item_interface(bool heading, int index) const {
    const qint64 key = item_key(heading, index);
    if (key < 0)
        return nullptr;
    // The map holds ids, not pointers, because Qt's cache owns the registered interfaces. If Qt no
    // longer knows the id, a new interface is made and its id replaces the old one.
    const auto it = interfaces_.find({heading, key});
    if (it != interfaces_.end())
        if (QAccessibleInterface* iface = QAccessible::accessibleInterface(it->second))
            return iface;
    auto* iface = new GridItemAccessible(const_cast<ThumbnailGrid*>(this), heading, key);
    interfaces_[{heading, key}] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

// Drops the interfaces of items the layout no longer has. It judges by find_item, so the key maps
// must already describe the new layout. Entries leave the map at once, which means a page that
// comes back before the timer fires gets a new interface and not one about to be deleted.
void ThumbnailGrid::forget_interfaces() {
    std::vector<QAccessible::Id> gone;
    for (auto it = interfaces_.begin(); it != interfaces_.end();) {
        if (find_item(it->first.first, it->first.second) < 0) {
            gone.push_back(it->second);
            it = interfaces_.erase(it);
        } else {
            ++it;
        }
    }
    if (gone.empty())
        return;
    // Let go once the event that re-laid the grid is over: the interface
    // whose action dropped its own page is still running.
    QTimer::singleShot(0, qApp, [gone] {
        for (QAccessible::Id id : gone)
            QAccessible::deleteAccessibleInterface(id);
    });
}

// Asked before an event is built, so that no item interfaces are made while nobody listens.
bool ThumbnailGrid::announcing() const {
    return static_cast<bool>(accessibility_listener_) || QAccessible::isActive();
}

// The callers pass an event from their own stack, so a listener must not keep its address after
// returning.
void ThumbnailGrid::announce(QAccessibleEvent& event) {
    if (accessibility_listener_)
        accessibility_listener_(event);
    else
        QAccessible::updateAccessibility(&event);
}

void ThumbnailGrid::announce_focus() {
    if (!announcing() || !hasFocus() || showing_placeholder() || layout_.cards.empty())
        return;
    // The event names the current card, not the view: moving between cards leaves the widget focus
    // where it is, so Qt would report nothing by itself.
    if (QAccessibleInterface* iface = item_interface(false, current_)) {
        QAccessibleEvent event(iface, QAccessible::Focus);
        announce(event);
    }
}

// Reports the difference between the selection passed in and selected_, so it must be called after
// the change. From pages {A, B} to {B, C} it tells of C added, then A removed, and says nothing of
// B.
void ThumbnailGrid::announce_selection(const std::set<PageKey>& before) {
    if (!announcing())
        return;
    std::vector<std::pair<int, QAccessible::Event>> changes;
    for (const PageKey& k : selected_)
        if (!before.count(k))
            changes.push_back({find_item(false, encode_key(k.first, k.second)), QAccessible::SelectionAdd});
    for (const PageKey& k : before)
        if (!selected_.count(k))
            changes.push_back({find_item(false, encode_key(k.first, k.second)), QAccessible::SelectionRemove});
    // A page that left the layout has no card to report on, so its deselection is not announced.
    std::erase_if(changes, [](const auto& c) { return c.first < 0; });
    // Exactly 20 changes still go out one by one; from 21 on, a single event spares making an
    // interface for each card.
    if (changes.size() > 20) {  // a wide range: one event for the whole list
        QAccessibleEvent event(const_cast<ThumbnailGrid*>(this), QAccessible::SelectionWithin);
        announce(event);
        return;
    }
    for (const auto& [card, type] : changes) {
        if (QAccessibleInterface* iface = item_interface(false, card)) {
            QAccessibleEvent event(iface, type);
            announce(event);
        }
    }
}

}  // namespace korvane
