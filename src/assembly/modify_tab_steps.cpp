// Steps on the page order (drop, move, turn) and the list's undo and redo.
#include "assembly/modify_tab.h"

#include "assembly/thumbnail_grid.h"

#include <QListWidget>

namespace korvane {

ListState ModifyTab::_list_state() const {
    ListState state;
    state.sources = sources;
    state.page_order = page_order;
    state.rows.reserve(static_cast<std::size_t>(listbox->count()));
    for (int r = 0; r < listbox->count(); ++r) {
        const QListWidgetItem* item = listbox->item(r);
        state.rows.push_back({item->text(), item->toolTip()});
    }
    return state;
}

void ModifyTab::_restore_list_state(ListState state) {
    sources = std::move(state.sources);
    page_order = std::move(state.page_order);
    listbox->clear();
    for (const ListRow& row : state.rows) {
        auto* item = new QListWidgetItem(row.text, listbox);
        item->setToolTip(row.tooltip);
    }
    _refresh_display();
}

void ModifyTab::_record_step(ListState before) {
    history_.record(std::move(before));
}

// A step on the page order: the order settled, the state before kept, and
// when the change did something, one step of the history and a redraw.
template <typename Change>
void ModifyTab::_change_order(Change&& change) {
    settle_order(sources, page_order);
    ListState before = _list_state();
    if (change()) {
        _record_step(std::move(before));
        _refresh_display();
    }
}

void ModifyTab::drop_places(const std::vector<int>& places) {
    _change_order([&] {
        // Dropped by what they show: the places renumber as each goes.
        std::vector<PlacedPage> pages;
        for (int i : places)
            if (i >= 0 && i < static_cast<int>(page_order.size()))
                pages.push_back(page_order[static_cast<std::size_t>(i)]);
        bool changed = false;
        for (const PlacedPage& p : pages)
            changed = drop_page(sources, page_order, p.source, p.page) || changed;
        return changed;
    });
}

void ModifyTab::move_places_before(const std::vector<int>& places, int before_place) {
    _change_order([&] { return move_places(page_order, places, before_place); });
}

void ModifyTab::turn_places_by(const std::vector<int>& places, int degrees) {
    _change_order([&] { return turn_places(page_order, places, degrees); });
}

bool ModifyTab::undo() {
    std::optional<ListState> state = history_.undo(_list_state());
    if (!state)
        return false;
    _restore_list_state(std::move(*state));
    return true;
}

bool ModifyTab::redo() {
    std::optional<ListState> state = history_.redo(_list_state());
    if (!state)
        return false;
    _restore_list_state(std::move(*state));
    return true;
}

}  // namespace korvane
